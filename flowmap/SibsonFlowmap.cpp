#include "flowmap/SibsonFlowmap.h"

#include "flowmap/DelaunayTriangulation.h"
#include "flowmap/FlowmapPixels.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include <omp.h>

// How the map is computed (SibsonFlowmap.md beside this file says more):
// - The samples become sites: positions made safe for exact arithmetic, duplicates dropped, and on the
//   torus wrapped into the map and copied into the eight tiles around it.
// - The sites' Delaunay triangulation gives each site its Voronoi neighbours, and with them its cell, clipped
//   to the domain (the map's rectangle, or on the torus the rectangle of every pixel's period).
// - Pixel q takes from the cell of site s the part nearer to q than to s: one half-plane clip of a convex
//   polygon. The sites that can lose anything to q are those with a cell vertex v nearer to q than v is to s,
//   so each row keeps, for every site, the stretch of pixels within those discs, and a sweep along the row
//   hands each pixel the sites whose stretch holds it: a pixel costs its few natural neighbours, whatever the
//   number of arrows.
namespace tarn {

namespace {

// Sites farther than this from the map's centre are moved along their line from the centre to this distance,
// and coordinates nearer to 0 than the next constant are 0: every coordinate then suits the exact predicates.
constexpr double farthestSite = 0x1p40;
constexpr double smallestCoordinate = 0x1p-30;
// The rows one thread takes at a time; the sites that reach them are gathered once for all.
constexpr int rowsPerChunk = 16;
// The discs that say where a site can lose area are widened by this share of their radius and one pixel:
// more than the rounding of the cells and of the half-plane test can move their edge.
constexpr double reachSlack = 0x1p-20;

struct Site
{
    exact::Point position;
    int sample;
};

struct Rectangle
{
    double left;
    double top;
    double right;
    double bottom;

    bool contains(const Rectangle &other) const
    {
        return other.left >= left && other.right <= right && other.top >= top && other.bottom <= bottom;
    }
};

struct Vertex
{
    double x;
    double y;
};

// One site's cell, clipped to the domain: a convex polygon whose vertices are kept relative to its first
// one (the anchor), so that areas are summed from small numbers however far away the site is.
struct Cell
{
    double siteX;
    double siteY;
    double anchorX;
    double anchorY;
    double area2; // twice the area
    Rectangle bounds;
    double reachTop; // the rows where the site can lose area to a pixel
    double reachBottom;
    double directionX;
    double directionY;
    int first; // into the vertices
    int count;
    int sample;
};

Result<QImage> outOfMemory(QSize size)
{
    return Failure{QStringLiteral("Smooth Natural Neighbor Interpolation"),
                   QStringLiteral("There is not enough memory to compute a smooth natural-neighbour flow map of "
                                  "%1 x %2 pixels.")
                       .arg(size.width())
                       .arg(size.height())};
}

// The coordinate wrapped into [-0.5, length - 0.5), the map's extent along that axis.
double wrapped(double coordinate, int length)
{
    double inside = std::fmod(coordinate + 0.5, double(length));
    if (inside < 0.0)
        inside += length;
    if (inside >= length)
        inside = 0.0;
    return inside - 0.5;
}

double withoutTinyMagnitude(double coordinate)
{
    return std::fabs(coordinate) < smallestCoordinate ? 0.0 : coordinate;
}

// The samples that take part, as sites: finite ones, each position once (the first sample there keeps it).
std::vector<Site> sitesOf(const QVector<FlowSample> &samples, QSize size, SibsonSurface surface)
{
    const double centreX = (size.width() - 1) * 0.5;
    const double centreY = (size.height() - 1) * 0.5;
    std::vector<Site> sites;
    sites.reserve(std::size_t(samples.size()));
    for (int k = 0; k < samples.size(); ++k) {
        const FlowSample &sample = samples[k];
        double x = sample.position.x();
        double y = sample.position.y();
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(sample.direction.x()) ||
            !std::isfinite(sample.direction.y()))
            continue;
        if (surface == SibsonSurface::Torus) {
            x = wrapped(x, size.width());
            y = wrapped(y, size.height());
        } else {
            const double distance = std::hypot(x - centreX, y - centreY);
            if (distance > farthestSite) {
                const double scale = farthestSite / distance;
                x = centreX + (x - centreX) * scale;
                y = centreY + (y - centreY) * scale;
            }
        }
        sites.push_back(Site{{withoutTinyMagnitude(x), withoutTinyMagnitude(y)}, k});
    }
    std::stable_sort(sites.begin(), sites.end(), [](const Site &a, const Site &b) {
        return a.position.x < b.position.x || (a.position.x == b.position.x && a.position.y < b.position.y);
    });
    sites.erase(std::unique(sites.begin(), sites.end(),
                            [](const Site &a, const Site &b) {
                                return a.position.x == b.position.x && a.position.y == b.position.y;
                            }),
                sites.end());
    std::sort(sites.begin(), sites.end(), [](const Site &a, const Site &b) { return a.sample < b.sample; });
    if (surface == SibsonSurface::Plane)
        return sites;
    std::vector<Site> copies;
    copies.reserve(9 * sites.size());
    for (const Site &site : sites)
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                copies.push_back(Site{{site.position.x + double(i) * size.width(),
                                       site.position.y + double(j) * size.height()},
                                      site.sample});
    return copies;
}

// The part of a polygon where side() <= 0 (Sutherland and Hodgman), written to out, at most capacity
// vertices (a convex polygon gains at most one).
template <typename Side>
int clipPolygon(const Vertex *in, int count, Side side, Vertex *out, int capacity)
{
    int written = 0;
    const auto output = [&](Vertex v) {
        if (written < capacity)
            out[written++] = v;
    };
    for (int i = 0; i < count; ++i) {
        const Vertex a = in[i];
        const Vertex b = in[i + 1 == count ? 0 : i + 1];
        const double sideA = side(a);
        const double sideB = side(b);
        if (sideA <= 0.0) {
            if (sideB <= 0.0) {
                output(b);
            } else {
                const double t = sideA / (sideA - sideB);
                output(Vertex{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
            }
        } else if (sideB <= 0.0) {
            const double t = sideA / (sideA - sideB);
            output(Vertex{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
            output(b);
        }
    }
    return written;
}

double twiceArea(const Vertex *polygon, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const Vertex a = polygon[i];
        const Vertex b = polygon[i + 1 == count ? 0 : i + 1];
        sum += a.x * b.y - a.y * b.x;
    }
    return sum;
}

// Twice the area of the polygon's part where side[i] <= 0 at its vertices: the clip's shoelace summed as its
// vertices come, without storing them.
double twiceClippedArea(const Vertex *polygon, const double *side, int count)
{
    double sum = 0.0;
    Vertex first{0.0, 0.0};
    Vertex last{0.0, 0.0};
    bool started = false;
    const auto output = [&](Vertex v) {
        if (started)
            sum += last.x * v.y - last.y * v.x;
        else
            first = v;
        started = true;
        last = v;
    };
    for (int i = 0; i < count; ++i) {
        const int j = i + 1 == count ? 0 : i + 1;
        const Vertex a = polygon[i];
        const Vertex b = polygon[j];
        if (side[i] <= 0.0) {
            if (side[j] <= 0.0) {
                output(b);
            } else {
                const double t = side[i] / (side[i] - side[j]);
                output(Vertex{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
            }
        } else if (side[j] <= 0.0) {
            const double t = side[i] / (side[i] - side[j]);
            output(Vertex{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
            output(b);
        }
    }
    return sum + (last.x * first.y - last.y * first.x);
}

// Everything the rows share: the sites' cells and where each can lose area.
class SibsonField
{
public:
    // Each thread's working memory, sized before any parallel region.
    struct Scratch
    {
        std::vector<int> chunkCells; // the cells that reach the chunk's rows
        std::vector<int> rowCells;   // those with a stretch on the current row
        std::vector<int> startOffsets; // per column, the end of its starts once placed
        std::vector<int> endOffsets;
        std::vector<int> starts; // cells whose stretch starts at a column, by column
        std::vector<int> ends;   // cells whose stretch ends before a column, by column
        std::vector<int> stretchFirst; // per chunk cell, its stretch on the row
        std::vector<int> stretchLast;
        std::vector<int> active;     // the cells whose stretch holds the current pixel
        std::vector<int> activeSlot; // per cell, its place in active
        std::vector<double> sides;   // a cell's vertices' sides of the current bisector
        std::vector<Vertex> clipA;
        std::vector<Vertex> clipB;
        int chunkCount = 0;
    };

    SibsonField(const QVector<FlowSample> &samples, QSize size, SibsonSurface surface);

    bool isEmpty() const { return m_cells.empty(); }
    const Cell &cell(int index) const { return m_cells[std::size_t(index)]; }
    Scratch newScratch() const;

    // The cells whose reach meets rows first to last.
    void gatherChunk(int first, int last, Scratch &scratch) const;

    // Every pixel of row y, from the cells gathered for its chunk: the sink hears, per pixel, begin(), then
    // add(cell, twice the area taken) for each cell that loses area, or exact(cell) when the pixel lies on
    // that cell's site (and nothing more), then end(x).
    template <typename Sink>
    void sweepRow(int y, Scratch &scratch, Sink &sink) const;

private:
    void buildCells(const std::vector<Site> &sites, const Rectangle &domain, const QVector<FlowSample> &samples);
    bool stretchOnRow(const Cell &cell, double y, int &first, int &last) const;
    double takenArea2(const Cell &cell, double x, double y, Scratch &scratch) const;

    QSize m_size;
    SibsonSurface m_surface;
    std::vector<Cell> m_cells;
    std::vector<Vertex> m_vertices;
    std::vector<double> m_reaches; // per vertex, the widened distance to its site
    int m_largestCell = 0;         // the most vertices of any cell
};

SibsonField::SibsonField(const QVector<FlowSample> &samples, QSize size, SibsonSurface surface)
    : m_size(size), m_surface(surface)
{
    const std::vector<Site> sites = sitesOf(samples, size, surface);
    if (sites.empty())
        return;
    // The plane map's cells are clipped to the map's rectangle; the torus map's to the rectangle that holds
    // every pixel's period around it.
    const double marginX = surface == SibsonSurface::Torus ? size.width() * 0.5 : 0.0;
    const double marginY = surface == SibsonSurface::Torus ? size.height() * 0.5 : 0.0;
    const Rectangle domain{-0.5 - marginX, -0.5 - marginY, size.width() - 0.5 + marginX,
                           size.height() - 0.5 + marginY};
    buildCells(sites, domain, samples);
}

// The triangulation's corners lie so far out that within the domain every point is nearer to some site than
// to any corner: their cells never reach it, and clipping by their bisectors changes nothing there.
void SibsonField::buildCells(const std::vector<Site> &sites, const Rectangle &domain,
                             const QVector<FlowSample> &samples)
{
    const double centreX = (m_size.width() - 1) * 0.5;
    const double centreY = (m_size.height() - 1) * 0.5;
    double extent = std::max(domain.right - domain.left, domain.bottom - domain.top);
    for (const Site &site : sites)
        extent = std::max({extent, std::fabs(site.position.x - centreX), std::fabs(site.position.y - centreY)});
    // A power of two, so that the corners are exact.
    const double corner = 8.0 * std::ldexp(1.0, std::ilogb(extent + 1.0) + 1);
    std::vector<exact::Point> points{{centreX - corner, centreY - corner},
                                     {centreX + corner, centreY - corner},
                                     {centreX, centreY + corner}};
    points.reserve(sites.size() + 3);
    for (const Site &site : sites)
        points.push_back(site.position);
    const delaunay::Triangulation triangulation(std::move(points));

    std::vector<int> neighbours;
    std::vector<Vertex> polygon;
    std::vector<Vertex> clipped;
    m_cells.reserve(sites.size());
    m_vertices.reserve(8 * sites.size());
    m_reaches.reserve(8 * sites.size());
    for (int s = 0; s < int(sites.size()); ++s) {
        const exact::Point site = sites[std::size_t(s)].position;
        triangulation.neighboursOf(s + 3, neighbours);
        // Counter-clockwise with y up, as the triangulation's triangles: the areas come out positive.
        polygon = {{domain.left, domain.top},
                   {domain.right, domain.top},
                   {domain.right, domain.bottom},
                   {domain.left, domain.bottom}};
        for (int neighbour : neighbours) {
            const exact::Point other = triangulation.points()[std::size_t(neighbour)];
            // The half-plane nearer to the site than to the neighbour.
            const double normalX = other.x - site.x;
            const double normalY = other.y - site.y;
            const double middleX = site.x * 0.5 + other.x * 0.5;
            const double middleY = site.y * 0.5 + other.y * 0.5;
            clipped.resize(polygon.size() + 1);
            const int count = clipPolygon(
                polygon.data(), int(polygon.size()),
                [&](Vertex v) { return (v.x - middleX) * normalX + (v.y - middleY) * normalY; }, clipped.data(),
                int(clipped.size()));
            clipped.resize(std::size_t(count));
            std::swap(polygon, clipped);
            if (polygon.empty())
                break;
        }
        if (polygon.size() < 3)
            continue;
        const Vertex anchor = polygon.front();
        Cell cell{};
        cell.siteX = site.x;
        cell.siteY = site.y;
        cell.anchorX = anchor.x;
        cell.anchorY = anchor.y;
        cell.bounds = Rectangle{anchor.x, anchor.y, anchor.x, anchor.y};
        cell.reachTop = std::numeric_limits<double>::infinity();
        cell.reachBottom = -std::numeric_limits<double>::infinity();
        cell.first = int(m_vertices.size());
        cell.count = int(polygon.size());
        cell.sample = sites[std::size_t(s)].sample;
        cell.directionX = samples[cell.sample].direction.x();
        cell.directionY = samples[cell.sample].direction.y();
        for (const Vertex &v : polygon) {
            cell.bounds = Rectangle{std::min(cell.bounds.left, v.x), std::min(cell.bounds.top, v.y),
                                    std::max(cell.bounds.right, v.x), std::max(cell.bounds.bottom, v.y)};
            const double reach = std::hypot(v.x - site.x, v.y - site.y) * (1.0 + reachSlack) + 1.0;
            cell.reachTop = std::min(cell.reachTop, v.y - reach);
            cell.reachBottom = std::max(cell.reachBottom, v.y + reach);
            m_vertices.push_back(Vertex{v.x - anchor.x, v.y - anchor.y});
            m_reaches.push_back(reach);
        }
        cell.area2 = twiceArea(&m_vertices[std::size_t(cell.first)], cell.count);
        if (!(cell.area2 > 0.0)) {
            m_vertices.resize(std::size_t(cell.first));
            m_reaches.resize(std::size_t(cell.first));
            continue;
        }
        m_largestCell = std::max(m_largestCell, cell.count);
        m_cells.push_back(cell);
    }
}

SibsonField::Scratch SibsonField::newScratch() const
{
    const std::size_t cells = m_cells.size();
    const std::size_t columns = std::size_t(m_size.width()) + 1;
    // Room for a cell clipped by its bisector and by the four sides of a period.
    const std::size_t clipRoom = std::size_t(m_largestCell) + 8;
    Scratch scratch;
    scratch.chunkCells.resize(cells);
    scratch.rowCells.resize(cells);
    scratch.startOffsets.resize(columns);
    scratch.endOffsets.resize(columns);
    scratch.starts.resize(cells);
    scratch.ends.resize(cells);
    scratch.stretchFirst.resize(cells);
    scratch.stretchLast.resize(cells);
    scratch.active.resize(cells);
    scratch.activeSlot.assign(cells, -1);
    scratch.sides.resize(clipRoom);
    scratch.clipA.resize(clipRoom);
    scratch.clipB.resize(clipRoom);
    return scratch;
}

void SibsonField::gatherChunk(int first, int last, Scratch &scratch) const
{
    int count = 0;
    for (int c = 0; c < int(m_cells.size()); ++c) {
        const Cell &cell = m_cells[std::size_t(c)];
        if (cell.reachTop <= last && cell.reachBottom >= first)
            scratch.chunkCells[std::size_t(count++)] = c;
    }
    scratch.chunkCount = count;
}

// The columns of row y within the widened discs around the cell's vertices that reach its site: outside
// them every vertex is nearer to the site than to the pixel, so the pixel takes nothing from the cell.
bool SibsonField::stretchOnRow(const Cell &cell, double y, int &first, int &last) const
{
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < cell.count; ++i) {
        const Vertex v = m_vertices[std::size_t(cell.first + i)];
        const double reach = m_reaches[std::size_t(cell.first + i)];
        const double dy = y - (cell.anchorY + v.y);
        if (std::fabs(dy) > reach)
            continue;
        const double half = std::sqrt(reach * reach - dy * dy);
        const double x = cell.anchorX + v.x;
        low = std::min(low, x - half);
        high = std::max(high, x + half);
    }
    const double lastColumn = m_size.width() - 1;
    if (!(low <= high) || high < 0.0 || low > lastColumn)
        return false;
    first = int(std::ceil(std::max(low, 0.0)));
    last = int(std::floor(std::min(high, lastColumn)));
    return first <= last;
}

double SibsonField::takenArea2(const Cell &cell, double x, double y, Scratch &scratch) const
{
    // The vertices' side of the bisector of pixel and site, from the anchor: (v - q) . d - |d|^2 / 2 with
    // d = site - q, at most 0 where v is at least as near to q as to the site.
    const double dx = cell.siteX - x;
    const double dy = cell.siteY - y;
    const double offset = (cell.anchorX - x) * dx + (cell.anchorY - y) * dy - 0.5 * (dx * dx + dy * dy);
    const Vertex *vertices = &m_vertices[std::size_t(cell.first)];
    double *sides = scratch.sides.data();
    int taken = 0;
    for (int i = 0; i < cell.count; ++i) {
        sides[i] = vertices[i].x * dx + vertices[i].y * dy + offset;
        taken += sides[i] <= 0.0;
    }
    if (taken == 0)
        return 0.0;
    if (m_surface == SibsonSurface::Plane) {
        if (taken == cell.count)
            return cell.area2;
        return twiceClippedArea(vertices, sides, cell.count);
    }
    // On the torus the pixel's own copies bound its cell to the period around it.
    const double halfWidth = m_size.width() * 0.5;
    const double halfHeight = m_size.height() * 0.5;
    const Rectangle period{x - halfWidth, y - halfHeight, x + halfWidth, y + halfHeight};
    if (period.contains(cell.bounds)) {
        if (taken == cell.count)
            return cell.area2;
        return twiceClippedArea(vertices, sides, cell.count);
    }
    const int room = int(scratch.clipA.size());
    Vertex *polygon = scratch.clipA.data();
    Vertex *spare = scratch.clipB.data();
    int count = clipPolygon(
        vertices, cell.count, [&](Vertex v) { return v.x * dx + v.y * dy + offset; }, polygon, room);
    const double left = period.left - cell.anchorX;
    const double right = period.right - cell.anchorX;
    const double top = period.top - cell.anchorY;
    const double bottom = period.bottom - cell.anchorY;
    const auto clipBy = [&](auto side) {
        count = clipPolygon(polygon, count, side, spare, room);
        std::swap(polygon, spare);
    };
    clipBy([left](Vertex v) { return left - v.x; });
    clipBy([right](Vertex v) { return v.x - right; });
    clipBy([top](Vertex v) { return top - v.y; });
    clipBy([bottom](Vertex v) { return v.y - bottom; });
    return count < 3 ? 0.0 : std::max(0.0, twiceArea(polygon, count));
}

template <typename Sink>
void SibsonField::sweepRow(int y, Scratch &scratch, Sink &sink) const
{
    const int width = m_size.width();
    std::fill(scratch.startOffsets.begin(), scratch.startOffsets.end(), 0);
    std::fill(scratch.endOffsets.begin(), scratch.endOffsets.end(), 0);
    // Each cell's stretch on this row, then the stretches' starts and ends placed by column (a counting
    // sort, in the order of the cells, so that the row does not depend on the thread that sweeps it).
    int stretches = 0;
    for (int k = 0; k < scratch.chunkCount; ++k) {
        const int c = scratch.chunkCells[std::size_t(k)];
        int first;
        int last;
        if (!stretchOnRow(m_cells[std::size_t(c)], y, first, last))
            continue;
        scratch.rowCells[std::size_t(stretches)] = c;
        scratch.stretchFirst[std::size_t(stretches)] = first;
        scratch.stretchLast[std::size_t(stretches)] = last;
        ++stretches;
        ++scratch.startOffsets[std::size_t(first)];
        ++scratch.endOffsets[std::size_t(last + 1)];
    }
    int running = 0;
    for (int &offset : scratch.startOffsets)
        running = std::exchange(offset, running) + running;
    running = 0;
    for (int &offset : scratch.endOffsets)
        running = std::exchange(offset, running) + running;
    // Afterwards each column's offset is the end of its entries and the previous column's their start.
    for (int k = 0; k < stretches; ++k) {
        const int c = scratch.rowCells[std::size_t(k)];
        scratch.starts[std::size_t(scratch.startOffsets[std::size_t(scratch.stretchFirst[std::size_t(k)])]++)] = c;
        scratch.ends[std::size_t(scratch.endOffsets[std::size_t(scratch.stretchLast[std::size_t(k)] + 1)]++)] = c;
    }

    int activeCount = 0;
    int *const active = scratch.active.data();
    int *const slot = scratch.activeSlot.data();
    for (int x = 0; x < width; ++x) {
        for (int e = x == 0 ? 0 : scratch.endOffsets[std::size_t(x - 1)]; e < scratch.endOffsets[std::size_t(x)];
             ++e) {
            const int c = scratch.ends[std::size_t(e)];
            const int moved = active[--activeCount];
            active[slot[c]] = moved;
            slot[moved] = slot[c];
            slot[c] = -1;
        }
        for (int s = x == 0 ? 0 : scratch.startOffsets[std::size_t(x - 1)];
             s < scratch.startOffsets[std::size_t(x)]; ++s) {
            const int c = scratch.starts[std::size_t(s)];
            slot[c] = activeCount;
            active[activeCount++] = c;
        }
        const double qx = x;
        const double qy = y;
        sink.begin();
        for (int k = 0; k < activeCount; ++k) {
            const Cell &cell = m_cells[std::size_t(active[k])];
            if (cell.siteX == qx && cell.siteY == qy) {
                sink.exact(cell);
                break;
            }
            const double area2 = takenArea2(cell, qx, qy, scratch);
            if (area2 > 0.0)
                sink.add(cell, area2);
        }
        sink.end(x);
    }
    for (int k = 0; k < activeCount; ++k)
        slot[active[k]] = -1;
}

// The pixels of one row: the weighted average of the directions, or the direction of the site the pixel
// lies on.
class PixelSink
{
public:
    explicit PixelSink(FlowmapPixelRun row) : m_row(row) {}

    void begin()
    {
        m_weight = 0.0;
        m_sumX = 0.0;
        m_sumY = 0.0;
        m_onSite = nullptr;
    }
    void exact(const Cell &cell) { m_onSite = &cell; }
    void add(const Cell &cell, double area2)
    {
        m_weight += area2;
        m_sumX += area2 * cell.directionX;
        m_sumY += area2 * cell.directionY;
    }
    void end(int x) const
    {
        if (m_onSite)
            m_row.store(x, FlowPixel{m_onSite->directionX, m_onSite->directionY});
        else if (m_weight > 0.0 && std::isfinite(m_weight))
            m_row.store(x, FlowPixel{m_sumX / m_weight, m_sumY / m_weight});
        else
            m_row.store(x, kBlackFlowPixel);
    }

private:
    FlowmapPixelRun m_row;
    double m_weight = 0.0;
    double m_sumX = 0.0;
    double m_sumY = 0.0;
    const Cell *m_onSite = nullptr;
};

// The areas themselves, per pixel and sample.
class WeightSink
{
public:
    WeightSink(std::vector<double> &weights, std::size_t rowStart, std::size_t sampleCount)
        : m_weights(weights), m_rowStart(rowStart), m_sampleCount(sampleCount)
    {
    }

    void begin() {}
    void exact(const Cell &cell)
    {
        std::fill_n(pixel(), m_sampleCount, 0.0);
        pixel()[cell.sample] = 1.0;
    }
    void add(const Cell &cell, double area2) { pixel()[cell.sample] += area2 * 0.5; }
    void end(int) { ++m_column; }

private:
    double *pixel() { return &m_weights[m_rowStart + std::size_t(m_column) * m_sampleCount]; }

    std::vector<double> &m_weights;
    std::size_t m_rowStart;
    std::size_t m_sampleCount;
    int m_column = 0;
};

} // namespace

Result<QImage> sibsonFlowmap(const QVector<FlowSample> &samples, QSize size, FlowmapProgress *progress,
                            FlowmapDepth depth, SibsonSurface surface)
{
    if (size.isEmpty())
        return Result<QImage>(QImage());
    QImage image = newFlowmapImage(size, flowmapImageFormat(depth));
    if (image.isNull())
        return outOfMemory(size);
    try {
        const SibsonField field(samples, size, surface);
        if (field.isEmpty()) {
            image.fill(Qt::black);
            return Result<QImage>(image);
        }
        if (isCancelled(progress))
            return Cancelled();
        const int width = size.width();
        const int height = size.height();
        setTotal(progress, height);
        std::vector<SibsonField::Scratch> scratch;
        scratch.reserve(std::size_t(omp_get_max_threads()));
        for (int thread = 0; thread < omp_get_max_threads(); ++thread)
            scratch.push_back(field.newScratch());
        const FlowmapPixelRun pixels(image, depth);
        const int chunks = (height + rowsPerChunk - 1) / rowsPerChunk;
        // Rows cost about the same; each row's pixels are the same whichever thread sweeps it.
#pragma omp parallel for schedule(dynamic, 1)
        for (int chunk = 0; chunk < chunks; ++chunk) {
            if (isCancelled(progress))
                continue;
            SibsonField::Scratch &own = scratch[std::size_t(omp_get_thread_num())];
            const int first = chunk * rowsPerChunk;
            const int last = std::min(height, first + rowsPerChunk) - 1;
            field.gatherChunk(first, last, own);
            for (int y = first; y <= last && !isCancelled(progress); ++y) {
                PixelSink sink(pixels + std::ptrdiff_t(y) * width);
                field.sweepRow(y, own, sink);
                advance(progress, 1);
            }
        }
        if (isCancelled(progress))
            return Cancelled();
    } catch (const std::bad_alloc &) {
        return outOfMemory(size);
    }
    return Result<QImage>(image);
}

std::vector<double> sibsonWeights(const QVector<FlowSample> &samples, QSize size, SibsonSurface surface)
{
    if (size.isEmpty())
        return {};
    const std::size_t sampleCount = std::size_t(samples.size());
    std::vector<double> weights(std::size_t(size.width()) * std::size_t(size.height()) * sampleCount, 0.0);
    const SibsonField field(samples, size, surface);
    if (field.isEmpty())
        return weights;
    SibsonField::Scratch scratch = field.newScratch();
    for (int first = 0; first < size.height(); first += rowsPerChunk) {
        const int last = std::min(size.height(), first + rowsPerChunk) - 1;
        field.gatherChunk(first, last, scratch);
        for (int y = first; y <= last; ++y) {
            WeightSink sink(weights, std::size_t(y) * std::size_t(size.width()) * sampleCount, sampleCount);
            field.sweepRow(y, scratch, sink);
        }
    }
    return weights;
}

} // namespace tarn
