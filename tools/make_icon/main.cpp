// Draws the program's icon: a document page whose lines run into a plain "T"
// badge. Usage: make_icon OUTPUT.png WIDTH HEIGHT. The drawing is made on a
// 512-unit square, scaled to fit and centred, on a transparent background.

#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

namespace {

// The palette is shared: accentLight colours both the heading on the page and the top of the
// badge, so a change here moves the two together.
const QColor ink(0x34, 0x3a, 0x40);
const QColor accentLight(0x4c, 0x6e, 0xf5);
const QColor accentDark(0x2b, 0x3f, 0xb8);

// Traces the page clockwise from just right of its top-left corner. Three corners are curves whose
// control point is the square corner itself, while the top-right is cut straight from (right -
// fold, top) to (right, top + fold). The top edge needs room for both, so radius + fold must not
// exceed the width; here 30 + 92 fits in 300.
QPainterPath pageOutline(const QRectF& page, qreal radius, qreal fold)
{
    QPainterPath path;
    path.moveTo(page.left() + radius, page.top());
    path.lineTo(page.right() - fold, page.top());
    path.lineTo(page.right(), page.top() + fold);
    path.lineTo(page.right(), page.bottom() - radius);
    path.quadTo(page.bottomRight(), QPointF(page.right() - radius, page.bottom()));
    path.lineTo(page.left() + radius, page.bottom());
    path.quadTo(page.bottomLeft(), QPointF(page.left(), page.bottom() - radius));
    path.lineTo(page.left(), page.top() + radius);
    path.quadTo(page.topLeft(), QPointF(page.left() + radius, page.top()));
    path.closeSubpath();
    return path;
}

// The round caps add half the thickness at each end, so a length of 120 at thickness 22 covers 142
// units. The pen stays set on the painter, so callers must clear it before filling a shape without
// an outline.
void drawLine(QPainter& p, qreal x, qreal y, qreal length, const QColor& colour, qreal thickness)
{
    p.setPen(QPen(colour, thickness, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x, y), QPointF(x + length, y));
}

// Paints from back to front, since each later shape covers earlier ones. Coordinates are on the
// 512-unit square, and the caller sets the painter's transform.
void drawIcon(QPainter& p)
{
    const QRectF page(78, 36, 300, 400);
    const qreal radius = 30;
    const qreal fold = 92;
    const QPainterPath outline = pageOutline(page, radius, fold);

    // A soft shadow: a few widening translucent copies below the page.
    p.setPen(Qt::NoPen);
    // The offset shrinks from 15 to 7.5 units, so the copies overlap most near the page and their
    // small alphas add up to a darker edge there.
    for (int i = 6; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawPath(outline.translated(0, 6 + i * 1.5));
    }

    QLinearGradient paper(page.topLeft(), page.bottomLeft());
    paper.setColorAt(0, QColor(0xff, 0xff, 0xff));
    paper.setColorAt(1, QColor(0xe9, 0xec, 0xef));
    p.setBrush(paper);
    p.setPen(QPen(QColor(0xad, 0xb5, 0xbd), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(outline);

    // The folded corner.
    QPainterPath corner;
    // The flap runs from (286, 36) down and round to (378, 128). Closing it draws the diagonal
    // that matches the cut in the outline, so both must use the same fold.
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold - 18);
    corner.quadTo(QPointF(page.right() - fold, page.top() + fold),
                  QPointF(page.right() - fold + 18, page.top() + fold));
    corner.lineTo(page.right(), page.top() + fold);
    corner.closeSubpath();
    p.setBrush(QColor(0xce, 0xd4, 0xda));
    p.drawPath(corner);

    // Formatted content at the top: a heading in the accent colour and a picture.
    const qreal left = page.left() + 40;
    drawLine(p, left, page.top() + 58, 120, accentLight, 22);
    p.setPen(Qt::NoPen);
    QPainterPath picture;
    // The 11 subtracted is half the heading's thickness, which lines the picture up with the
    // heading's rounded end at x = 107.
    picture.addRoundedRect(QRectF(left - 11, page.top() + 96, 90, 70), 12, 12);
    p.setBrush(QColor(0xa5, 0xd8, 0xff));
    p.drawPath(picture);
    p.setBrush(QColor(0x4d, 0xab, 0xf7));
    QPainterPath hill;
    hill.moveTo(left - 11, page.top() + 166);
    hill.lineTo(left + 22, page.top() + 126);
    hill.lineTo(left + 50, page.top() + 150);
    hill.lineTo(left + 64, page.top() + 138);
    hill.lineTo(left + 79, page.top() + 166);
    hill.closeSubpath();
    // Intersecting trims the hill's square bottom corners to the picture's rounded ones.
    p.drawPath(hill.intersected(picture));
    for (int i = 0; i < 3; ++i)
        drawLine(p, left + 110, page.top() + 110 + i * 24, 80 - i * 14, QColor(0x86, 0x8e, 0x96), 12);

    // Below, plain lines of text.
    const qreal lengths[] = {210, 180, 214, 120, 160};
    for (int i = 0; i < 5; ++i)
        drawLine(p, left, page.top() + 212 + i * 34, lengths[i], ink, 14);

    // The badge: a plain "T" for text.
    const QPointF centre(352, 378);
    const qreal r = 104;
    p.setPen(Qt::NoPen);
    for (int i = 6; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 12));
        p.drawEllipse(centre + QPointF(0, 5 + i * 1.5), r + 2, r + 2);
    }
    QLinearGradient badge(centre - QPointF(0, r), centre + QPointF(0, r));
    badge.setColorAt(0, accentLight);
    badge.setColorAt(1, accentDark);
    p.setBrush(badge);
    // The pen straddles the circle's edge, so the white ring spans radii 98 to 110 and separates
    // the badge from the text lines it covers.
    p.setPen(QPen(Qt::white, 12));
    p.drawEllipse(centre, r, r);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(centre.x() - 56, centre.y() - 58, 112, 28), 8, 8);
    p.drawRoundedRect(QRectF(centre.x() - 14, centre.y() - 58, 28, 118), 8, 8);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    bool okWidth = false;
    bool okHeight = false;
    // value() gives an empty string for a missing argument, so toInt reports failure instead of
    // reading past the list.
    const int width = args.value(2).toInt(&okWidth);
    const int height = args.value(3).toInt(&okHeight);
    if (args.size() != 4 || !okWidth || !okHeight || width <= 0 || height <= 0) {
        err << "usage: make_icon OUTPUT.png WIDTH HEIGHT\n";
        return 2;
    }

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is converted and saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal scale = qMin(width, height) / 512.0;
        // Translating before scaling keeps the offset in output pixels. For 1024 by 512 the scale
        // is 1 and the drawing moves right by 256.
        painter.translate((width - 512 * scale) / 2, (height - 512 * scale) / 2);
        painter.scale(scale, scale);
        drawIcon(painter);
    }
    // PNG stores alpha unpremultiplied, hence the conversion. The format is named, so the file's
    // extension doesn't decide it.
    if (!image.convertToFormat(QImage::Format_ARGB32).save(args.at(1), "PNG")) {
        err << "make_icon: cannot write " << args.at(1) << '\n';
        return 1;
    }
    return 0;
}
