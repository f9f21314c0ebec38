#pragma once

#include <QImage>
#include <QString>

#include "flowmap/FlowmapOptions.h"

#include <utility>

namespace tarn {

// The image format of a map at each depth:
// - Bits8: Format_ARGB32, the levels floor((v + 1) / 2 * 255) in red and green, blue 0, alpha 255;
// - Bits16: Format_RGBA64, the levels floor((v + 1) / 2 * 65535), blue 0, alpha 65535;
// - Half: Format_RGBA16FPx4 and Float: Format_RGBA32FPx4, (v + 1) / 2 unquantised, blue 0, alpha 1.
inline QImage::Format flowmapImageFormat(FlowmapDepth depth)
{
    switch (depth) {
    case FlowmapDepth::Bits8:
        break;
    case FlowmapDepth::Bits16:
        return QImage::Format_RGBA64;
    case FlowmapDepth::Half:
        return QImage::Format_RGBA16FPx4;
    case FlowmapDepth::Float:
        return QImage::Format_RGBA32FPx4;
    }
    return QImage::Format_ARGB32;
}

// What a flow map generator gives back: the map, or the reason there is none, worded for the user. The
// generators never show anything themselves: the window puts the reason in a warning box, the baker prints
// it.
struct FlowmapResult
{
    QImage image;
    QString errorTitle; // empty on success
    QString errorText;
    bool wasCancelled = false; // stopped on request: no map and nothing to report

    bool ok() const { return errorTitle.isEmpty() && !wasCancelled; }

    static FlowmapResult success(QImage image) { return FlowmapResult{std::move(image), {}, {}, false}; }
    static FlowmapResult failure(QString title, QString text)
    {
        return FlowmapResult{QImage(), std::move(title), std::move(text), false};
    }
    static FlowmapResult cancelled() { return FlowmapResult{QImage(), {}, {}, true}; }
};

} // namespace tarn
