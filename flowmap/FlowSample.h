#pragma once

#include "flowmap/Encoding.h"

#include <QPointF>
#include <QRgb>
#include <QVector2D>
#include <QVector>

// The data every interpolator shares: an arrow as the user placed it, the sample taken from it, and the one
// mapping from a direction component to a colour byte.
namespace tarn {

// One arrow in scene coordinates, which are background-image pixels (x right, y down).
struct FlowArrow
{
    QPointF start;
    QPointF end;

    QPointF midpoint() const { return QPointF((start.x() + end.x()) * 0.5, (start.y() + end.y()) * 0.5); }
    QPointF direction() const { return QPointF(end.x() - start.x(), end.y() - start.y()); }
};

// How an interpolator prepares an arrow's direction before use.
enum class DirectionRule
{
    ZeroBelowUnitLength, // natural neighbour: arrows shorter than 1 pixel count as (0, 0), then normalise
    NormalizeOnly,       // linear and cubic: normalise only, so a short arrow still counts fully
};

struct FlowSample
{
    QPointF position;    // the arrow's midpoint
    QVector2D direction; // the prepared direction, single precision
};

FlowSample makeSample(const FlowArrow &arrow, DirectionRule rule);
QVector<FlowSample> makeSamples(const QVector<FlowArrow> &arrows, DirectionRule rule);

// The opaque flow map pixel of a direction: red from x, green from y, blue 0.
inline QRgb encodePixel(double x, double y)
{
    return qRgba(encodeComponent(x), encodeComponent(y), 0, 255);
}

} // namespace tarn
