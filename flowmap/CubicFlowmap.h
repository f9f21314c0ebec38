#pragma once

#include "flowmap/FlowSample.h"
#include "flowmap/FlowmapOptions.h"
#include "flowmap/FlowmapProgress.h"
#include "flowmap/FlowmapImage.h"
#include "flowmap/Result.h"

#include <QSize>
#include <QVector>

// The flow map of the "Cubic Interpolation" export: two smooth surfaces through the samples, one for the x
// and one for the y components of their directions, fitted together by our Akima library (the one behind
// sdsf3p_) and evaluated and encoded row by row on all processors. Pixel (c, r) takes the value at the scene
// point (c, r).
namespace tarn {

// The fit needs this many samples at least.
constexpr int kCubicMinimumSamples = 10;

// Callers build the samples with makeSamples(arrows, DirectionRule::NormalizeOnly): an arrow shorter than one
// pixel counts with its full unit direction, a zero-length arrow with (0, 0).
//
// Fails with fewer than ten samples, or when their positions cannot carry a surface (fewer than ten
// different positions, or all on one line). An empty size gives a null image.
// It reports its progress to, and stops when asked by, the progress object if one is given. The map is
// stored at the given depth (see flowmapImageFormat()). Beyond the convex hull of the samples the map is as
// the outside rule says; with any rule but the classic one, directions longer than 1 are shortened to 1
// instead of clipped per component. A tiled map fits the samples repeated in the tiles around the map and
// wraps around its edges.
Result<QImage> cubicFlowmap(const QVector<FlowSample> &samples, QSize size,
                           FlowmapProgress *progress = nullptr, FlowmapDepth depth = FlowmapDepth::Bits8,
                           OutsideRule outside = OutsideRule::Classic, bool tile = false);

// A fitted component as it enters the encoding: below -1 it is -1; not below 1, or not a number, it is 1.
double clampCubicComponent(double value);

} // namespace tarn
