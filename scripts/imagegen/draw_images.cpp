// Draws the programs' bitmaps and icons into resources/images/.
// Build and run: scripts/imagegen/run.sh
// Button bitmaps use black as their transparent key colour: shapes are drawn
// anti-aliased on a clear canvas and then cut at half coverage, so no dark
// fringe is left where the key colour is cut out; art never uses pure black.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <functional>

namespace {

// Output root from the command line; every path given to Save is relative to it.
QString g_out;

// None of these colours is pure black, which the button bitmaps use as their key colour.
const QColor kSlate(0x49, 0x4c, 0x68);
const QColor kInk(0x14, 0x16, 0x22);
const QColor kAccent(0xf2, 0xa6, 0x2b);
const QColor kTeal(0x3f, 0xb6, 0xa8);
const QColor kRed(0xd9, 0x4a, 0x4a);

// Creates any missing folders first. A failed write is only reported on stderr, and main still
// returns 0.
void Save(const QImage& image, const QString& name)
{
    const QString path = g_out + "/" + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Flattens a drawing on a clear canvas onto the black key colour.
QImage KeyOnBlack(const QImage& argb)
{
    QImage out(argb.size(), QImage::Format_RGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            // A pixel under half coverage becomes the key colour, so edges are cut hard instead of
            // blended toward black.
            if (qAlpha(p) < 128) {
                out.setPixel(x, y, qRgb(0, 0, 0));
            } else {
                // Unpremultiply and keep clear of the key colour.
                const int a = qAlpha(p);
                // The canvas is premultiplied, so each channel is divided by alpha to get the
                // drawn colour back: alpha 200 with stored red 150 gives 150 * 255 / 200 = 191.
                // std::min caps rounding at 255.
                int r = std::min(255, qRed(p) * 255 / a), g = std::min(255, qGreen(p) * 255 / a),
                    b = std::min(255, qBlue(p) * 255 / a);
                // A kept pixel that still came out pure black is moved to blue 1, so it is not
                // read as transparent.
                if (r == 0 && g == 0 && b == 0)
                    b = 1;
                out.setPixel(x, y, qRgb(r, g, b));
            }
        }
    return out;
}

// Fully transparent premultiplied ARGB canvas that Tile and the icon drawers paint on.
QImage Canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

enum class State { Hover, Normal, Pressed };

// Colours of one button state: the body gradient's top and bottom, the rim pen, the glyph, and how
// many pixels the glyph is shifted right and down.
struct Look {
    QColor top, bottom, rim, glyph;
    int shift;
};

// Pressed is darker with its gradient lighter at the bottom and shifts the glyph by one pixel;
// Hover is lighter with a kAccent glyph; any other state gets the Normal look.
Look LookFor(State s)
{
    switch (s) {
    case State::Hover: return {QColor(0x7a, 0x83, 0xbd), QColor(0x4f, 0x57, 0x8a), QColor(0xc9, 0xcf, 0xf0), kAccent, 0};
    case State::Pressed: return {QColor(0x35, 0x38, 0x52), QColor(0x4a, 0x4e, 0x6c), QColor(0x2a, 0x2c, 0x40), QColor(0xe8, 0xe9, 0xf2), 1};
    default: return {QColor(0x66, 0x6b, 0x94), QColor(0x42, 0x45, 0x63), QColor(0x8c, 0x91, 0xb8), QColor(0xf4, 0xf5, 0xfa), 0};
    }
}

using Glyph = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// Paints a rounded, gradient-filled body inset 1.5 px, so its 1.2 px rim stays inside the image,
// adds a shine unless pressed, draws the glyph in the inner area and keys the result on black.
QImage Tile(int w, int h, qreal radius, State s, const Glyph& glyph)
{
    QImage image = Canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const Look look = LookFor(s);
    const QRectF r(1.5, 1.5, w - 3, h - 3);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, look.top);
    g.setColorAt(1, look.bottom);
    p.setPen(QPen(look.rim, 1.2));
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
    // A soft shine on the upper half.
    if (s != State::Pressed) {
        QLinearGradient shine(r.topLeft(), QPointF(r.left(), r.center().y()));
        shine.setColorAt(0, QColor(255, 255, 255, 70));
        shine.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(shine);
        // The shine covers the top half of the body, inset one pixel so the rim still shows, with
        // radii one smaller to follow the inner curve.
        p.drawRoundedRect(r.adjusted(1, 1, -1, -r.height() / 2), radius - 1, radius - 1);
    }
    // 22% of the body is trimmed from each side, leaving 56%: for a 31 x 21 button the body is 28
    // x 18 and the glyph area about 15.7 x 10.1.
    const QRectF area = r.adjusted(r.width() * 0.22, r.height() * 0.22, -r.width() * 0.22, -r.height() * 0.22)
                            .translated(look.shift, look.shift);
    glyph(p, area, look.glyph);
    p.end();
    return KeyOnBlack(image);
}

// Fills a triangle with its base on one vertical side of a and its tip at the middle of the other
// side: pointing right when right is true, left otherwise. Leaves the pen off and the brush set to
// c.
void Triangle(QPainter& p, const QRectF& a, const QColor& c, bool right = true)
{
    QPainterPath path;
    if (right) {
        path.moveTo(a.left(), a.top());
        path.lineTo(a.right(), a.center().y());
        path.lineTo(a.left(), a.bottom());
    } else {
        path.moveTo(a.right(), a.top());
        path.lineTo(a.left(), a.center().y());
        path.lineTo(a.right(), a.bottom());
    }
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
}

// --- glyphs ---------------------------------------------------------------

void GlyphPlay(QPainter& p, const QRectF& a, const QColor& c)
{
    // Sized by the shorter side so the mark keeps its shape; the triangle is 0.85 s wide and
    // starts 0.38 s left of centre, so its tip is 0.47 s right of centre.
    const qreal s = std::min(a.width(), a.height());
    Triangle(p, QRectF(a.center().x() - s * 0.38, a.center().y() - s / 2, s * 0.85, s), c);
}

void GlyphPause(QPainter& p, const QRectF& a, const QColor& c)
{
    // Two bars 0.3 s wide with a 0.2 s gap, spanning from 0.4 s left of centre to 0.4 s right of
    // it.
    const qreal s = std::min(a.width(), a.height());
    const qreal bw = s * 0.3;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(a.center().x() - s * 0.4, a.center().y() - s / 2, bw, s));
    p.drawRect(QRectF(a.center().x() + s * 0.1, a.center().y() - s / 2, bw, s));
}

void GlyphStop(QPainter& p, const QRectF& a, const QColor& c)
{
    // A square 90% of the shorter side, with corners rounded by 12% of that square's side.
    const qreal s = std::min(a.width(), a.height()) * 0.9;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(a.center().x() - s / 2, a.center().y() - s / 2, s, s), s * 0.12, s * 0.12);
}

void GlyphRewind(QPainter& p, const QRectF& a, const QColor& c)
{
    // Two left-pointing triangles 0.85 s wide: the first spans -0.9 s to -0.05 s from centre and
    // the second -0.1 s to 0.75 s, so they overlap by 0.05 s.
    const qreal s = std::min(a.width(), a.height());
    Triangle(p, QRectF(a.center().x() - s * 0.9, a.center().y() - s / 2, s * 0.85, s), c, false);
    Triangle(p, QRectF(a.center().x() - s * 0.1, a.center().y() - s / 2, s * 0.85, s), c, false);
}

void GlyphForward(QPainter& p, const QRectF& a, const QColor& c)
{
    // The forward layout: the triangles span -0.75 s to 0.1 s and 0.05 s to 0.9 s, again
    // overlapping by 0.05 s.
    const qreal s = std::min(a.width(), a.height());
    Triangle(p, QRectF(a.center().x() - s * 0.75, a.center().y() - s / 2, s * 0.85, s), c);
    Triangle(p, QRectF(a.center().x() + 0.05 * s, a.center().y() - s / 2, s * 0.85, s), c);
}

// Fills a single path, the rounded frame minus its holes, so the sprocket holes and the picture
// window show what lies beneath instead of being painted over.
void Film(QPainter& p, const QRectF& a, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath frame;
    frame.addRoundedRect(a, 2, 2);
    QPainterPath holes;
    const int n = 4;
    // Holes are 12% of the width wide and height / 8 tall, one every two hole heights from half a
    // hole down: with n = 4 they start at 0.5, 2.5, 4.5 and 6.5 hole heights, leaving half a hole
    // below the last one.
    const qreal hw = a.width() * 0.12, hh = a.height() / (n * 2.0);
    for (int i = 0; i < n; ++i) {
        const qreal y = a.top() + hh * 0.5 + i * 2 * hh;
        holes.addRect(QRectF(a.left() + hw * 0.45, y, hw, hh));
        holes.addRect(QRectF(a.right() - hw * 1.45, y, hw, hh));
    }
    // The picture window starts 2.2 hole widths in from each side, clear of the sprocket columns,
    // which end 1.45 hole widths in, and spans the middle 76% of the height.
    holes.addRect(QRectF(a.left() + hw * 2.2, a.top() + a.height() * 0.12, a.width() - hw * 4.4, a.height() * 0.76));
    p.drawPath(frame.subtracted(holes));
}

// A disc of radius r with a dark rim and a white horizontal bar, a minus; plus adds the vertical
// bar.
void Badge(QPainter& p, const QPointF& centre, qreal r, const QColor& fill, bool plus)
{
    p.setPen(QPen(QColor(0x22, 0x24, 0x36), 1.2));
    p.setBrush(fill);
    p.drawEllipse(centre, r, r);
    p.setPen(QPen(QColor(0xff, 0xff, 0xff), r * 0.45, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(centre.x() - r * 0.55, centre.y()), QPointF(centre.x() + r * 0.55, centre.y()));
    if (plus)
        p.drawLine(QPointF(centre.x(), centre.y() - r * 0.55), QPointF(centre.x(), centre.y() + r * 0.55));
}

void GlyphAdd(QPainter& p, const QRectF& a, const QColor& c)
{
    // The film is pulled in from the right and bottom, so the badge, centred 3 px inside the
    // area's corner, covers only the film's corner; on a 42 x 42 tile the area is about 21.8 px
    // wide and the badge radius about 6.6 px.
    Film(p, a.adjusted(-2, -1, -5, -4), c);
    Badge(p, a.bottomRight() - QPointF(3, 3), a.width() * 0.3, kTeal, true);
}

void GlyphRemove(QPainter& p, const QRectF& a, const QColor& c)
{
    Film(p, a.adjusted(-2, -1, -5, -4), c);
    // The same layout as GlyphAdd, with a red minus badge.
    Badge(p, a.bottomRight() - QPointF(3, 3), a.width() * 0.3, kRed, false);
}

void GlyphSplit(QPainter& p, const QRectF& a, const QColor& c)
{
    // Two film halves pulled apart by a cut.
    Film(p, QRectF(a.left() - 3, a.top(), a.width() * 0.5, a.height()), c);
    // The left half ends 3 px before the centre and this half starts 3 px after it, leaving a 6 px
    // gap; each half reaches 3 px past its side of the area.
    Film(p, QRectF(a.center().x() + 3, a.top(), a.width() * 0.5, a.height()), c);
    p.setPen(QPen(kAccent, 1.6, Qt::DashLine));
    // The dashed kAccent cut runs down the gap and reaches 3 px above and below the area.
    p.drawLine(QPointF(a.center().x() + 0.5, a.top() - 3), QPointF(a.center().x() + 0.5, a.bottom() + 3));
}

void GlyphMore(QPainter& p, const QRectF& a, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Three dots of radius r with centres 3 r apart, leaving a gap of one r between neighbours.
    const qreal r = a.width() * 0.12;
    for (int i = -1; i <= 1; ++i)
        p.drawEllipse(QPointF(a.center().x() + i * r * 3, a.center().y()), r, r);
}

void GlyphStart(QPainter& p, const QRectF& a, const QColor& c)
{
    // A converting arrow around a play mark.
    p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF ring = a.adjusted(-1, -1, 1, 1);
    // Qt arc angles are in sixteenths of a degree: the arc starts at 30 degrees and sweeps 280
    // counter-clockwise, leaving an 80 degree opening on the right. The arrowhead sits near the
    // arc's start.
    p.drawArc(ring, 30 * 16, 280 * 16);
    Triangle(p, QRectF(ring.right() - 4, ring.top() + 1, 7, 8).translated(-1, 0), c, false);
    // A kTeal play mark inside the ring, its area trimmed 30% on the left, 20% on the right and
    // 28% at top and bottom.
    GlyphPlay(p, a.adjusted(a.width() * 0.3, a.height() * 0.28, -a.width() * 0.2, -a.height() * 0.28), kTeal);
}

void GlyphStopConvert(QPainter& p, const QRectF& a, const QColor& c)
{
    // The same ring and arrowhead as GlyphStart, around a red stop square trimmed 30% on each
    // side.
    p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF ring = a.adjusted(-1, -1, 1, 1);
    p.drawArc(ring, 30 * 16, 280 * 16);
    Triangle(p, QRectF(ring.right() - 4, ring.top() + 1, 7, 8).translated(-1, 0), c, false);
    GlyphStop(p, a.adjusted(a.width() * 0.3, a.height() * 0.3, -a.width() * 0.3, -a.height() * 0.3), kRed);
}

// Writes the hover, normal and pressed bitmaps of one button to res/<id>.png, all three with the
// same size, radius and glyph.
void ButtonSet(int w, int h, qreal radius, int hoverId, int normalId, int pressedId, const Glyph& g)
{
    Save(Tile(w, h, radius, State::Hover, g), QString("res/%1.png").arg(hoverId));
    Save(Tile(w, h, radius, State::Normal, g), QString("res/%1.png").arg(normalId));
    Save(Tile(w, h, radius, State::Pressed, g), QString("res/%1.png").arg(pressedId));
}

// --- icons ----------------------------------------------------------------

QImage OstradeIcon(int size)
{
    QImage image = Canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in a 32-unit space scaled to size, so the 32 and 64 pixel icons share their
    // coordinates; at 64, each unit is two pixels.
    p.scale(size / 32.0, size / 32.0);
    QLinearGradient g(0, 2, 0, 30);
    g.setColorAt(0, QColor(0x6f, 0x77, 0xad));
    g.setColorAt(1, kSlate);
    p.setPen(QPen(QColor(0x2a, 0x2c, 0x40), 1));
    p.setBrush(g);
    // At 32 pixels, the half-unit offset puts the 1-unit rim on whole pixels.
    p.drawRoundedRect(QRectF(1.5, 3.5, 29, 25), 5, 5);
    // The film fills the left side up to x 18, where the arrow begins.
    Film(p, QRectF(5, 7, 13, 18), QColor(0xee, 0xef, 0xf6));
    // The conversion arrow into the output.
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    QPainterPath arrow;
    // The shaft runs from x 18 to 23 and is 8 units tall; the head runs from 23 to the tip at 29
    // and is 15 units tall; both are centred on y 16.
    arrow.moveTo(18, 12);
    arrow.lineTo(23, 12);
    arrow.lineTo(23, 8.5);
    arrow.lineTo(29, 16);
    arrow.lineTo(23, 23.5);
    arrow.lineTo(23, 20);
    arrow.lineTo(18, 20);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return image;
}

QImage PelluxIcon(int size)
{
    QImage image = Canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    // A parcel of codecs with a download arrow.
    QLinearGradient g(0, 8, 0, 30);
    g.setColorAt(0, QColor(0x58, 0xc4, 0xb6));
    g.setColorAt(1, QColor(0x2b, 0x86, 0x7c));
    p.setPen(QPen(QColor(0x1d, 0x4f, 0x4a), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(3.5, 11.5, 25, 18), 3, 3);
    p.setBrush(QColor(0x7d, 0xd8, 0xcc));
    // The lid spans y 9.5 to 14.5 and overlaps the body, which starts at 11.5; the arrow drawn
    // next runs down to its tip at 19.5, across the lid and into the box.
    p.drawRoundedRect(QRectF(2.5, 9.5, 27, 5), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(kSlate);
    QPainterPath arrow;
    arrow.moveTo(13, 1.5);
    arrow.lineTo(19, 1.5);
    arrow.lineTo(19, 11);
    arrow.lineTo(23.5, 11);
    arrow.lineTo(16, 19.5);
    arrow.lineTo(8.5, 11);
    arrow.lineTo(13, 11);
    arrow.closeSubpath();
    p.drawPath(arrow);
    p.setPen(QPen(QColor(0xf4, 0xf5, 0xfa), 1.4));
    // A light line across the lower part of the box at y 24.
    p.drawLine(QPointF(8, 24), QPointF(24, 24));
    return image;
}

// A 16 x 16 mark, a teal play triangle or a slate pause pair, kept with its alpha instead of being
// keyed on black as Tile does.
QImage SplitterIcon(bool play)
{
    QImage image = Canvas(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (play)
        Triangle(p, QRectF(4, 2.5, 9, 11), QColor(0x2b, 0x86, 0x7c));
    else
        GlyphPause(p, QRectF(3.5, 3, 9, 10), kSlate);
    return image;
}

QImage PreviewPicture()
{
    // An opaque 192 x 144 picture: a radial gradient from a slate centre at (96, 60) to near black
    // at radius 130, with the film and play mark centred at x 96.
    QImage image(192, 144, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(96, 60, 130);
    g.setColorAt(0, QColor(0x3a, 0x3e, 0x5a));
    g.setColorAt(1, QColor(0x17, 0x18, 0x24));
    p.fillRect(image.rect(), g);
    Film(p, QRectF(70, 38, 52, 66), QColor(0x5d, 0x62, 0x88));
    GlyphPlay(p, QRectF(86, 58, 22, 26), QColor(0xc9, 0xcf, 0xf0));
    return image;
}

QImage ListBackground()
{
    // An opaque 492 x 283 picture on a near-white fill; the faint film, arrow and dashed border
    // are all centred on x 246.
    QImage image(492, 283, QImage::Format_RGB32);
    image.fill(QColor(0xfb, 0xfb, 0xfe));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A faint drop zone: a film strip and a downward arrow.
    const QColor faint(0xe4, 0xe6, 0xf0);
    Film(p, QRectF(196, 70, 100, 120), faint);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd6, 0xda, 0xea));
    // The shaft is 20 wide from y 20 to 52 and the head 48 wide, ending in a tip at y 78 that
    // overlaps the film's top at y 70.
    QPainterPath arrow;
    arrow.moveTo(236, 20);
    arrow.lineTo(256, 20);
    arrow.lineTo(256, 52);
    arrow.lineTo(270, 52);
    arrow.lineTo(246, 78);
    arrow.lineTo(222, 52);
    arrow.lineTo(236, 52);
    arrow.closeSubpath();
    p.drawPath(arrow);
    p.setPen(QPen(QColor(0xd6, 0xda, 0xea), 2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(150, 12, 192, 200), 12, 12);
    return image;
}

QImage HeaderChecks()
{
    // Three 16-pixel cells on a magenta fill. The loop starts at 1, so the first cell stays plain
    // magenta, the second holds an empty box and the third a ticked one.
    QImage image(48, 16, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QPainter p(&image);
    for (int i = 1; i <= 2; ++i) {
        // A 12 x 12 box 2 px inside its cell. The outline is drawn one pixel smaller because a 1
        // px pen's rectangle reaches one pixel past its width.
        const QRect box(i * 16 + 2, 2, 12, 12);
        p.fillRect(box, QColor(0xff, 0xff, 0xff));
        p.setPen(kSlate);
        p.drawRect(box.adjusted(0, 0, -1, -1));
        if (i == 2) {
            p.setRenderHint(QPainter::Antialiasing);
            // The tick is the only antialiased stroke: a 2 px teal polyline from (4.5, 8) down to
            // (7, 11) and up to (11.5, 5) within the cell.
            p.setPen(QPen(QColor(0x2b, 0x86, 0x7c), 2));
            p.drawPolyline(QPolygonF({QPointF(i * 16 + 4.5, 8), QPointF(i * 16 + 7, 11), QPointF(i * 16 + 11.5, 5)}));
            p.setRenderHint(QPainter::Antialiasing, false);
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Without an output folder, prints the usage and exits with 2, writing nothing.
    if (argc < 2) {
        std::fprintf(stderr, "usage: draw_images <resources/images>\n");
        return 2;
    }
    // The path is decoded in the local 8-bit encoding, as the shell passed it.
    g_out = QString::fromLocal8Bit(argv[1]);

    // Preview buttons, 31 x 21: hover, normal, pressed.
    ButtonSet(31, 21, 5, 201, 200, 202, GlyphRewind);
    ButtonSet(31, 21, 5, 204, 203, 205, GlyphPlay);
    ButtonSet(31, 21, 5, 207, 206, 208, GlyphPause);
    ButtonSet(31, 21, 5, 210, 209, 211, GlyphStop);
    ButtonSet(31, 21, 5, 213, 212, 214, GlyphForward);
    // Tool buttons, 42 x 42.
    ButtonSet(42, 42, 8, 152, 153, 154, GlyphAdd);
    // These ids are not consecutive: hover 164, normal 158, pressed 166.
    ButtonSet(42, 42, 8, 164, 158, 166, GlyphRemove);
    ButtonSet(42, 42, 8, 195, 196, 197, GlyphSplit);
    ButtonSet(42, 42, 8, 176, 177, 178, GlyphMore);
    ButtonSet(42, 42, 8, 167, 168, 169, GlyphStart);
    ButtonSet(42, 42, 8, 170, 171, 172, GlyphStopConvert);

    // Each program's icon is written twice: a 32-pixel resource bitmap and a 64-pixel PNG.
    Save(OstradeIcon(32), "res/128.png");
    Save(OstradeIcon(64), "ostrade-64.png");
    Save(PelluxIcon(32), "pellux/128.png");
    Save(PelluxIcon(64), "pellux/pellux-64.png");
    Save(SplitterIcon(false), "res/185.png");
    Save(SplitterIcon(true), "res/186.png");
    Save(PreviewPicture(), "res/184.png");
    Save(ListBackground(), "res/199.png");
    Save(HeaderChecks(), "res/130.png");
    return 0;
}
