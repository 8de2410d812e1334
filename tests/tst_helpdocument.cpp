#include "buildinfo.h"
#include "helpdocument.h"
#include "helpers/helper_PDFtoText.h"

#include <QRegularExpression>
#include <QtTest>

// The committed help.pdf must say what its Markdown source says. The PDF is
// rendered again through the same layout code and both are read back with
// our own extractor; the bytes differ (creation date), the text must not.
// White space within a line is folded.
class TestHelpDocument : public QObject
{
    Q_OBJECT

    // The guide's lines, each once, in sorted order, without the footers. Qt 5
    // and Qt 6 measure lines a little differently, so a page may break a line
    // earlier; a line cut by a page break is drawn on both pages, clipped, and
    // its text is in both. That moves footers and repeats lines without
    // changing what the guide says.
    static QStringList guideLines(const QString& text)
    {
        static const QRegularExpression footer(QStringLiteral("^Plainsmith User Guide \u2013 page \\d+ of \\d+$"));
        QStringList lines;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const QString folded = line.simplified();
            if (!folded.isEmpty() && !footer.match(folded).hasMatch())
                lines << folded;
        }
        lines.sort();
        lines.removeDuplicates();
        return lines;
    }

private slots:
    void committedPdfIsCurrent()
    {
        const QString folder = QStringLiteral(PLAINSMITH_DEV_ROOT "/to_include/");
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString fresh = scratch.filePath(QStringLiteral("help.pdf"));
        QString error;
        QVERIFY2(writeHelpPdf(folder + QStringLiteral("help.md"), fresh, error), qPrintable(error));

        const std::optional<QString> committed = convert_pdf_to_txt(folder + QStringLiteral("help.pdf"));
        const std::optional<QString> expected = convert_pdf_to_txt(fresh);
        QVERIFY(committed.has_value());
        QVERIFY(expected.has_value());
        QVERIFY(expected->contains(QStringLiteral("plainsmith-convert")));
        QVERIFY2(guideLines(*committed) == guideLines(*expected),
                 "src/to_include/help.pdf is out of date: run cmake --build BUILD --target help_pdf");
    }
};

QTEST_MAIN(TestHelpDocument)
#include "tst_helpdocument.moc"
