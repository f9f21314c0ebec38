#include "flowmap/FlowmapMethods.h"

#include "flowmap/CubicFlowmap.h"
#include "flowmap/LinearFlowmap.h"
#include "flowmap/NaturalNeighbour.h"
#include "flowmap/OffscreenRasteriser.h"
#include "flowmap/SibsonFlowmap.h"
#include "flowmap/TiledFlowmap.h"

#include <omp.h>
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

namespace tarn {

namespace {

// The arrows moved from the background's pixel frame to the map's, so that a map of another size covers the
// same texture, and turned over for a map whose green grows up: swapping the ends' y keeps the midpoint and
// negates the direction's y exactly, for every method alike.
QVector<FlowArrow> arrowsInMapFrame(QVector<FlowArrow> arrows, QSize background, QSize map, bool yUp)
{
    if (map != background)
        arrows = scaledArrows(std::move(arrows), background, map);
    if (!yUp)
        return arrows;
    for (FlowArrow &arrow : arrows) {
        const double startY = arrow.start.y();
        arrow.start.setY(arrow.end.y());
        arrow.end.setY(startY);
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

// Whether the address space has room for the stacks of the threads that a team of the given size adds to the
// calling one (with a megabyte each to spare for the rest of a thread).
bool roomForThreads(int teamSize)
{
    pthread_attr_t attributes;
    if (teamSize <= 1 || pthread_getattr_default_np(&attributes) != 0)
        return true;
    std::size_t stackBytes = 0;
    pthread_attr_getstacksize(&attributes, &stackBytes);
    pthread_attr_destroy(&attributes);
    const std::size_t bytes = std::size_t(teamSize - 1) * (stackBytes + (std::size_t(1) << 20));
    void *const reserved =
        mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED)
        return false;
    munmap(reserved, bytes);
    return true;
}

// Small maps run on the calling thread alone; its team size is put back afterwards, and no other thread's
// changes. libgomp ends the process when it cannot make a thread, which an address-space limit can cause
// once a map has taken its memory: so the team is made before the map allocates anything, only as large as
// the address space has room for (one thread needs none), and a map that then lacks memory fails as out of
// memory.
class TeamForMap
{
public:
    explicit TeamForMap(QSize size) : before(omp_get_max_threads())
    {
        int teamSize = qint64(size.width()) * size.height() < smallMapPixels ? 1 : before;
        while (!roomForThreads(teamSize))
            --teamSize;
        if (teamSize != before)
            omp_set_num_threads(teamSize);
        // The team is made by its first region; one with nothing in it would be compiled away.
        int joined = 0;
#pragma omp parallel reduction(+ : joined)
        joined += 1;
        static_cast<void>(joined);
    }
    ~TeamForMap() { omp_set_num_threads(before); }
    TeamForMap(const TeamForMap &) = delete;
    TeamForMap &operator=(const TeamForMap &) = delete;

private:
    int before;
};

Result<QImage> computeNatural(const MethodInput &input)
{
    const QVector<FlowSample> samples =
        makeSamples(input.arrows, DirectionRule::ZeroBelowUnitLength, input.speed);
    return input.options.tile
               ? naturalNeighbourTiledFlowmap(samples, input.size, input.progress, input.options.depth)
               : naturalNeighbourFlowmap(samples, input.size, input.progress, input.options.depth);
}

Result<QImage> computeSibson(const MethodInput &input)
{
    const QVector<FlowSample> samples =
        makeSamples(input.arrows, DirectionRule::ZeroBelowUnitLength, input.speed);
    return sibsonFlowmap(samples, input.size, input.progress, input.options.depth,
                         input.options.tile ? SibsonSurface::Torus : SibsonSurface::Plane);
}

Result<QImage> computeLinear(const MethodInput &input)
{
    // Short enough to run whole once begun.
    if (isCancelled(input.progress))
        return Cancelled();
    const QVector<FlowArrow> drawn =
        input.options.tile ? repeatedInTiles(input.arrows, input.size) : input.arrows;
    if (input.rasteriser)
        return linearFlowmap(*input.rasteriser, drawn, input.size, input.options.depth, kTriangulationWaitMs,
                             input.speed, input.options.outside);
    OffscreenRasteriser temporary;
    return linearFlowmap(temporary, drawn, input.size, input.options.depth, kTriangulationWaitMs,
                         input.speed, input.options.outside);
}

Result<QImage> computeCubic(const MethodInput &input)
{
    const QVector<FlowSample> samples = makeSamples(input.arrows, DirectionRule::NormalizeOnly, input.speed);
    return cubicFlowmap(samples, input.size, input.progress, input.options.depth, input.options.outside,
                        input.options.tile);
}

} // namespace

const QVector<FlowmapMethodInfo> &flowmapMethods()
{
    static const QVector<FlowmapMethodInfo> methods{
        {FlowmapMethod::Linear, QStringLiteral("linear"), QStringLiteral("Linear Interpolation"),
         QStringLiteral("action_Export_flow_map_fast"),
         QStringLiteral("Very fast, but quality can be an issue."), QStringLiteral("Linear"), 0, true, false,
         computeLinear},
        {FlowmapMethod::Cubic, QStringLiteral("cubic"), QStringLiteral("Cubic Interpolation"),
         QStringLiteral("actionExport_flow_map_AKIMA"),
         QStringLiteral("Quite fast and good quality, but might\nhave artifacts near sharp transitions.\n"
                        "Requires at least 10 points."),
         QStringLiteral("Cubic"), kCubicMinimumSamples, false, false, computeCubic},
        {FlowmapMethod::Natural, QStringLiteral("natural"), QStringLiteral("Natural Neighbor Interpolation"),
         QStringLiteral("action_Export_flow_map"),
         QStringLiteral("Recommended for final output.\nBest quality, but slow."),
         QStringLiteral("Natural"), 0, false, true, computeNatural},
        {FlowmapMethod::Sibson, QStringLiteral("sibson"),
         QStringLiteral("Smooth Natural Neighbor Interpolation"),
         QStringLiteral("action_Export_flow_map_smooth"),
         QStringLiteral("Like Natural Neighbor, smooth everywhere and\n"
                        "many times faster; differs near the edges."),
         QStringLiteral("Smooth"), 0, false, false, computeSibson},
    };
    return methods;
}

QVector<const FlowmapMethodInfo *> methodsDefaultFirst()
{
    QVector<const FlowmapMethodInfo *> listed;
    for (const FlowmapMethodInfo &info : flowmapMethods())
        listed.insert(info.isDefault ? listed.begin() : listed.end(), &info);
    return listed;
}

const FlowmapMethodInfo &methodInfo(FlowmapMethod method)
{
    const QVector<FlowmapMethodInfo> &methods = flowmapMethods();
    return *std::find_if(methods.begin(), methods.end(),
                         [method](const FlowmapMethodInfo &info) { return info.method == method; });
}

const FlowmapMethodInfo *methodNamed(QStringView commandName)
{
    for (const FlowmapMethodInfo &info : flowmapMethods())
        if (info.commandName == commandName)
            return &info;
    return nullptr;
}

Result<QImage> computeFlowmap(FlowmapMethod method, const QVector<FlowArrow> &backgroundArrows,
                              QSize background, OffscreenRasteriser *rasteriser, FlowmapProgress *progress,
                              const FlowmapOptions &options)
{
    if (options.speed == SpeedRule::FromLength &&
        !(options.speedLength > 0 && std::isfinite(options.speedLength)))
        return Failure{QStringLiteral("Speed from length"),
                       QStringLiteral("The length of speed 1 must be a positive number of pixels, not %1.")
                           .arg(options.speedLength)};
    const QSize size = options.outputSize.isEmpty() ? background : options.outputSize;
    // The methods report the memory their own buffers lack; this catches what is left: the arrows in the
    // map's frame, the samples, the tiles' copies.
    try {
        const QVector<FlowArrow> arrows =
            (size == background && !options.yUp)
                ? backgroundArrows
                : arrowsInMapFrame(backgroundArrows, background, size, options.yUp);
        const SpeedScale speed = speedScaleFor(options, arrows, background, size);
        const TeamForMap team(size);
        // Linear and cubic maps see the arrows in the eight tiles around the map; the natural-neighbour maps
        // are the ones on the torus.
        return methodInfo(method).compute({arrows, size, speed, options, progress, rasteriser});
    } catch (const std::bad_alloc &) {
        return Failure{methodInfo(method).menuText,
                       QStringLiteral("There is not enough memory to compute a flow map of %1 x %2 pixels.")
                           .arg(size.width())
                           .arg(size.height())};
    } catch (const std::exception &error) {
        return Failure{methodInfo(method).menuText, QStringLiteral("The flow map could not be computed: %1")
                                                        .arg(QString::fromLocal8Bit(error.what()))};
    }
}

} // namespace tarn
