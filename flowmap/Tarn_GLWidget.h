#pragma once

#include "flowmap/FlowSample.h"
#include "flowmap/FlowmapOptions.h"
#include "flowmap/Triangulation.h"

#include <QImage>
#include <QOpenGLWidget>
#include <QPixmap>
#include <QString>
#include <QVector>

#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QThread;

// The rasterising half of the linear flow map: draws each triangle with its corners at the arrows' midpoints,
// coloured by the arrows' encoded directions, and lets OpenGL interpolate the colours across the triangle.
//
// The widget is never shown. It draws only into an off-screen framebuffer of its own, so it holds plain
// arrows rather than scene objects, and the command-line baker can use it as well as the window. The OpenGL
// context and the framebuffer are kept from one rendering to the next: the preview renders after every edit.
class Tarn_GLWidget : public QOpenGLWidget
{
    Q_OBJECT

public:
    explicit Tarn_GLWidget(QWidget *parent = nullptr);
    ~Tarn_GLWidget() override;

    // The speed gives the arrows' directions their lengths, as the samples of the other methods have them.
    void setElements(QVector<tarn::FlowArrow> newElements, const tarn::SpeedScale &newSpeed = {});
    void setTriangles(tarn::TriangleList newTriangles);

    // Renders the scene rectangle from (0, 0) to sourceSize, in which the arrows lie, scaled onto an opaque
    // image of targetSize, top row first, at the given depth (in flowmapImageFormat(depth)). A size with a
    // zero side stands for the widget's own size. Without OpenGL the result is a null image and renderError()
    // says why.
    //
    // The corners of every triangle hold their arrows' directions encoded at the depth. Inside, a pixel is
    // what OpenGL's interpolation of those corner values gives in a framebuffer of that depth: the
    // rasteriser's own rounding to 8- or 16-bit levels, or its single-precision value for float maps (then
    // stored as a half float for Half), not the exact encoding of an interpolated direction.
    QImage renderImage(QSize targetSize, QSize sourceSize,
                       tarn::FlowmapDepth depth = tarn::FlowmapDepth::Bits8);

    // The same rendering at width x height without scaling, as a pixmap. The flag stands for a rendering in
    // the widget's own context, which is never made: renderings use the off-screen context.
    QPixmap renderPixmap(int width = 0, int height = 0, bool useContext = false);
    QString renderError() const { return lastRenderError; }

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    // A context with its surface and the framebuffer of the last size rendered.
    struct RenderTarget
    {
        std::unique_ptr<QOpenGLContext> context;
        std::unique_ptr<QOffscreenSurface> surface;
        std::unique_ptr<QOpenGLFramebufferObject> framebuffer;

        ~RenderTarget();
    };

    bool prepare(RenderTarget &target);
    QImage renderInto(RenderTarget &target, QSize targetSize, QSize sourceSize);
    void setVertexColour(const tarn::FlowSample &sample) const;

    QVector<tarn::FlowArrow> elements; // the arrows whose midpoints were triangulated, in that order
    tarn::SpeedScale speed;
    tarn::TriangleList triangles; // indices into elements
    int viewWidth = 0;
    int viewHeight = 0;
    tarn::FlowmapDepth renderDepth = tarn::FlowmapDepth::Bits8; // of the rendering under way
    QString lastRenderError;
    // Kept for renderings on the thread that rendered first; a context belongs to one thread.
    std::unique_ptr<RenderTarget> kept;
    QThread *keptThread = nullptr;
};
