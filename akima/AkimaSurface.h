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

    bool isValid() const { return !error_; }
    std::optional<FitError> error() const { return error_; }

    // The surface on the grid of xs by ys, x fastest: out[row * xs.size() + column]. locationScratch needs
    // one word per grid point.
    void evaluateGrid(const std::vector<double> &xs, const std::vector<double> &ys, double *out,
                      std::int32_t *locationScratch) const;
    double valueAt(double x, double y) const;

    // Inspection for tests and diagnostics; indices are those of the input points.
    PointDerivatives derivativesAt(int inputIndex) const; // in the fitting coordinates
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

    PlanePoint toFitting(double x, double y) const;
    void takeDistinctPoints(const double *xs, const double *ys, const double *zs, int count);
    void buildPieces();
    double pieceValue(std::int32_t code, PlanePoint p) const;
    double valueOf(Piece piece, PlanePoint p) const;
    Piece nearestBorderPiece(PlanePoint p) const;

    std::optional<FitError> error_;
    double shiftX_ = 0.0, shiftY_ = 0.0, scale_ = 1.0;
    std::vector<int> distinctOfInput_; // input index -> distinct point index
    std::vector<PlanePoint> points_;   // distinct points, in fitting coordinates
    std::vector<double> values_;
    DerivativeEstimate estimate_;
    Triangulation triangulation_;

    std::vector<ConvexRegion> regions_; // in the order the pieces claim grid points
    std::vector<Piece> pieces_;         // parallel to regions_
    std::vector<TrianglePatch> trianglePatches_;
    std::vector<StripPatch> stripPatches_;   // per border segment, from border vertex k to k + 1
    std::vector<VertexPatch> vertexPatches_; // per border vertex
};

} // namespace tarn::akima
