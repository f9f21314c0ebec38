#pragma once

#include "flowmap/Encoding.h"
#include "flowmap/FlowSample.h"
#include "flowmap/FlowmapOptions.h"

#include <QImage>
#include <QRgba64>
#include <QRgbaFloat16>
#include <QRgbaFloat32>

#include <cstddef>

namespace tarn {

// A pixel's two direction components as they enter the encoding.
struct FlowPixel
{
    double x = 0;
    double y = 0;
};

// Opaque black, the colour of a pixel no sample reaches: -1 is stored as level 0, or as 0.0, at every depth.
constexpr FlowPixel kBlackFlowPixel{-1.0, -1.0};

// The pixels of a map from one pixel on, in row-major order, stored at the map's depth: red from x, green
// from y, blue 0, alpha full. Integer depths hold floor((v + 1) / 2 * (2^bits - 1)), computed exactly; float
// depths hold (v + 1) / 2 as the nearest half or single float. The natural-neighbour and cubic maps write
// through it, so both store a direction alike. The map is an image of flowmapImageFormat(depth), whose rows
// follow each other without padding (every such pixel is a whole number of 32-bit words).
class FlowmapPixelRun
{
public:
    FlowmapPixelRun(QImage &image, FlowmapDepth depth)
        : m_bits(image.bits()), m_depth(depth), m_pixelBytes(image.depth() / 8)
    {
    }

    FlowmapPixelRun operator+(std::ptrdiff_t pixels) const
    {
        FlowmapPixelRun later = *this;
        later.m_bits += pixels * m_pixelBytes;
        return later;
    }

    void store(std::ptrdiff_t index, FlowPixel pixel) const
    {
        switch (m_depth) {
        case FlowmapDepth::Bits8:
            reinterpret_cast<QRgb *>(m_bits)[index] = encodePixel(pixel.x, pixel.y);
            return;
        case FlowmapDepth::Bits16:
            reinterpret_cast<QRgba64 *>(m_bits)[index] =
                QRgba64::fromRgba64(encodeComponent16(pixel.x), encodeComponent16(pixel.y), 0, 65535);
            return;
        case FlowmapDepth::Half:
            reinterpret_cast<QRgbaFloat16 *>(m_bits)[index] = {qfloat16(float(unitLevel(pixel.x))),
                                                               qfloat16(float(unitLevel(pixel.y))),
                                                               qfloat16(0.0f), qfloat16(1.0f)};
            return;
        case FlowmapDepth::Float:
            reinterpret_cast<QRgbaFloat32 *>(m_bits)[index] = {float(unitLevel(pixel.x)),
                                                               float(unitLevel(pixel.y)), 0.0f, 1.0f};
            return;
        }
    }

    // (v + 1) / 2, the value a float map stores for the component v.
    static double unitLevel(double v) { return (v + 1.0) / 2.0; }

private:
    uchar *m_bits;
    FlowmapDepth m_depth;
    std::ptrdiff_t m_pixelBytes;
};

} // namespace tarn
