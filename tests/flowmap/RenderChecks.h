#pragma once

#include "flowmap/FlowSample.h"

#include <QImage>
#include <QString>

#include <optional>

// What the flow map rendering tests share: arrows placed by their midpoints, and image comparisons that name
// the first pixel that differs.
namespace tarn::testing {

inline FlowArrow arrowAt(QPointF midpoint, QPointF direction)
{
    return FlowArrow{midpoint - direction / 2, midpoint + direction / 2};
}

constexpr QRgb opaqueBlack = qRgba(0, 0, 0, 255);

inline QString describeColour(QRgb colour)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(qRed(colour))
        .arg(qGreen(colour))
        .arg(qBlue(colour))
        .arg(qAlpha(colour));
}

inline QString describePixel(const QImage &image, int column, int row)
{
    return QStringLiteral("pixel (%1, %2) is %3")
        .arg(column)
        .arg(row)
        .arg(describeColour(image.pixel(column, row)));
}

// expectedAt(column, row) gives the colour the pixel must have, or nothing where any colour will do. The
// result is empty when every pixel is as expected.
template <typename Expected> QString firstDifference(const QImage &image, Expected expectedAt)
{
    for (int row = 0; row < image.height(); ++row) {
        for (int column = 0; column < image.width(); ++column) {
            const std::optional<QRgb> expected = expectedAt(column, row);
            if (expected && image.pixel(column, row) != *expected)
                return describePixel(image, column, row) + QStringLiteral(", expected ") +
                       describeColour(*expected);
        }
    }
    return QString();
}

} // namespace tarn::testing
