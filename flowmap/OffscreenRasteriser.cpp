#include "flowmap/OffscreenRasteriser.h"

#include "flowmap/FlowmapImage.h"
#include "flowmap/FlowmapPixels.h"

#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>
#include <QThread>

#include <QHash>
#include <QLineF>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>

#include <GL/gl.h>
#include <GL/glu.h>

namespace tarn {

namespace {

#ifndef GL_PACK_INVERT_MESA
#define GL_PACK_INVERT_MESA 0x8758
#endif
#ifndef GL_HALF_FLOAT
#define GL_HALF_FLOAT 0x140B
#endif
#ifndef GL_RGBA16F
#define GL_RGBA16F 0x881A
#endif
#ifndef GL_RGBA32F
#define GL_RGBA32F 0x8814
#endif

const QString noContextReason =
    QStringLiteral("The linear flow map needs OpenGL, but no OpenGL context could be made current.");

// glBegin/glEnd and the matrix stack need a compatibility profile of desktop OpenGL.
QSurfaceFormat rasteriserFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSamples(0);
    return format;
}

// The framebuffer's internal format for a map of the depth.
GLenum framebufferFormat(FlowmapDepth depth)
{
    switch (depth) {
    case FlowmapDepth::Bits8:
        break;
    case FlowmapDepth::Bits16:
        return GL_RGBA16;
    case FlowmapDepth::Half:
        return GL_RGBA16F;
    case FlowmapDepth::Float:
        return GL_RGBA32F;
    }
    return GL_RGBA8;
}

void setVertexColour(const FlowSample &sample, FlowmapDepth depth)
{
    const double x = sample.direction.x();
    const double y = sample.direction.y();
    switch (depth) {
    case FlowmapDepth::Bits8:
        glColor3ub(encodeComponent(x), encodeComponent(y), 0);
        return;
    case FlowmapDepth::Bits16:
        glColor3us(encodeComponent16(x), encodeComponent16(y), 0);
        return;
    case FlowmapDepth::Half:
    case FlowmapDepth::Float:
        glColor3d(FlowmapPixelRun::unitLevel(x), FlowmapPixelRun::unitLevel(y), 0.0);
        return;
    }
}

// A corner of a triangle drawn beyond the arrows' hull: a place, and the arrow whose colour it has.
struct OutsideCorner
{
    QPointF position;
    int arrow;
};

QPointF unitPerpendicular(QPointF direction)
{
    const double length = std::hypot(direction.x(), direction.y());
    return QPointF(-direction.y() / length, direction.x() / length);
}

// Triangles that cover the plane beyond the hull of the points up to a distance of reach, so that each point
// there takes the colour of the nearest point of the hull: a strip along each boundary edge, coloured from
// its two ends, and between the strips a wedge at each boundary corner in that corner's colour. The boundary
// is the triangles' own, so the strips meet the drawn triangles along the very edges they share. Points that
// hold no triangle (all on one line, or at one place) get the same continuation from the line through them.
//
// A point less than a pixel (in the source's units) inside a boundary edge makes a sliver triangle on it
// whose colour swings across that pixel: the pixels along the edge show the point's colour, not the edge's.
// Such points split the edge's strip, each part coloured from the points at its ends and still extended
// along the edge's normal, so the continuation takes up what the pixels inside show. A sliver thicker than a
// pixel shows its own slope between its pixels, and meets the edge's colours.
QVector<OutsideCorner> surroundings(const QVector<QPointF> &points, const TriangleList &triangles,
                                    double reach, double pixel)
{
    QVector<OutsideCorner> corners;
    const auto add = [&corners](std::initializer_list<OutsideCorner> triangle) {
        for (const OutsideCorner &corner : triangle)
            corners.append(corner);
    };
    // Split in two at the bisector, so that neither half spans more than a right angle and both reach far.
    const auto wedge = [&](int arrow, QPointF firstNormal, QPointF bisector, QPointF secondNormal) {
        const QPointF at = points[arrow];
        add({{at, arrow}, {at + reach * firstNormal, arrow}, {at + reach * bisector, arrow}});
        add({{at, arrow}, {at + reach * bisector, arrow}, {at + reach * secondNormal, arrow}});
    };
    const auto strip = [&](int from, int to, QPointF normal) {
        const QPointF a = points[from];
        const QPointF b = points[to];
        add({{a, from}, {b, to}, {b + reach * normal, to}});
        add({{a, from}, {b + reach * normal, to}, {a + reach * normal, from}});
    };

    if (!triangles.isEmpty()) {
        QHash<QPair<int, int>, int> edgeUses;
        QSet<int> vertices;
        QPointF sum;
        int cornerCount = 0;
        for (const QVector<int> &triangle : triangles)
            for (int k = 0; k < 3 && isTriangleOver(triangle, int(points.size())); ++k) {
                ++edgeUses[qMakePair(std::min(triangle[k], triangle[(k + 1) % 3]),
                                     std::max(triangle[k], triangle[(k + 1) % 3]))];
                vertices.insert(triangle[k]);
                sum += points[triangle[k]];
                ++cornerCount;
            }
        // Inside the hull, so that every boundary edge's outward side is the one away from it.
        const QPointF centre = sum / std::max(cornerCount, 1);
        QHash<int, QVector<QPointF>> normalsAt;
        for (auto edge = edgeUses.cbegin(); edge != edgeUses.cend(); ++edge) {
            if (edge.value() != 1)
                continue;
            const auto [from, to] = edge.key();
            QPointF normal = unitPerpendicular(points[to] - points[from]);
            if (QPointF::dotProduct(normal, centre - points[from]) > 0)
                normal = -normal;
            const QPointF edgeVector = points[to] - points[from];
            const double length = std::hypot(edgeVector.x(), edgeVector.y());
            QVector<std::pair<double, int>> chain{{0.0, from}};
            for (int k : vertices) {
                const QPointF offset = points[k] - points[from];
                const double position = QPointF::dotProduct(offset, edgeVector) / length;
                const double depth = -QPointF::dotProduct(offset, normal);
                if (position > 0 && position < length && depth >= 0 && depth < pixel)
                    chain.append({position, k});
            }
            std::sort(chain.begin() + 1, chain.end());
            chain.append({length, to});
            for (qsizetype k = 0; k + 1 < chain.size(); ++k)
                if (chain[k].first < chain[k + 1].first)
                    strip(chain[k].second, chain[k + 1].second, normal);
            normalsAt[from].append(normal);
            normalsAt[to].append(normal);
        }
        for (auto corner = normalsAt.cbegin(); corner != normalsAt.cend(); ++corner) {
            if (corner.value().size() != 2)
                continue;
            const QPointF between = corner.value()[0] + corner.value()[1];
            const double length = std::hypot(between.x(), between.y());
            if (length > 0)
                wedge(corner.key(), corner.value()[0], between / length, corner.value()[1]);
        }
        return corners;
    }

    if (points.isEmpty())
        return corners;
    // The points in order along the line from the first to the farthest; of several at one place the
    // earliest.
    int farthest = 0;
    for (int k = 1; k < points.size(); ++k)
        if (QLineF(points[0], points[k]).length() > QLineF(points[0], points[farthest]).length())
            farthest = k;
    const QPointF line = points[farthest] - points[0];
    const double length = std::hypot(line.x(), line.y());
    const QPointF along = length > 0 ? line / length : QPointF(1, 0);
    const QPointF normal = unitPerpendicular(along);
    QVector<int> chain(points.size());
    std::iota(chain.begin(), chain.end(), 0);
    const auto position = [&](int k) { return QPointF::dotProduct(points[k] - points[0], along); };
    std::stable_sort(chain.begin(), chain.end(), [&](int a, int b) { return position(a) < position(b); });
    chain.erase(
        std::unique(chain.begin(), chain.end(), [&](int a, int b) { return position(a) == position(b); }),
        chain.end());
    for (qsizetype k = 0; k + 1 < chain.size(); ++k) {
        strip(chain[k], chain[k + 1], normal);
        strip(chain[k], chain[k + 1], -normal);
    }
    wedge(chain.first(), normal, -along, -normal);
    wedge(chain.last(), normal, along, -normal);
    return corners;
}

// The colour of a pixel no triangle covers: black as the map always had, or no flow.
void clearOutside(FlowmapDepth depth, OutsideRule outside)
{
    if (outside == OutsideRule::Classic) {
        glClearColor(0, 0, 0, 1);
        return;
    }
    double level = FlowmapPixelRun::unitLevel(0.0);
    if (depth == FlowmapDepth::Bits8)
        level = encodeComponent(0.0) / 255.0;
    else if (depth == FlowmapDepth::Bits16)
        level = encodeComponent16(0.0) / 65535.0;
    glClearColor(float(level), float(level), 0, 1);
}

// Top at 0 and bottom at the source's height, so point (x, y) lands on image column x, row y; a smaller
// viewport (a thumbnail) scales the same picture. Smooth shading interpolates the three vertex colours
// linearly; directions are not re-normalised. The hull's surroundings go first, so the triangles inside are
// drawn over them exactly as without.
void drawTriangles(const QVector<FlowArrow> &arrows, const TriangleList &triangles, QSize targetSize,
                   QSize sourceSize, FlowmapDepth depth, const SpeedScale &speed, OutsideRule outside)
{
    clearOutside(depth, outside);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, sourceSize.width(), sourceSize.height(), 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    const QVector<FlowSample> samples = makeSamples(arrows, DirectionRule::NormalizeOnly, speed);
    const auto corner = [&](int index, QPointF position) {
        setVertexColour(samples.at(index), depth);
        glVertex3f(float(position.x()), float(position.y()), 0.0f);
    };
    glBegin(GL_TRIANGLES);
    if (outside == OutsideRule::Extend) {
        // The places as drawn, so that the strips share the triangles' edges exactly. The reach covers the
        // image from any of them, even along a wedge's halves, whose far sides lie 0.7 reach out at least.
        QVector<QPointF> drawn;
        double left = 0, top = 0, right = sourceSize.width(), bottom = sourceSize.height();
        for (const FlowSample &sample : samples) {
            drawn.append(QPointF(double(float(sample.position.x())), double(float(sample.position.y()))));
            left = std::min(left, drawn.last().x());
            right = std::max(right, drawn.last().x());
            top = std::min(top, drawn.last().y());
            bottom = std::max(bottom, drawn.last().y());
        }
        const double reach = 2.0 * std::hypot(right - left, bottom - top) + 1.0;
        const double pixel = std::max(double(sourceSize.width()) / targetSize.width(),
                                      double(sourceSize.height()) / targetSize.height());
        for (const OutsideCorner &outer : surroundings(drawn, triangles, reach, pixel))
            corner(outer.arrow, outer.position);
    }
    for (const QVector<int> &triangle : triangles) {
        if (!isTriangleOver(triangle, int(arrows.size())))
            continue;
        for (int index : triangle)
            corner(index, samples.at(index).position);
    }
    glEnd();
}

// The framebuffer's pixels straight into the image, top row first. OpenGL's rows run bottom to top: Mesa can
// pack them the other way round, elsewhere the rows are swapped in place afterwards.
void readPixels(QOpenGLContext &context, QImage &image, FlowmapDepth depth)
{
    // BGRA in these units is the 32-bit word 0xAARRGGBB of ARGB32 in memory; the deeper formats hold R, G,
    // B, A in memory order.
    GLenum format = GL_RGBA;
    GLenum type = GL_FLOAT;
    switch (depth) {
    case FlowmapDepth::Bits8:
        format = GL_BGRA;
        type = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? GL_UNSIGNED_BYTE : GL_UNSIGNED_INT_8_8_8_8_REV;
        break;
    case FlowmapDepth::Bits16:
        type = GL_UNSIGNED_SHORT;
        break;
    case FlowmapDepth::Half:
        type = GL_HALF_FLOAT;
        break;
    case FlowmapDepth::Float:
        break;
    }
    const bool packInverted = context.hasExtension(QByteArrayLiteral("GL_MESA_pack_invert"));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (packInverted)
        glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
    glReadPixels(0, 0, image.width(), image.height(), format, type, image.bits());
    if (packInverted) {
        glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
        return;
    }
    const qsizetype lineBytes = image.bytesPerLine();
    for (int top = 0, bottom = image.height() - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(image.scanLine(top), image.scanLine(top) + lineBytes, image.scanLine(bottom));
}

} // namespace

OffscreenRasteriser::OffscreenRasteriser() : ownThread(QThread::currentThread())
{
    // Without a GUI application (a plain core application, or none) there is no platform to make a surface.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    Q_ASSERT_X(ownThread == QCoreApplication::instance()->thread(), "OffscreenRasteriser",
               "off-screen surfaces are made on the GUI thread");
    surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(rasteriserFormat());
    surface->create();
}

OffscreenRasteriser::~OffscreenRasteriser()
{
    kept.reset(); // its framebuffer goes while the surface can still make its context current
}

OffscreenRasteriser::RenderTarget::RenderTarget(QOffscreenSurface *onSurface) : surface(onSurface) {}

OffscreenRasteriser::RenderTarget::~RenderTarget()
{
    // The framebuffer must go while its context is current.
    if (framebuffer && context && context->makeCurrent(surface)) {
        framebuffer.reset();
        context->doneCurrent();
    }
}

Result<QImage> OffscreenRasteriser::render(const QVector<FlowArrow> &arrows, const TriangleList &triangles,
                                          QSize targetSize, QSize sourceSize, FlowmapDepth depth,
                                          const SpeedScale &speed, OutsideRule outside)
{
    if (QThread::currentThread() == ownThread) {
        if (!kept)
            kept = std::make_unique<RenderTarget>(surface.get());
        return renderInto(*kept, arrows, triangles, targetSize, sourceSize, depth, speed, outside);
    }
    RenderTarget temporary(surface.get());
    return renderInto(temporary, arrows, triangles, targetSize, sourceSize, depth, speed, outside);
}

// An empty reason when the target's context is current on the surface.
QString OffscreenRasteriser::prepare(RenderTarget &target) const
{
    if (!target.surface || !target.surface->isValid())
        return noContextReason;
    if (!target.context) {
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(rasteriserFormat());
        if (!context->create() || context->isOpenGLES())
            return QStringLiteral(
                "The linear flow map needs OpenGL, but no desktop OpenGL context could be created.");
        target.context = std::move(context);
    }
    if (!target.context->makeCurrent(target.surface))
        return noContextReason;
    return QString();
}

Result<QImage> OffscreenRasteriser::renderInto(RenderTarget &target, const QVector<FlowArrow> &arrows,
                                              const TriangleList &triangles, QSize targetSize,
                                              QSize sourceSize, FlowmapDepth depth, const SpeedScale &speed,
                                              OutsideRule outside) const
{
    const QString unprepared = prepare(target);
    if (!unprepared.isEmpty())
        return Failure{QStringLiteral("OpenGL"), unprepared};

    QImage pixels;
    const GLenum internalFormat = framebufferFormat(depth);
    if (!target.framebuffer || target.framebuffer->size() != targetSize ||
        target.framebuffer->format().internalTextureFormat() != internalFormat) {
        target.framebuffer.reset(); // before its successor, so that both never take memory at once
        target.framebuffer = std::make_unique<QOpenGLFramebufferObject>(
            targetSize, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, internalFormat);
    }
    if (target.framebuffer->isValid() && target.framebuffer->bind()) {
        // The context's first viewport covers the off-screen surface, not the framebuffer.
        glViewport(0, 0, targetSize.width(), targetSize.height());
        drawTriangles(arrows, triangles, targetSize, sourceSize, depth, speed, outside);
        pixels = newFlowmapImage(targetSize, flowmapImageFormat(depth));
        if (!pixels.isNull())
            readPixels(*target.context, pixels, depth);
        target.framebuffer->release();
    }
    if (pixels.isNull())
        target.framebuffer.reset();
    target.context->doneCurrent();

    if (pixels.isNull())
        return Failure{
            QStringLiteral("OpenGL"),
            QStringLiteral(
                "The linear flow map needs OpenGL, but no off-screen framebuffer of %1 x %2 pixels "
                "could be created.")
                .arg(targetSize.width())
                .arg(targetSize.height())};
    return pixels;
}

} // namespace tarn
