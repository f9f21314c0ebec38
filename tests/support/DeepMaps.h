#pragma once

#include "flowmap/FlowSample.h"

#include <QImage>
#include <QRgba64>
#include <QRgbaFloat16>
#include <QRgbaFloat32>
#include <QVector>

#include <array>
#include <cmath>

// Arrows of length 2 in assorted directions, spread over a map of at least 40 x 30 pixels.
inline QVector<tarn::FlowArrow> assortedArrows(int count)
{
    QVector<tarn::FlowArrow> arrows;
    for (int k = 0; k < count; ++k) {
        const QPointF midpoint(3 + (k * 7) % 34, 2 + (k * 11) % 26);
        const QPointF half(std::cos(0.7 * k), std::sin(0.7 * k));
        arrows.append(tarn::FlowArrow{midpoint - half, midpoint + half});
    }
    return arrows;
}

// A map pixel's red, green, blue and alpha as the image stores them, whatever its depth: levels for 8- and
// 16-bit maps, values for half and float ones.
inline std::array<double, 4> mapChannels(const QImage &image, int x, int y)
{
    switch (image.format()) {
    case QImage::Format_RGBA64: {
        const QRgba64 p = reinterpret_cast<const QRgba64 *>(image.constScanLine(y))[x];
        return {double(p.red()), double(p.green()), double(p.blue()), double(p.alpha())};
    }
    case QImage::Format_RGBA16FPx4: {
        const QRgbaFloat16 p = reinterpret_cast<const QRgbaFloat16 *>(image.constScanLine(y))[x];
        return {double(p.red()), double(p.green()), double(p.blue()), double(p.alpha())};
    }
    case QImage::Format_RGBA32FPx4: {
        const QRgbaFloat32 p = reinterpret_cast<const QRgbaFloat32 *>(image.constScanLine(y))[x];
        return {double(p.red()), double(p.green()), double(p.blue()), double(p.alpha())};
    }
    default: {
        const QRgb p = image.pixel(x, y);
        return {double(qRed(p)), double(qGreen(p)), double(qBlue(p)), double(qAlpha(p))};
    }
    }
}
