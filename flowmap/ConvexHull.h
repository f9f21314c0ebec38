#pragma once

#include <QPointF>
#include <QVector>

#include <utility>

// The convex hull of the arrows' midpoints: what the linear and cubic maps cover with their triangles, and
// from which they continue the map beyond it.
namespace tarn {

class ConvexHull
{
public:
    // The corners are found with exact orientations: a point on an edge between two corners is no corner.
    explicit ConvexHull(const QVector<QPointF> &points);

    // Counter-clockwise as seen with y up (clockwise on screen); edge k runs from corner k to corner k + 1.
    // One corner for points all at one place, two for points on one line, none for no points.
    const QVector<QPointF> &corners() const { return m_corners; }
    double area() const;

    // The stretch [first, second] of the row at y that lies in the hull, edges included; first > second when
    // the row misses the hull.
    std::pair<double, double> rowSpan(double y) const;

    struct Nearest
    {
        int edge = 0;     // from corner edge to the next one
        double along = 0; // 0 at that corner, 1 at the next
        QPointF point;    // the nearest point of the hull's boundary
        double distance = 0;
    };
    // The nearest point of the hull's boundary; for a point outside the hull, the nearest point of the hull.
    Nearest nearest(QPointF p) const;

private:
    QVector<QPointF> m_corners;
};

} // namespace tarn
