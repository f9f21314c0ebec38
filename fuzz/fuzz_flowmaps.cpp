// Feeds arbitrary arrow files to the flow map methods, with every export option. The first byte's top two
// bits pick the method (0 natural, 1 linear, 2 cubic, 3 smooth natural neighbour), its low six bits the
// background's width; the second byte's low six bits its height (1 to 64 pixels each), its bit 6 Y up and bit
// 7 tiling. The third byte's bits 0-1 pick the depth (8 bits, 16 bits, half, float), bits 2-3 the speed rule
// (unit, from the longest, from a length, unit) and bits 4-7 that length (4 to 64 pixels); with the other
// speed rules, which need no length, bits 4-5 pick what the maps hold beyond the arrows' hull instead
// (classic, extend, still, classic). The fourth byte, when not 0, gives another map size: its low and high
// four bits each 1 to 61 pixels, in steps of 4. The rest is read as a flow field file. The method must give a
// map of that size and depth or a failure with a message; the sanitizers catch everything else. One method
// per input keeps the linear one, which starts qdelaunay and renders with OpenGL, from slowing every run.
// Runs under a display (xvfb-run), with qdelaunay on PATH.

#include <QGuiApplication>
#include <QBuffer>

#include <cstdint>
#include <cstdlib>

#include "flowmap/FlowmapImage.h"
#include "flowmap/FlowmapMethods.h"
#include "flowmap/OffscreenRasteriser.h"
#include "io/FlowFieldFile.h"

namespace {

// The application and the rasteriser live until the process ends and are never destroyed: destroying them
// unloads Mesa, whose remaining allocations would then show as leaks of an unknown module.
tarn::OffscreenRasteriser *rasteriser = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QGuiApplication *const application = new QGuiApplication(*argc, *argv);
    Q_UNUSED(application)
    rasteriser = new tarn::OffscreenRasteriser;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr std::size_t settingBytes = 4;
    if (size < settingBytes)
        return 0;
    const QSize backgroundSize((data[0] & 63) + 1, (data[1] & 63) + 1);
    tarn::FlowmapOptions options;
    options.yUp = (data[1] & 64) != 0;
    options.tile = (data[1] & 128) != 0;
    const tarn::FlowmapDepth depths[] = {tarn::FlowmapDepth::Bits8, tarn::FlowmapDepth::Bits16,
                                         tarn::FlowmapDepth::Half, tarn::FlowmapDepth::Float};
    options.depth = depths[data[2] & 3];
    const tarn::SpeedRule speeds[] = {tarn::SpeedRule::Unit, tarn::SpeedRule::FromLongest,
                                      tarn::SpeedRule::FromLength, tarn::SpeedRule::Unit};
    options.speed = speeds[(data[2] >> 2) & 3];
    options.speedLength = 4.0 * ((data[2] >> 4) + 1);
    if (options.speed != tarn::SpeedRule::FromLength) {
        const tarn::OutsideRule outsides[] = {tarn::OutsideRule::Classic, tarn::OutsideRule::Extend,
                                              tarn::OutsideRule::Still, tarn::OutsideRule::Classic};
        options.outside = outsides[(data[2] >> 4) & 3];
    }
    if (data[3] != 0)
        options.outputSize = QSize((data[3] & 15) * 4 + 1, (data[3] >> 4) * 4 + 1);
    const QSize mapSize = options.outputSize.isEmpty() ? backgroundSize : options.outputSize;

    QByteArray bytes(reinterpret_cast<const char *>(data + settingBytes), qsizetype(size - settingBytes));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const tarn::Result<tarn::FlowFieldContent> content = tarn::readFlowField(buffer);
    if (!content.ok())
        std::abort(); // a small buffer always reads

    const tarn::FlowmapMethod methods[] = {tarn::FlowmapMethod::Natural, tarn::FlowmapMethod::Linear,
                                           tarn::FlowmapMethod::Cubic, tarn::FlowmapMethod::Sibson};
    const tarn::Result<QImage> result = tarn::computeFlowmap(methods[data[0] >> 6], content.value().arrows,
                                                             backgroundSize, rasteriser, nullptr, options);
    const bool sound = result.ok() ? result.value().size() == mapSize &&
                                         result.value().format() == tarn::flowmapImageFormat(options.depth)
                                   : !result.failure().text.isEmpty();
    if (!sound)
        std::abort();
    return 0;
}
