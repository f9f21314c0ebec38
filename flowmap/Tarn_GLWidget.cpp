#include "flowmap/Tarn_GLWidget.h"

#include "flowmap/FlowmapImage.h"
#include "flowmap/FlowmapPixels.h"
#include "flowmap/FlowmapResult.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>
#include <QThread>

#include <algorithm>

#include <GL/gl.h>
#include <GL/glu.h>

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

// The framebuffer's internal format for a map of the depth.
GLenum framebufferFormat(tarn::FlowmapDepth depth)
{
    switch (depth) {
    case tarn::FlowmapDepth::Bits8:
        break;
    case tarn::FlowmapDepth::Bits16:
        return GL_RGBA16;
    case tarn::FlowmapDepth::Half:
        return GL_RGBA16F;
    case tarn::FlowmapDepth::Float:
        return GL_RGBA32F;
    }
    return GL_RGBA8;
}

// The framebuffer's pixels straight into the image, top row first. OpenGL's rows run bottom to top: Mesa can
// pack them the other way round, elsewhere the rows are swapped in place afterwards.
void readPixels(QOpenGLContext &context, QImage &image, tarn::FlowmapDepth depth)
{
    // BGRA in these units is the 32-bit word 0xAARRGGBB of ARGB32 in memory; the deeper formats hold R, G,
    // B, A in memory order.
    GLenum format = GL_RGBA;
    GLenum type = GL_FLOAT;
    switch (depth) {
    case tarn::FlowmapDepth::Bits8:
        format = GL_BGRA;
        type = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? GL_UNSIGNED_BYTE : GL_UNSIGNED_INT_8_8_8_8_REV;
        break;
    case tarn::FlowmapDepth::Bits16:
        type = GL_UNSIGNED_SHORT;
        break;
    case tarn::FlowmapDepth::Half:
        type = GL_HALF_FLOAT;
        break;
    case tarn::FlowmapDepth::Float:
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

Tarn_GLWidget::Tarn_GLWidget(QWidget *parent) : QOpenGLWidget(parent) {}

Tarn_GLWidget::~Tarn_GLWidget() = default;

void Tarn_GLWidget::setElements(QVector<tarn::FlowArrow> newElements, const tarn::SpeedScale &newSpeed)
{
    elements = std::move(newElements);
    speed = newSpeed;
}

void Tarn_GLWidget::setTriangles(tarn::TriangleList newTriangles)
{
    triangles = std::move(newTriangles);
}

void Tarn_GLWidget::initializeGL() {}

void Tarn_GLWidget::resizeGL(int w, int h)
{
    viewWidth = w;
    viewHeight = h;
}

void Tarn_GLWidget::paintGL()
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Top at 0 and bottom at the height, so scene y grows downwards as in the background image and scene
    // point (x, y) lands on image column x, row y; a smaller viewport (a thumbnail) scales the same picture.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, viewWidth, viewHeight, 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // Smooth shading interpolates the three vertex colours linearly; directions are not re-normalised.
    glBegin(GL_TRIANGLES);
    for (const QVector<int> &triangle : std::as_const(triangles)) {
        if (!tarn::isTriangleOver(triangle, int(elements.size())))
            continue;
        for (int index : triangle) {
            const tarn::FlowSample sample =
                tarn::makeSample(elements.at(index), tarn::DirectionRule::NormalizeOnly, speed);
            setVertexColour(sample);
            glVertex3f(float(sample.position.x()), float(sample.position.y()), 0.0f);
        }
    }
    glEnd();
}

void Tarn_GLWidget::setVertexColour(const tarn::FlowSample &sample) const
{
    const double x = sample.direction.x();
    const double y = sample.direction.y();
    switch (renderDepth) {
    case tarn::FlowmapDepth::Bits8:
        glColor3ub(tarn::encodeComponent(x), tarn::encodeComponent(y), 0);
        return;
    case tarn::FlowmapDepth::Bits16:
        glColor3us(tarn::encodeComponent16(x), tarn::encodeComponent16(y), 0);
        return;
    case tarn::FlowmapDepth::Half:
    case tarn::FlowmapDepth::Float:
        glColor3d(tarn::FlowmapPixelRun::unitLevel(x), tarn::FlowmapPixelRun::unitLevel(y), 0.0);
        return;
    }
}

QPixmap Tarn_GLWidget::renderPixmap(int width, int height, bool useContext)
{
    Q_UNUSED(useContext)
    const QSize size(width, height);
    return QPixmap::fromImage(renderImage(size, size));
}

QImage Tarn_GLWidget::renderImage(QSize targetSize, QSize sourceSize, tarn::FlowmapDepth depth)
{
    renderDepth = depth;
    if (targetSize.isEmpty())
        targetSize = size();
    if (sourceSize.isEmpty())
        sourceSize = size();
    lastRenderError.clear();
    if (!kept) {
        kept = std::make_unique<RenderTarget>();
        keptThread = QThread::currentThread();
    }
    if (keptThread == QThread::currentThread())
        return renderInto(*kept, targetSize, sourceSize);
    RenderTarget temporary;
    return renderInto(temporary, targetSize, sourceSize);
}

Tarn_GLWidget::RenderTarget::~RenderTarget()
{
    // The framebuffer must go while its context is current.
    if (framebuffer && context && surface && context->makeCurrent(surface.get())) {
        framebuffer.reset();
        context->doneCurrent();
    }
}

bool Tarn_GLWidget::prepare(RenderTarget &target)
{
    if (!target.context) {
        // glBegin/glEnd and the matrix stack need a compatibility profile of desktop OpenGL.
        QSurfaceFormat format;
        format.setRenderableType(QSurfaceFormat::OpenGL);
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        format.setSamples(0);
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(format);
        if (!context->create() || context->isOpenGLES()) {
            lastRenderError = QStringLiteral(
                "The linear flow map needs OpenGL, but no desktop OpenGL context could be created.");
            return false;
        }
        auto surface = std::make_unique<QOffscreenSurface>();
        surface->setFormat(context->format());
        surface->create();
        if (!surface->isValid()) {
            lastRenderError = QStringLiteral(
                "The linear flow map needs OpenGL, but no OpenGL context could be made current.");
            return false;
        }
        target.context = std::move(context);
        target.surface = std::move(surface);
    }
    if (!target.context->makeCurrent(target.surface.get())) {
        lastRenderError =
            QStringLiteral("The linear flow map needs OpenGL, but no OpenGL context could be made current.");
        return false;
    }
    return true;
}

QImage Tarn_GLWidget::renderInto(RenderTarget &target, QSize targetSize, QSize sourceSize)
{
    if (!prepare(target))
        return QImage();

    QImage pixels;
    const GLenum internalFormat = framebufferFormat(renderDepth);
    if (!target.framebuffer || target.framebuffer->size() != targetSize ||
        target.framebuffer->format().internalTextureFormat() != internalFormat) {
        target.framebuffer.reset(); // before its successor, so that both never take memory at once
        target.framebuffer = std::make_unique<QOpenGLFramebufferObject>(
            targetSize, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, internalFormat);
    }
    if (target.framebuffer->isValid() && target.framebuffer->bind()) {
        // The context's first viewport covers the off-screen surface, not the framebuffer.
        glViewport(0, 0, targetSize.width(), targetSize.height());
        initializeGL();
        resizeGL(sourceSize.width(), sourceSize.height());
        paintGL();
        pixels = tarn::newFlowmapImage(targetSize, tarn::flowmapImageFormat(renderDepth));
        if (!pixels.isNull())
            readPixels(*target.context, pixels, renderDepth);
        target.framebuffer->release();
    }
    if (pixels.isNull())
        target.framebuffer.reset();
    target.context->doneCurrent();

    if (pixels.isNull()) {
        lastRenderError =
            QStringLiteral(
                "The linear flow map needs OpenGL, but no off-screen framebuffer of %1 x %2 pixels "
                "could be created.")
                .arg(targetSize.width())
                .arg(targetSize.height());
    }
    return pixels;
}
