#pragma once

#include "flowmap/Encoding.h"

#include <QPointF>
#include <QRgb>
#include <QSize>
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

// The arrows at the same places of an image of another size: every coordinate times the ratio of the sides.
QVector<FlowArrow> scaledArrows(QVector<FlowArrow> arrows, QSize from, QSize to);

// How an interpolator prepares an arrow's direction before use.
enum class DirectionRule
{
    ZeroBelowUnitLength, // natural neighbour: arrows shorter than 1 pixel count as (0, 0), then normalise
    NormalizeOnly,       // linear and cubic: normalise only, so a short arrow still counts fully
};

// How long a prepared direction is made. By default every direction has unit length (or is zero); with a
// reference length, an arrow keeps its length as speed: its length over the reference, at most 1. Lengths are
// measured in the frame the arrows were drawn in, which differs from the map's when the map has another size
// than the background: the two factors turn the map's pixels back into the drawn ones.
struct SpeedScale
{
    double referenceLength = 0; // drawn pixels that make speed 1; 0 keeps unit directions
    double drawnPerMapX = 1;
    double drawnPerMapY = 1;
};

struct FlowSample
{
    QPointF position;    // the arrow's midpoint
    QVector2D direction; // the prepared direction, single precision
};

FlowSample makeSample(const FlowArrow &arrow, DirectionRule rule, const SpeedScale &speed = {});
QVector<FlowSample> makeSamples(const QVector<FlowArrow> &arrows, DirectionRule rule,
                                const SpeedScale &speed = {});

// The arrow's length as drawn, for an arrow given in the map's frame.
double drawnLength(const FlowArrow &arrow, const SpeedScale &speed);

// The opaque flow map pixel of a direction: red from x, green from y, blue 0.
inline QRgb encodePixel(double x, double y)
{
    return qRgba(encodeComponent(x), encodeComponent(y), 0, 255);
}

} // namespace tarn
