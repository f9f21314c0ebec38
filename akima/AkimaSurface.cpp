/*
 * Fits one or more sets of values over shared scattered positions and evaluates them anywhere in
 * the plane. fit() checks the positions, optionally shifts and scales them, and merges coincident
 * points. It then triangulates, trims thin border triangles, and builds the convex regions and
 * their pieces once, because these depend on the positions alone. For each value set it estimates
 * derivatives and builds patches. Evaluation maps a point into fitting coordinates and takes the
 * first region holding it, or the nearest border piece when none does. It then evaluates that
 * piece's patch. regions_ and pieces_ stay parallel, so their order decides which piece claims a
 * shared point.
 */
#include "akima/AkimaSurface.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>

namespace tarn::akima {

namespace {

// With from (0,0) and to (1,0) the normal is (0,1), so the half-plane is the upper side, left of
// the direction of travel; rightOf uses the opposite normal, so points on the line belong to both.
HalfPlane leftOf(PlanePoint from, PlanePoint to)
{
    return HalfPlane{from, PlanePoint{-(to.y - from.y), to.x - from.x}};
}

HalfPlane rightOf(PlanePoint from, PlanePoint to)
{
    return HalfPlane{from, PlanePoint{to.y - from.y, -(to.x - from.x)}};
}

// The points p with (towards - origin) . (p - origin) >= 0.
HalfPlane aheadOf(PlanePoint origin, PlanePoint towards)
{
    return HalfPlane{origin, PlanePoint{towards.x - origin.x, towards.y - origin.y}};
}

// The points p with (awayFrom - origin) . (p - origin) <= 0.
HalfPlane behind(PlanePoint origin, PlanePoint awayFrom)
{
    return HalfPlane{origin, PlanePoint{origin.x - awayFrom.x, origin.y - awayFrom.y}};
}

// Squared distance; every caller only compares distances, so no square root is taken.
double distance2(PlanePoint a, PlanePoint b)
{
    return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
}

// Exactly on one line: every point is collinear with the first point and the one farthest from it.
bool allOnOneLine(const std::vector<PlanePoint> &points)
{
    // Starts at index 1 and so needs at least two points; fit() only calls this with ten or more.
    // Using the farthest point as the second point of the line keeps the test away from two nearly
    // coincident points.
    std::size_t farthest = 1;
    for (std::size_t k = 2; k < points.size(); ++k)
        if (distance2(points[k], points[0]) > distance2(points[farthest], points[0]))
            farthest = k;
    // The test is for exact zero, so nearly collinear sets go on to the triangulation, and a
    // failure there is reported the same way.
    return std::all_of(points.begin(), points.end(),
                       [&](PlanePoint p) { return orientation(points[0], points[farthest], p) == 0.0; });
}

} // namespace

AkimaSurface AkimaSurface::fit(const double *xs, const double *ys, const double *zs, int count,
                               const FitOptions &options)
{
    // Forwards to the multi-component fit with one value set, so the result has exactly component
    // 0.
    return fit(xs, ys, std::vector<const double *>{zs}, count, options);
}

AkimaSurface AkimaSurface::fit(const double *xs, const double *ys,
                               const std::vector<const double *> &valueSets, int count,
                               const FitOptions &options)
{
    AkimaSurface surface;
    // Every early return leaves the surface with no components and error_ set, so isValid() is
    // false.
    if (count < kMinimumPoints) {
        surface.error_ = FitError::TooFewPoints;
        return surface;
    }
    for (int k = 0; k < count; ++k)
        if (!std::isfinite(xs[k]) || !std::isfinite(ys[k])) {
            surface.error_ = FitError::PositionNotFinite;
            return surface;
        }

    // Both axes use one scale, the larger extent, which keeps the aspect ratio: x in [100, 300]
    // and y in [50, 150] give shift (100, 50) and scale 200, so the points fill [0, 1] by [0,
    // 0.5]. A zero range (all positions equal) or an overflowing one falls back to a scale of 1.
    if (options.normalizeCoordinates) {
        const auto [minX, maxX] = std::minmax_element(xs, xs + count);
        const auto [minY, maxY] = std::minmax_element(ys, ys + count);
        surface.shiftX_ = *minX;
        surface.shiftY_ = *minY;
        const double range = std::max(*maxX - *minX, *maxY - *minY);
        surface.scale_ = range > 0.0 && std::isfinite(range) ? range : 1.0;
    }

    // Must come after the shift and scale are set, since the merging compares fitting coordinates.
    surface.takeDistinctPoints(xs, ys, count);
    if (int(surface.points_.size()) < kMinimumPoints) {
        surface.error_ = FitError::TooFewDistinctPoints;
        return surface;
    }
    std::optional<Triangulation> triangulation;
    if (!allOnOneLine(surface.points_))
        triangulation = delaunayTriangulation(surface.points_);
    if (!triangulation) {
        surface.error_ = FitError::AllOnOneLine;
        return surface;
    }
    surface.triangulation_ = std::move(*triangulation);
    // Trimming happens before buildRegions and buildPatches, which both read the trimmed triangles
    // and border.
    removeThinBorderTriangles(surface.triangulation_, surface.points_);

    surface.buildRegions();
    // Neighbours depend only on positions, so one list serves every component.
    const std::vector<NeighbourList> neighbours = nearestNeighbours(surface.points_);
    for (const double *zs : valueSets) {
        Component component;
        // Each distinct point takes the value of the earliest input at its position; values of
        // later duplicates are ignored.
        for (int input : surface.inputOfDistinct_)
            component.values.push_back(zs[input]);
        component.estimate =
            estimateDerivatives(surface.points_, neighbours, component.values, options.conditionFactor);
        surface.buildPatches(component);
        surface.components_.push_back(std::move(component));
    }
    return surface;
}

// Of several points at one position the earliest stands for all of them; the kept points stay in input order.
void AkimaSurface::takeDistinctPoints(const double *xs, const double *ys, int count)
{
    // Points count as coincident when their fitting coordinates are equal, after the shift and
    // scale.
    std::vector<PlanePoint> fitting(count);
    for (int k = 0; k < count; ++k)
        fitting[k] = toFitting(xs[k], ys[k]);
    const auto samePosition = [&](int a, int b) {
        return fitting[a].x == fitting[b].x && fitting[a].y == fitting[b].y;
    };

    std::vector<int> byPosition(count);
    std::iota(byPosition.begin(), byPosition.end(), 0);
    // The stable sort keeps equal positions in input order, so the first of each run is its
    // earliest input.
    std::stable_sort(byPosition.begin(), byPosition.end(), [&](int a, int b) {
        return fitting[a].x < fitting[b].x || (fitting[a].x == fitting[b].x && fitting[a].y < fitting[b].y);
    });
    std::vector<int> earliest(count);
    // For example, inputs 0:(1,1), 1:(0,0) and 2:(1,1) sort to 1, 0, 2 and give earliest = {0, 1,
    // 0}.
    for (int k = 0; k < count; ++k) {
        const int point = byPosition[k];
        earliest[point] =
            k > 0 && samePosition(point, byPosition[k - 1]) ? earliest[byPosition[k - 1]] : point;
    }

    distinctOfInput_.resize(count);
    // Since earliest[k] <= k, the earlier point's distinct index is already set. In the example,
    // input 0 becomes distinct 0, input 1 becomes distinct 1, and input 2 maps to 0.
    for (int k = 0; k < count; ++k) {
        if (earliest[k] != k) {
            distinctOfInput_[k] = distinctOfInput_[earliest[k]];
            continue;
        }
        distinctOfInput_[k] = int(points_.size());
        points_.push_back(fitting[k]);
        inputOfDistinct_.push_back(k);
    }
}

PlanePoint AkimaSurface::toFitting(double x, double y) const
{
    return PlanePoint{(x - shiftX_) / scale_, (y - shiftY_) / scale_};
}

void AkimaSurface::buildPatches(Component &component) const
{
    auto vertex = [&](int point) {
        return VertexData{points_[point], component.values[point], component.estimate.derivatives[point]};
    };
    // Patch indices match pieces_: triangle t, border vertex k, and border segment k from vertex k
    // to vertex k + 1. The last segment wraps to vertex 0.
    for (const auto &v : triangulation_.triangles)
        component.trianglePatches.emplace_back(
            std::array<VertexData, 3>{vertex(v[0]), vertex(v[1]), vertex(v[2])});
    const std::vector<int> &border = triangulation_.border;
    const int m = int(border.size());
    for (int k = 0; k < m; ++k) {
        component.vertexPatches.emplace_back(vertex(border[k]));
        component.stripPatches.emplace_back(vertex(border[k]), vertex(border[(k + 1) % m]));
    }
}

void AkimaSurface::buildRegions()
{
    for (int t = 0; t < int(triangulation_.triangles.size()); ++t) {
        const auto &v = triangulation_.triangles[t];
        const PlanePoint a = points_[v[0]], b = points_[v[1]], c = points_[v[2]];
        // Left of (or on) every edge of the counter-clockwise triangle.
        regions_.push_back(ConvexRegion{{leftOf(a, b), leftOf(b, c), leftOf(c, a)},
                                        true,
                                        std::min({a.y, b.y, c.y}),
                                        std::max({a.y, b.y, c.y})});
        pieces_.push_back({PieceKind::Triangle, t});
    }

    const std::vector<int> &border = triangulation_.border;
    const int m = int(border.size());
    // Outside the data area the vertex pieces come first, then the strips.
    for (int k = 0; k < m; ++k) {
        // p, v and q are the previous, current and next border vertices, with indices wrapping
        // around the closed border.
        const PlanePoint p = points_[border[(k + m - 1) % m]];
        const PlanePoint v = points_[border[k]];
        const PlanePoint q = points_[border[(k + 1) % m]];
        // The sign gives the side of the chord p to q on which v lies. An exact zero adds both a
        // wedge and an overlap; the wedge comes first and claims the points both hold.
        const double turn = orientation(p, q, v);
        if (turn <= 0.0) { // convex: the wedge between the two strips
            // Outside the chord, and on the far side of the perpendiculars through v to both
            // border segments.
            regions_.push_back(ConvexRegion{{rightOf(p, q), behind(v, p), behind(v, q)}});
            pieces_.push_back({PieceKind::Wedge, k});
        }
        if (turn >= 0.0) { // reflex: where the two strips overlap
            regions_.push_back(ConvexRegion{{rightOf(p, q), aheadOf(v, p), aheadOf(v, q)}});
            pieces_.push_back({PieceKind::Overlap, k});
        }
    }
    for (int k = 0; k < m; ++k) {
        const PlanePoint a = points_[border[k]];
        const PlanePoint b = points_[border[(k + 1) % m]];
        // Outside the segment a to b, and between the perpendiculars to it through a and b.
        regions_.push_back(ConvexRegion{{rightOf(a, b), aheadOf(a, b), aheadOf(b, a)}});
        pieces_.push_back({PieceKind::Strip, k});
    }
}

AkimaSurface::Piece AkimaSurface::pieceAt(std::int32_t code, PlanePoint p) const
{
    // kUnlocated means no region holds p; any other code indexes pieces_ directly.
    return code == kUnlocated ? nearestBorderPiece(p) : pieces_[std::size_t(code)];
}

double AkimaSurface::valueOf(const Component &component, Piece piece, PlanePoint p) const
{
    switch (piece.kind) {
    case PieceKind::Triangle:
        return component.trianglePatches[piece.index].value(p);
    case PieceKind::Wedge:
        return component.vertexPatches[piece.index].value(p);
    case PieceKind::Strip:
        return component.stripPatches[piece.index].value(p);
    case PieceKind::Overlap:
        break;
    }
    // Blend the strips before and after the reflex vertex; each weight vanishes on the ray that bounds the
    // other strip, so the blend meets both strips continuously.
    const std::vector<int> &border = triangulation_.border;
    const int m = int(border.size());
    const int k = piece.index;
    const PlanePoint before = points_[border[(k + m - 1) % m]];
    const PlanePoint v = points_[border[k]];
    const PlanePoint after = points_[border[(k + 1) % m]];
    const double wBefore = std::pow(dotFrom(v, after, p), 2);
    const double wAfter = std::pow(dotFrom(v, before, p), 2);
    // Written with a negation so that a NaN weight sum also falls back to the value at the reflex
    // vertex.
    if (!(wBefore + wAfter > 0.0))
        return component.values[border[k]];
    const double zBefore = component.stripPatches[(k + m - 1) % m].value(p);
    const double zAfter = component.stripPatches[k].value(p);
    return (wBefore * zBefore + wAfter * zAfter) / (wBefore + wAfter);
}

// The vertex pieces only claim points on the far side of the chord between the vertex's neighbours, so beside
// a spike of the border some points outside fall to no piece. They take the piece of the nearest border
// feature: the strip of a segment when the nearest border point lies inside it, else the wedge or overlap of
// the vertex. Around a convex border this is the very partition the pieces make.
AkimaSurface::Piece AkimaSurface::nearestBorderPiece(PlanePoint p) const
{
    const std::vector<int> &border = triangulation_.border;
    const int m = int(border.size());
    Piece nearest{PieceKind::Strip, 0};
    double best = INFINITY;
    for (int k = 0; k < m; ++k) {
        const PlanePoint a = points_[border[k]];
        const PlanePoint b = points_[border[(k + 1) % m]];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        // t is the projection of p onto the segment, clamped to it. With a=(0,0), b=(2,0) and
        // p=(1,-1), t=0.5 and d=1, which gives the strip. With p=(-1,-1), t clamps to 0 and the
        // nearest feature is vertex a.
        const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        const double d = distance2(p, PlanePoint{a.x + t * dx, a.y + t * dy});
        // A strict comparison, so on ties the earlier segment keeps its piece.
        if (!(d < best))
            continue;
        best = d;
        if (t > 0.0 && t < 1.0) {
            nearest = Piece{PieceKind::Strip, k};
        } else {
            const int vertex = t <= 0.0 ? k : (k + 1) % m;
            const double turn = orientation(points_[border[(vertex + m - 1) % m]],
                                            points_[border[(vertex + 1) % m]], points_[border[vertex]]);
            // Chooses wedge or overlap by the same turn sign test as buildRegions, so both agree
            // on each vertex.
            nearest = Piece{turn <= 0.0 ? PieceKind::Wedge : PieceKind::Overlap, vertex};
        }
    }
    return nearest;
}

GridRowLocator AkimaSurface::columnLocator(const std::vector<double> &xs) const
{
    // Applies the same mapping as toFitting to x alone; evaluateRow maps y itself.
    std::vector<double> fitting(xs.size());
    for (std::size_t c = 0; c < xs.size(); ++c)
        fitting[c] = (xs[c] - shiftX_) / scale_;
    return GridRowLocator(regions_, std::move(fitting));
}

void AkimaSurface::evaluateRow(const GridRowLocator &columns, double y, std::int32_t *locationScratch,
                               double *const *outs) const
{
    const double fy = (y - shiftY_) / scale_;
    // Fills one code per column: the index of the first region holding the point, or kUnlocated.
    columns.locateRow(fy, locationScratch);
    const std::vector<double> &fx = columns.columns();
    const std::size_t width = fx.size();
    // Neighbouring grid points mostly lie in one piece: take each run of them piece by piece, component by
    // component.
    for (std::size_t begin = 0, end = 0; begin < width; begin = end) {
        const std::int32_t code = locationScratch[begin];
        for (end = begin + 1; end < width && locationScratch[end] == code;)
            ++end;
        // A triangle run fetches each component's patch once and evaluates it along the run.
        if (code != kUnlocated && pieces_[std::size_t(code)].kind == PieceKind::Triangle) {
            const int triangle = pieces_[std::size_t(code)].index;
            for (std::size_t k = 0; k < components_.size(); ++k) {
                const TrianglePatch &patch = components_[k].trianglePatches[std::size_t(triangle)];
                for (std::size_t c = begin; c < end; ++c)
                    outs[k][c] = patch.value(PlanePoint{fx[c], fy});
            }
            continue;
        }
        // Other runs resolve the piece per point, because unlocated points each need their own
        // nearest border piece.
        for (std::size_t c = begin; c < end; ++c) {
            const PlanePoint p{fx[c], fy};
            const Piece piece = pieceAt(code, p);
            for (std::size_t k = 0; k < components_.size(); ++k)
                outs[k][c] = valueOf(components_[k], piece, p);
        }
    }
}

void AkimaSurface::evaluateGrid(const std::vector<double> &xs, const std::vector<double> &ys, double *out,
                                std::int32_t *locationScratch) const
{
    // Only one output row pointer is passed per row, so the surface must have exactly one
    // component.
    assert(components_.size() == 1);
    const GridRowLocator columns = columnLocator(xs);
    for (std::size_t r = 0; r < ys.size(); ++r) {
        double *row = out + r * xs.size();
        // Each row gets its own slice of the scratch, so after the call it holds the location code
        // of every grid point.
        evaluateRow(columns, ys[r], locationScratch + r * xs.size(), &row);
    }
}

AkimaSurface::Piece AkimaSurface::pieceHolding(PlanePoint p) const
{
    std::int32_t code = kUnlocated;
    // A linear scan in the locator's priority order: triangles first, so a point on a border edge
    // goes to its triangle.
    for (std::size_t r = 0; r < regions_.size() && code == kUnlocated; ++r)
        if (regions_[r].holds(p))
            code = std::int32_t(r);
    return pieceAt(code, p);
}

double AkimaSurface::valueAt(double x, double y, int component) const
{
    const PlanePoint p = toFitting(x, y);
    // component must be below componentCount().
    return valueOf(components_[std::size_t(component)], pieceHolding(p), p);
}

void AkimaSurface::valuesAt(double x, double y, double *out) const
{
    const PlanePoint p = toFitting(x, y);
    const Piece piece = pieceHolding(p);
    for (std::size_t k = 0; k < components_.size(); ++k)
        out[k] = valueOf(components_[k], piece, p);
}

PointDerivatives AkimaSurface::derivativesAt(int inputIndex, int component) const
{
    // Coincident inputs report the estimate of the earliest input at their position.
    return components_[std::size_t(component)].estimate.derivatives[distinctOfInput_[inputIndex]];
}

FitLevel AkimaSurface::fitLevelAt(int inputIndex) const
{
    // The levels depend on the positions alone, so every component has the same.
    return components_.front().estimate.fitLevels[distinctOfInput_[inputIndex]];
}

} // namespace tarn::akima
