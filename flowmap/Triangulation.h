#pragma once

#include <QPointF>
#include <QString>
#include <QVector>

#include "flowmap/Result.h"

// The Delaunay triangulation of the arrows' midpoints. It is not computed in-process: Qhull's `qdelaunay`
// program is run as a child process for every generation, fed the points as text and its facets read back.
namespace tarn {

// Triangles as three indices into the point list, in the order qdelaunay printed them.
using TriangleList = QVector<QVector<int>>;

// Each wait on the child (to start, and to take the points and finish) lasts at most waitMs milliseconds.
// qdelaunay is trusted only when it succeeds: a child that does not start or finish in time, crashes, exits
// with an error or prints something other than its facet list is a failure naming it. Points that hold no
// triangle (fewer than three, or all on one line) give an empty list, whether qdelaunay refuses them or not.
Result<TriangleList> triangulate(const QVector<QPointF> &points, int waitMs = 30000);

// True when the triangle holds exactly three indices into a list of pointCount points.
bool isTriangleOver(const QVector<int> &triangle, int pointCount);

} // namespace tarn
