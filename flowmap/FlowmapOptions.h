#pragma once

#include <QSize>
#include <QStringList>

namespace tarn {

// How a map's components are stored: integer levels at 8 or 16 bits, or unquantised (v + 1) / 2 as half or
// single floats.
enum class FlowmapDepth
{
    Bits8,
    Bits16,
    Half,
    Float
};

// How long a sample's direction is.
enum class SpeedRule
{
    Unit,        // every arrow has speed 1
    FromLongest, // the longest arrow has speed 1, the others in proportion to their length
    FromLength,  // an arrow of speedLength pixels has speed 1; longer arrows clamp to 1
};

// What the linear and cubic maps hold beyond the convex hull of the arrows' midpoints, which their
// triangles cover. The natural-neighbour maps cover every pixel by themselves and ignore it.
enum class OutsideRule
{
    Classic, // as the methods always made it: linear leaves black, cubic extrapolates its patches
    Extend,  // continued from the hull: bounded and continuous, directions no longer than 1
    Still,   // no flow, the neutral value
};

// The rules' names, in the order of OutsideRule: tarn-bake's --outside and the editor's remembered choice.
inline const QStringList &outsideRuleNames()
{
    static const QStringList names{QStringLiteral("classic"), QStringLiteral("extend"),
                                   QStringLiteral("still")};
    return names;
}

// The choices an export makes beyond the method: the defaults give today's maps, byte for byte.
struct FlowmapOptions
{
    bool yUp = false;   // green grows up the image: the map stores -y
    QSize outputSize;   // the map's size; empty means the background's own size
    FlowmapDepth depth = FlowmapDepth::Bits8;
    bool tile = false;  // the map wraps around its edges, as a tiling texture does
    SpeedRule speed = SpeedRule::Unit;
    double speedLength = 0; // pixels, with SpeedRule::FromLength
    OutsideRule outside = OutsideRule::Classic;
};

} // namespace tarn
