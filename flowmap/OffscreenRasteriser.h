#pragma once

#include "flowmap/FlowSample.h"
#include "flowmap/FlowmapOptions.h"
#include "flowmap/FlowmapImage.h"
#include "flowmap/Result.h"
#include "flowmap/Triangulation.h"

#include <QSize>
#include <QVector>

#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QThread;

namespace tarn {

// The rasterising half of the linear flow map: draws each triangle with its corners at the arrows' midpoints,
// coloured by the arrows' encoded directions, and lets OpenGL interpolate the colours across the triangle.
//
// It draws only into an off-screen framebuffer. Qt creates and destroys off-screen surfaces on the GUI
// thread alone, so the rasteriser is made and destroyed there; it then renders on any thread. Renderings on
// the thread that made it keep their context and framebuffer from one to the next (the preview renders after
// every edit); a rendering on another thread makes a context of its own on the same surface, for that
// rendering only, so renderings on several threads never share a context.
class OffscreenRasteriser
{
public:
    OffscreenRasteriser();
    ~OffscreenRasteriser();
    OffscreenRasteriser(const OffscreenRasteriser &) = delete;
    OffscreenRasteriser &operator=(const OffscreenRasteriser &) = delete;

    // Renders the rectangle from (0, 0) to sourceSize, in which the arrows lie, scaled onto an opaque image
    // of targetSize, top row first, at the given depth (in flowmapImageFormat(depth)). The triangles index
    // the arrows; the speed gives the arrows' directions their lengths, as the samples of the other methods
    // have them. Without OpenGL the result is a failure that says why.
    //
    // The corners of every triangle hold their arrows' directions encoded at the depth. Inside, a pixel is
    // what OpenGL's interpolation of those corner values gives in a framebuffer of that depth: the
    // rasteriser's own rounding to 8- or 16-bit levels, or its single-precision value for float maps (then
    // stored as a half float for Half), not the exact encoding of an interpolated direction.
    //
    // Beyond the triangles the image is black (classic), no flow (still), or (extend) the colour of the
    // nearest point of the triangles' boundary, interpolated along its edges as inside, where a point less
    // than a target pixel inside an edge joins the edge's run of colours; with no triangles, the points'
    // line, or their one place, stands for the boundary.
    Result<QImage> render(const QVector<FlowArrow> &arrows, const TriangleList &triangles, QSize targetSize,
                         QSize sourceSize, FlowmapDepth depth = FlowmapDepth::Bits8,
                         const SpeedScale &speed = {}, OutsideRule outside = OutsideRule::Classic);

private:
    // A context on the surface, and the framebuffer of the last size rendered in it.
    struct RenderTarget
    {
        explicit RenderTarget(QOffscreenSurface *onSurface);
        ~RenderTarget();

        QOffscreenSurface *const surface;
        std::unique_ptr<QOpenGLContext> context;
        std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
    };

    QString prepare(RenderTarget &target) const;
    Result<QImage> renderInto(RenderTarget &target, const QVector<FlowArrow> &arrows,
                             const TriangleList &triangles, QSize targetSize, QSize sourceSize,
                             FlowmapDepth depth, const SpeedScale &speed, OutsideRule outside) const;

    std::unique_ptr<QOffscreenSurface> surface; // null where there is no GUI application
    QThread *const ownThread;
    std::unique_ptr<RenderTarget> kept; // used on the own thread only
};

} // namespace tarn
