#pragma once

#include "akima/Derivatives.h"
#include "akima/GridLocator.h"
#include "akima/Patches.h"
#include "akima/Triangulation.h"

#include <cstdint>
#include <optional>
#include <vector>

// A smooth surface through scattered data points with the accuracy of a cubic polynomial (Akima's method):
// a Delaunay triangulation trimmed of thin border triangles, derivatives estimated at every data point, a
// quintic patch per triangle, and outside the data area pieces that continue the surface from its border.
namespace tarn::akima {

struct FitOptions
{
    // Brings the data into the unit square (the same shift and scale in x and y) before fitting. The local
    // polynomials are fitted in the coordinates they get, and at pixel scale most of them would fail the
    // condition test and lose the cubic accuracy. Off only for tests against values in raw coordinates.
    bool normalizeCoordinates = true;
    double conditionFactor = kConditionFactor;
};

enum class FitError
{
    TooFewPoints,         // fewer than ten data points
    TooFewDistinctPoints, // fewer than ten different positions once coincident points are merged
    AllOnOneLine,         // all positions on one line, or a set Qhull cannot triangulate
    PositionNotFinite,    // a coordinate that is infinite or not a number
};

class AkimaSurface
{
public:
    static constexpr int kMinimumPoints = 10;

    // Fits the surface through the count points (xs[k], ys[k]) with values zs[k]. Of several points at one
    // position the earliest counts.
    static AkimaSurface fit(const double *xs, const double *ys, const double *zs, int count,
                            const FitOptions &options = {});
    // Fits one surface per set of values over the same points, sharing everything that depends on the
    // positions alone: the triangulation, the neighbours and where grid points lie. Each component is the
    // very surface that fit() gives for its values.
    static AkimaSurface fit(const double *xs, const double *ys, const std::vector<const double *> &valueSets,
                            int count, const FitOptions &options = {});

    bool isValid() const { return !error_; }
    std::optional<FitError> error() const { return error_; }
    int componentCount() const { return int(components_.size()); }

    // The grid columns xs, made ready for evaluating rows; refers to this surface, which must outlive it.
    GridRowLocator columnLocator(const std::vector<double> &xs) const;
    // Every component along the grid row y: outs[component][column]. locationScratch needs one word per
    // column. Threads may evaluate different rows at once, each with scratch and outputs of its own.
    void evaluateRow(const GridRowLocator &columns, double y, std::int32_t *locationScratch,
                     double *const *outs) const;

    // A surface of one component on the grid of xs by ys, x fastest: out[row * xs.size() + column].
    // locationScratch needs one word per grid point.
    void evaluateGrid(const std::vector<double> &xs, const std::vector<double> &ys, double *out,
                      std::int32_t *locationScratch) const;
    double valueAt(double x, double y, int component = 0) const;
    // Every component at (x, y), located once: out[component].
    void valuesAt(double x, double y, double *out) const;

    // Inspection for tests and diagnostics; indices are those of the input points.
    PointDerivatives derivativesAt(int inputIndex, int component = 0) const; // in the fitting coordinates
    FitLevel fitLevelAt(int inputIndex) const;
    int triangleCount() const { return int(triangulation_.triangles.size()); }
    int borderLength() const { return int(triangulation_.border.size()); }
    // Triangles and border over the distinct points, which keep the input order.
    const Triangulation &triangulation() const { return triangulation_; }

private:
    enum class PieceKind
    {
        Triangle,
        Wedge,
        Overlap,
        Strip
    };
    struct Piece
    {
        PieceKind kind;
        int index; // triangle, border vertex or border segment
    };

    // What differs between the surfaces over the same points.
    struct Component
    {
        std::vector<double> values; // per distinct point
        DerivativeEstimate estimate;
        std::vector<TrianglePatch> trianglePatches;
        std::vector<StripPatch> stripPatches;   // per border segment, from border vertex k to k + 1
        std::vector<VertexPatch> vertexPatches; // per border vertex
    };

    PlanePoint toFitting(double x, double y) const;
    void takeDistinctPoints(const double *xs, const double *ys, int count);
    void buildRegions();
    void buildPatches(Component &component) const;
    Piece pieceAt(std::int32_t code, PlanePoint p) const;
    double valueOf(const Component &component, Piece piece, PlanePoint p) const;
    Piece nearestBorderPiece(PlanePoint p) const;
    Piece pieceHolding(PlanePoint p) const;

    std::optional<FitError> error_;
    double shiftX_ = 0.0, shiftY_ = 0.0, scale_ = 1.0;
    std::vector<int> distinctOfInput_; // input index -> distinct point index
    std::vector<int> inputOfDistinct_; // distinct point index -> the earliest input index at its position
    std::vector<PlanePoint> points_;   // distinct points, in fitting coordinates
    Triangulation triangulation_;

    std::vector<ConvexRegion> regions_; // in the order the pieces claim grid points
    std::vector<Piece> pieces_;         // parallel to regions_
    std::vector<Component> components_;
};

} // namespace tarn::akima
