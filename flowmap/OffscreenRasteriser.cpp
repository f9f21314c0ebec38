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

#include <algorithm>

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

// Top at 0 and bottom at the source's height, so point (x, y) lands on image column x, row y; a smaller
// viewport (a thumbnail) scales the same picture. Smooth shading interpolates the three vertex colours
// linearly; directions are not re-normalised.
void drawTriangles(const QVector<FlowArrow> &arrows, const TriangleList &triangles, QSize sourceSize,
                   FlowmapDepth depth, const SpeedScale &speed)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, sourceSize.width(), sourceSize.height(), 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    glBegin(GL_TRIANGLES);
    for (const QVector<int> &triangle : triangles) {
        if (!isTriangleOver(triangle, int(arrows.size())))
            continue;
        for (int index : triangle) {
            const FlowSample sample = makeSample(arrows.at(index), DirectionRule::NormalizeOnly, speed);
            setVertexColour(sample, depth);
            glVertex3f(float(sample.position.x()), float(sample.position.y()), 0.0f);
        }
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
                                          const SpeedScale &speed)
{
    if (QThread::currentThread() == ownThread) {
        if (!kept)
            kept = std::make_unique<RenderTarget>(surface.get());
        return renderInto(*kept, arrows, triangles, targetSize, sourceSize, depth, speed);
    }
    RenderTarget temporary(surface.get());
    return renderInto(temporary, arrows, triangles, targetSize, sourceSize, depth, speed);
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
                                              QSize sourceSize, FlowmapDepth depth,
                                              const SpeedScale &speed) const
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
        drawTriangles(arrows, triangles, sourceSize, depth, speed);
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
