#include "helpdocument.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>
#include <vector>

namespace {

constexpr int resolution = 300;

// Device pixels at the writer's resolution for a size in points.
qreal points(qreal pt)
{
    return pt * resolution / 72.0;
}

// The Markdown reader sets code in the system's fixed font, which may be any
// font at all, and gives headings no room above them: settle both here.
void refineStyles(QTextDocument& document)
{
    std::vector<std::pair<int, int>> codeRanges;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (format.headingLevel() > 1) {
            format.setTopMargin(14);
            QTextCursor(block).setBlockFormat(format);
        }
        const bool codeBlock = format.hasProperty(QTextFormat::BlockCodeLanguage);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (codeBlock || it.fragment().charFormat().fontFixedPitch())
                codeRanges.emplace_back(it.fragment().position(), it.fragment().length());
        }
    }
    QTextCharFormat code;
    code.setFontFamily(QStringLiteral("DejaVu Sans Mono"));
    for (const auto& [position, length] : codeRanges) {
        QTextCursor cursor(&document);
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(code);
    }
}

// The layout reads lengths given in pixels (margins, indents) at the screen's
// resolution; fix it at 96 per inch while laying out, so that the pages break
// the same on every machine and in the test.
class Fixed96Dpi
{
public:
    Fixed96Dpi()
        : previous(QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
    {
        QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    }
    ~Fixed96Dpi() { QCoreApplication::setAttribute(Qt::AA_Use96Dpi, previous); }
    Fixed96Dpi(const Fixed96Dpi&) = delete;
    Fixed96Dpi& operator=(const Fixed96Dpi&) = delete;

private:
    const bool previous;
};

} // namespace

bool writeHelpPdf(const QString& markdownPath, const QString& pdfPath, QString& error)
{
    QFile source(markdownPath);
    if (!source.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(markdownPath, source.errorString());
        return false;
    }
    const QString markdown = QString::fromUtf8(source.readAll());

    const Fixed96Dpi fixedDpi;
    QPdfWriter writer(pdfPath);
    writer.setResolution(resolution);
    writer.setTitle(QStringLiteral("Plainsmith User Guide"));
    writer.setCreator(QStringLiteral("Plainsmith make_help"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(22, 20, 22, 18),
                                     QPageLayout::Millimeter));

    QTextDocument document;
    // One family named outright: the same text wraps the same way on every machine that has it.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.5);
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setMarkdown(markdown);
    refineStyles(document);
    document.documentLayout()->setPaintDevice(&writer);

    const qreal footerHeight = points(24);
    const QSizeF body(writer.width(), writer.height() - footerHeight);
    document.setPageSize(body);

    QPainter painter;
    if (!painter.begin(&writer)) {
        error = QStringLiteral("cannot write %1").arg(pdfPath);
        return false;
    }
    QFont footerFont = font;
    footerFont.setPointSizeF(8.5);
    const int pageCount = document.pageCount();
    for (int page = 0; page < pageCount; ++page) {
        if (page > 0)
            writer.newPage();

        painter.save();
        const QRectF visible(QPointF(0, page * body.height()), body);
        painter.translate(0, -visible.top());
        painter.setClipRect(visible);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = visible;
        document.documentLayout()->draw(&painter, context);
        painter.restore();

        painter.setFont(footerFont);
        painter.setPen(QColor(0x6c, 0x75, 0x7d));
        painter.drawText(QRectF(0, body.height(), body.width(), footerHeight), Qt::AlignHCenter | Qt::AlignBottom,
                         QStringLiteral("Plainsmith User Guide \u2013 page %1 of %2").arg(page + 1).arg(pageCount));
    }
    if (!painter.end()) {
        error = QStringLiteral("cannot write %1").arg(pdfPath);
        return false;
    }
    return true;
}
