// Feeds arbitrary arrow files to the flow map methods. The first byte's top two bits pick the method
// (0 natural, 1 linear, 2 cubic, 3 smooth natural neighbour), its low six bits the map's width and the second byte's the height
// (1 to 64 pixels each); the rest is read as a flow field file. The method must give a map of that size or a
// failure with a message; the sanitizers catch everything else. One method per input keeps the linear one,
// which starts qdelaunay and renders with OpenGL, from slowing every run. Runs under a display (xvfb-run),
// with qdelaunay on PATH.

#include <QGuiApplication>
#include <QBuffer>

#include <cstdint>
#include <cstdlib>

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
    if (size < 2)
        return 0;
    const QSize mapSize((data[0] & 63) + 1, (data[1] & 63) + 1);
    QByteArray bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    tarn::FlowFieldReadResult content;
    QString error;
    if (!tarn::readFlowField(buffer, content, error))
        std::abort(); // a small buffer always reads

    const tarn::FlowmapMethod methods[] = {tarn::FlowmapMethod::Natural, tarn::FlowmapMethod::Linear,
                                           tarn::FlowmapMethod::Cubic, tarn::FlowmapMethod::Sibson};
    const tarn::Result<QImage> result =
        tarn::computeFlowmap(methods[data[0] >> 6], content.arrows, mapSize, rasteriser);
    const bool sound = result.ok() ? result.value().size() == mapSize : !result.failure().text.isEmpty();
    if (!sound)
        std::abort();
    return 0;
}
