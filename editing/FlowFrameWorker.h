#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTransform>

#include <memory>

#include "editing/FlowViewRenderer.h"

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

// What one frame of the flow view is drawn for: the view's geometry in device pixels and the animation's
// time, with the numbers the view uses to tell its frames and maps apart.
struct FlowFrameRequest
{
    QTransform sceneToDevice;
    QSize deviceSize;
    QColor around; // what lies around the background
    tarn::FlowFrame frame;
    quint64 serial = 0;    // of the request
    quint64 mapSerial = 0; // of the map given before the request
};
Q_DECLARE_METATYPE(FlowFrameRequest)

// Renders the flow view's frames into images with an OpenGL context of its own, to be moved to a thread of
// its own where the OpenGL allows it: a software renderer then draws a frame while the GUI thread paints the
// canvas, so an edit never waits for the animation. Its slots are called queued, in order, so a frame is drawn with
// the background and map handed over before it was asked for.
class FlowFrameWorker : public QObject
{
    Q_OBJECT

public:
    FlowFrameWorker();
    ~FlowFrameWorker() override;

    // Makes the context and compiles the shader on the GUI thread; false with error() saying why.
    bool initialize();
    QString error() const { return lastError; }
    bool rendersInSoftware() const { return renderer.rendersInSoftware(); }
    // Frees the OpenGL objects and comes back to the GUI thread; called in the worker's thread.
    Q_INVOKABLE void finish();

public slots:
    void setBackground(const QImage &image);
    void setFlowmap(const QImage &map);
    void render(const FlowFrameRequest &request);

signals:
    // The frame, opaque, with device pixels as its pixels, and how long it took; null when there was
    // nothing to draw on.
    void rendered(const QImage &frame, const FlowFrameRequest &request, int milliseconds);

private:
    std::unique_ptr<QOffscreenSurface> surface;
    QOpenGLContext *context = nullptr; // a child, so it goes to the worker's thread with it
    std::unique_ptr<QOpenGLFramebufferObject> target;
    tarn::FlowViewRenderer renderer;
    QSizeF backgroundSize;
    QString lastError;
};
