#include "flowmap/FlowmapMethods.h"

#include "flowmap/CubicFlowmap.h"
#include "flowmap/LinearFlowmap.h"
#include "flowmap/NaturalNeighbour.h"
#include "flowmap/OffscreenRasteriser.h"
#include "flowmap/TiledFlowmap.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

namespace tarn {

namespace {

// The arrows moved from the background's pixel frame to the map's, so that a map of another size covers the
// same texture, and turned over for a map whose green grows up: swapping the ends' y keeps the midpoint and
// negates the direction's y exactly, for every method alike.
QVector<FlowArrow> arrowsInMapFrame(QVector<FlowArrow> arrows, QSize background, QSize map, bool yUp)
{
    const bool rescale = map != background;
    const double scaleX = double(map.width()) / background.width();
    const double scaleY = double(map.height()) / background.height();
    for (FlowArrow &arrow : arrows) {
        if (rescale) {
            arrow.start = QPointF(arrow.start.x() * scaleX, arrow.start.y() * scaleY);
            arrow.end = QPointF(arrow.end.x() * scaleX, arrow.end.y() * scaleY);
        }
        if (yUp) {
            const double startY = arrow.start.y();
            arrow.start.setY(arrow.end.y());
            arrow.end.setY(startY);
        }
    }
    return arrows;
}

// How the samples' directions get their lengths: the drawn length of each arrow over the longest one, or
// over the length the options give, measured in the background's pixels however large the map is.
SpeedScale speedScaleFor(const FlowmapOptions &options, const QVector<FlowArrow> &mapArrows, QSize background,
                         QSize map)
{
    SpeedScale speed;
    speed.drawnPerMapX = double(background.width()) / map.width();
    speed.drawnPerMapY = double(background.height()) / map.height();
    switch (options.speed) {
    case SpeedRule::Unit:
        return SpeedScale();
    case SpeedRule::FromLongest:
        // With only zero-length arrows this stays 0, and their zero directions stay what they are.
        for (const FlowArrow &arrow : mapArrows)
            speed.referenceLength = std::max(speed.referenceLength, drawnLength(arrow, speed));
        break;
    case SpeedRule::FromLength:
        speed.referenceLength = options.speedLength;
        break;
    }
    return speed;
}

// A map smaller than this is done in a few milliseconds on one thread: waking OpenMP's team for it costs more
// than it saves, and many times more on a busy machine, where a 16 x 16 natural-neighbour map took several
// times as long with two threads as with one.
constexpr qint64 smallMapPixels = 64 * 64;

// Small maps run on the calling thread alone; its team size is put back afterwards, and no other thread's
// changes.
class TeamForMap
{
public:
    explicit TeamForMap(QSize size) : before(omp_get_max_threads())
    {
        if (qint64(size.width()) * size.height() < smallMapPixels)
            omp_set_num_threads(1);
    }
    ~TeamForMap() { omp_set_num_threads(before); }
    TeamForMap(const TeamForMap &) = delete;
    TeamForMap &operator=(const TeamForMap &) = delete;

private:
    int before;
};

} // namespace

Result<QImage> computeFlowmap(FlowmapMethod method, const QVector<FlowArrow> &backgroundArrows,
                             QSize background, OffscreenRasteriser *rasteriser, FlowmapProgress *progress,
                             const FlowmapOptions &options)
{
    const QSize size = options.outputSize.isEmpty() ? background : options.outputSize;
    const QVector<FlowArrow> arrows = (size == background && !options.yUp)
                                          ? backgroundArrows
                                          : arrowsInMapFrame(backgroundArrows, background, size, options.yUp);
    if (options.speed == SpeedRule::FromLength &&
        !(options.speedLength > 0 && std::isfinite(options.speedLength)))
        return Failure{QStringLiteral("Speed from length"),
                                      QStringLiteral("The length of speed 1 must be a positive number of "
                                                     "pixels, not %1.")
                                          .arg(options.speedLength)};
    const SpeedScale speed = speedScaleFor(options, arrows, background, size);
    const TeamForMap team(size);
    // Linear and cubic maps see the arrows in the eight tiles around the map; the natural-neighbour map is
    // the one on the torus.
    switch (method) {
    case FlowmapMethod::Natural: {
        const QVector<FlowSample> samples = makeSamples(arrows, DirectionRule::ZeroBelowUnitLength, speed);
        return options.tile ? naturalNeighbourTiledFlowmap(samples, size, progress, options.depth)
                            : naturalNeighbourFlowmap(samples, size, progress, options.depth);
    }
    case FlowmapMethod::Linear: {
        // Short enough to run whole once begun.
        if (isCancelled(progress))
            return Cancelled();
        const QVector<FlowArrow> drawn = options.tile ? repeatedInTiles(arrows, size) : arrows;
        if (rasteriser)
            return linearFlowmap(*rasteriser, drawn, size, options.depth, kTriangulationWaitMs, speed);
        OffscreenRasteriser temporary;
        return linearFlowmap(temporary, drawn, size, options.depth, kTriangulationWaitMs, speed);
    }
    case FlowmapMethod::Cubic: {
        const QVector<FlowSample> samples = makeSamples(arrows, DirectionRule::NormalizeOnly, speed);
        return cubicFlowmap(options.tile ? repeatedInTiles(samples, size) : samples, size, progress,
                            options.depth);
    }
    }
    Q_UNREACHABLE();
}

} // namespace tarn
