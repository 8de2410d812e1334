#include "PdfFixtures.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTextLayout>
#include <QtDebug>

#include <algorithm>

namespace PdfFixtures {

bool writePdf(const QString& path, const QStringList& pageTexts)
{
    QList<Page> pages;
    for (const QString& text : pageTexts)
        pages.append({text, false});
    return writeScannedPdf(path, pages);
}

namespace {

bool beginA4(QPdfWriter& writer, QPainter& painter, const QString& path)
{
    writer.setPageSize(QPageSize(QPageSize::A4));
    if (painter.begin(&writer))
        return true;
    qWarning() << "cannot write" << path;
    return false;
}

// The picture of the page's top part, black on white in grey levels, at the
// resolution OCR reads best; the text wraps at the page's width.
QImage scanOf(const QString& text, int pageWidthInches100)
{
    const int dpi = 300;
    QImage image(pageWidthInches100 * dpi / 100, 4 * dpi, QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(dpi * 14 / 72);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int margin = dpi / 2;
    painter.drawText(image.rect().adjusted(margin, margin, -margin, -margin),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    painter.end();
    return image.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

bool writeScannedPdf(const QString& path, const QList<Page>& pages)
{
    QPdfWriter writer(path);
    QPainter painter;
    if (!beginA4(writer, painter, path))
        return false;
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    const int widthInches100 = qRound(QPageSize(QPageSize::A4).size(QPageSize::Inch).width() * 100);
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        const Page& page = pages.at(i);
        if (!page.scanned) {
            painter.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::AlignLeft | Qt::AlignTop, page.text);
            continue;
        }
        const QImage scan = scanOf(page.text, widthInches100);
        const int height = writer.width() * scan.height() / scan.width();
        painter.drawImage(QRect(0, 0, writer.width(), height), scan);
    }
    return painter.end();
}

namespace {

// The glyphs of a laid-out line drawn from left to right: the line's runs cut
// into pieces wherever a glyph of another run comes between.
void drawLeftToRight(QPainter& painter, const QPointF& origin, const QList<QGlyphRun>& runs)
{
    struct Glyph
    {
        qreal x;
        int run;
        quint32 index;
        QPointF position;
    };
    QVector<Glyph> glyphs;
    for (int r = 0; r < runs.size(); ++r) {
        const QVector<quint32> indexes = runs.at(r).glyphIndexes();
        const QVector<QPointF> positions = runs.at(r).positions();
        for (int i = 0; i < indexes.size(); ++i)
            glyphs.append({positions.at(i).x(), r, indexes.at(i), positions.at(i)});
    }
    std::stable_sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.x < b.x; });
    for (int i = 0; i < glyphs.size();) {
        QGlyphRun piece = runs.at(glyphs.at(i).run);
        QVector<quint32> indexes;
        QVector<QPointF> positions;
        const int run = glyphs.at(i).run;
        for (; i < glyphs.size() && glyphs.at(i).run == run; ++i) {
            indexes.append(glyphs.at(i).index);
            positions.append(glyphs.at(i).position);
        }
        piece.setGlyphIndexes(indexes);
        piece.setPositions(positions);
        painter.drawGlyphRun(origin, piece);
    }
}

} // namespace

bool writeRightToLeftPdf(const QString& path, const QStringList& lines, GlyphOrder order)
{
    QPdfWriter writer(path);
    QPainter painter;
    if (!beginA4(writer, painter, path))
        return false;
    const QFont font(QStringLiteral("DejaVu Sans"), 12);
    QTextOption option(Qt::AlignRight);
    option.setTextDirection(Qt::RightToLeft);
    qreal y = 0;
    for (const QString& text : lines) {
        QTextLayout layout(text, font, &writer);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(writer.width());
        layout.endLayout();
        if (order == GlyphOrder::Visual)
            drawLeftToRight(painter, QPointF(0, y), layout.glyphRuns());
        else
            layout.draw(&painter, QPointF(0, y));
        y += 2 * line.height();
    }
    return painter.end();
}

namespace {

bool runQpdf(const QStringList& arguments)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), arguments);
    if (!qpdf.waitForFinished(30000) || qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0) {
        qWarning() << "qpdf failed:" << qpdf.errorString() << qpdf.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace

bool writePagelessPdf(const QString& path)
{
    return runQpdf({QStringLiteral("--empty"), path});
}

bool writeLockedCopy(const QString& source, const QString& target, Lock lock)
{
    const QString user = lock == Lock::UserPassword ? QStringLiteral("secret") : QString();
    QStringList arguments{QStringLiteral("--encrypt"), user, QStringLiteral("owner"), QStringLiteral("256")};
    if (lock == Lock::CopyForbidden)
        arguments << QStringLiteral("--extract=n");
    arguments << QStringLiteral("--") << source << target;
    return runQpdf(arguments);
}

} // namespace PdfFixtures
