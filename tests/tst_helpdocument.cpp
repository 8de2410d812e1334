#include "buildinfo.h"
#include "helpdocument.h"
#include "helpers/helper_PDFtoText.h"

#include <QtTest>

// The committed help.pdf must say what its Markdown source says. The PDF is
// rendered again through the same layout code and both are read back with
// our own extractor; the bytes differ (creation date), the text must not.
// White space is folded so that a line broken elsewhere is no change.
class TestHelpDocument : public QObject
{
    Q_OBJECT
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
        QVERIFY2(committed->simplified() == expected->simplified(),
                 "src/to_include/help.pdf is out of date: run cmake --build BUILD --target help_pdf");
    }
};

QTEST_MAIN(TestHelpDocument)
#include "tst_helpdocument.moc"
