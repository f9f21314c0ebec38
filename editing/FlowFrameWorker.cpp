/*
 * Renders flow-view frames offscreen. initialize() creates the surface and a context, then builds
 * the renderer with that context current. setBackground() and setFlowmap() pass images to the
 * renderer, and render() draws one request into a framebuffer sized to the device and reads it
 * back. finish() frees the OpenGL objects and moves the worker back to the application's thread.
 */
#include "editing/FlowFrameWorker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

FlowFrameWorker::FlowFrameWorker()
{
    // Registered so a request can travel through queued slot calls and the rendered signal.
    qRegisterMetaType<FlowFrameRequest>();
}

FlowFrameWorker::~FlowFrameWorker() = default;

bool FlowFrameWorker::initialize()
{
    surface = std::make_unique<QOffscreenSurface>();
    surface->create();
    // Parented to the worker, so moveToThread() carries the context along with it.
    context = new QOpenGLContext(this);
    if (!surface->isValid() || !context->create() || !context->makeCurrent(surface.get())) {
        lastError = QStringLiteral("The flow view could not make an OpenGL context current.");
        return false;
    }
    const bool built = renderer.initialize();
    if (!built)
        lastError = renderer.error();
    context->doneCurrent();
    return built;
}

void FlowFrameWorker::finish()
{
    // The framebuffer and renderer are freed only while their context is current.
    if (context && context->makeCurrent(surface.get())) {
        target.reset();
        renderer.release();
        context->doneCurrent();
    }
    delete context;
    context = nullptr;
    moveToThread(QCoreApplication::instance()->thread());
}

void FlowFrameWorker::setBackground(const QImage &image)
{
    backgroundSize = image.size();
    renderer.setBackground(image);
}

void FlowFrameWorker::setFlowmap(const QImage &map)
{
    renderer.setFlowmap(map);
}

void FlowFrameWorker::render(const FlowFrameRequest &request)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // With an empty size or no current context, a null image still answers the request, timed at 0
    // ms.
    if (request.deviceSize.isEmpty() || !context->makeCurrent(surface.get())) {
        emit rendered(QImage(), request, 0);
        return;
    }
    // The framebuffer is kept until the device size changes.
    if (!target || target->size() != request.deviceSize)
        target = std::make_unique<QOpenGLFramebufferObject>(request.deviceSize);
    target->bind();
    QOpenGLFunctions *gl = context->functions();
    gl->glViewport(0, 0, request.deviceSize.width(), request.deviceSize.height());
    gl->glClearColor(request.around.redF(), request.around.greenF(), request.around.blueF(), 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    // Device y grows down; the image read back has its top row first, as the canvas has.
    QMatrix4x4 deviceToClip;
    deviceToClip.ortho(0, float(request.deviceSize.width()), float(request.deviceSize.height()), 0, -1, 1);
    // The scene transform applies first; the ortho then maps device pixels to clip space.
    renderer.paint(deviceToClip * QMatrix4x4(request.sceneToDevice), backgroundSize, request.frame);
    // The background's alpha is not blended: its colours show as they are, as on an OpenGL viewport.
    QImage frame = target->toImage();
    // Marks the pixels opaque without converting them.
    frame.reinterpretAsFormat(QImage::Format_RGB32);
    target->release();
    context->doneCurrent();
    emit rendered(frame, request, int(elapsed.elapsed()));
}
