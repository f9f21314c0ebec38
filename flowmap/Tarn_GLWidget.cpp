#include "flowmap/Tarn_GLWidget.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <GL/glu.h>

Tarn_GLWidget::Tarn_GLWidget(QWidget *parent) : QOpenGLWidget(parent) {}

void Tarn_GLWidget::setElements(QVector<tarn::FlowArrow> newElements)
{
    elements = std::move(newElements);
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
    // point (x, y) lands on image column x, row y.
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
                tarn::makeSample(elements.at(index), tarn::DirectionRule::NormalizeOnly);
            glColor3ub(tarn::encodeComponent(sample.direction.x()),
                       tarn::encodeComponent(sample.direction.y()), 0);
            glVertex3f(float(sample.position.x()), float(sample.position.y()), 0.0f);
        }
    }
    glEnd();
}

QPixmap Tarn_GLWidget::renderPixmap(int width, int height, bool useContext)
{
    Q_UNUSED(useContext)
    const QSize size = width > 0 && height > 0 ? QSize(width, height) : this->size();
    lastRenderError.clear();
    return renderOffscreen(size);
}

QPixmap Tarn_GLWidget::renderOffscreen(QSize size)
{
    // glBegin/glEnd and the matrix stack need a compatibility profile of desktop OpenGL.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSamples(0);

    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create() || context.isOpenGLES()) {
        lastRenderError = QStringLiteral(
            "The linear flow map needs OpenGL, but no desktop OpenGL context could be created.");
        return QPixmap();
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) {
        lastRenderError =
            QStringLiteral("The linear flow map needs OpenGL, but no OpenGL context could be made current.");
        return QPixmap();
    }

    QImage pixels;
    {
        // The framebuffer must go while its context is still current.
        QOpenGLFramebufferObject framebuffer(size);
        if (framebuffer.isValid() && framebuffer.bind()) {
            // The context's first viewport covers the off-screen surface, not the framebuffer.
            glViewport(0, 0, size.width(), size.height());
            initializeGL();
            resizeGL(size.width(), size.height());
            paintGL();
            glFinish();
            pixels = framebuffer.toImage(true);
        }
    }
    context.doneCurrent();

    if (pixels.isNull()) {
        lastRenderError =
            QStringLiteral(
                "The linear flow map needs OpenGL, but no off-screen framebuffer of %1 x %2 pixels "
                "could be created.")
                .arg(size.width())
                .arg(size.height());
        return QPixmap();
    }
    return QPixmap::fromImage(pixels.convertToFormat(QImage::Format_RGB32));
}
