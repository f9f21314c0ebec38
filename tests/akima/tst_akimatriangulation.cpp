#include <QtTest>

#include "akima/Triangulation.h"

#include <algorithm>

using namespace tarn::akima;

namespace {

std::vector<PlanePoint> points(std::initializer_list<PlanePoint> list)
{
    return std::vector<PlanePoint>(list);
}

// The border as a cycle starting at its lowest index, for comparisons.
std::vector<int> canonical(std::vector<int> border)
{
    std::rotate(border.begin(), std::min_element(border.begin(), border.end()), border.end());
    return border;
}

bool allCounterClockwise(const Triangulation &t, const std::vector<PlanePoint> &p)
{
    return std::all_of(t.triangles.begin(), t.triangles.end(),
                       [&](const auto &v) { return orientation(p[v[0]], p[v[1]], p[v[2]]) > 0.0; });
}

} // namespace

class TestTriangulation : public QObject
{
    Q_OBJECT

private slots:
    void pointsOnStraightHullEdgesAreBorderVertices();
    void thinBorderTriangleIsRemoved();
    void thinTriangleReachingAcrossToTheBorderStays();
    void collinearPointsGiveNoTriangulation();
};

void TestTriangulation::pointsOnStraightHullEdgesAreBorderVertices()
{
    const auto p =
        points({{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}, {5, 5}, {3, 6}});
    const auto t = delaunayTriangulation(p);
    QVERIFY(t);
    QCOMPARE(canonical(t->border), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(int(t->triangles.size()), 2 * 10 - 2 - 8);
    QVERIFY(allCounterClockwise(*t, p));
}

// The triangle on the bottom edge is a sliver (height 0.5 over a base of 10): it goes, and its third vertex
// joins the border.
void TestTriangulation::thinBorderTriangleIsRemoved()
{
    const auto p = points({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 0.5}, {5, 5}, {2, 7}, {8, 6}});
    auto t = delaunayTriangulation(p);
    QVERIFY(t);
    const std::size_t before = t->triangles.size();
    removeThinBorderTriangles(*t, p);
    QCOMPARE(t->triangles.size(), before - 1);
    QCOMPARE(canonical(t->border), (std::vector<int>{0, 4, 1, 2, 3}));
    QVERIFY(allCounterClockwise(*t, p));
}

// In a long flat strip the bottom triangle is thin, but its third vertex already lies on the top border:
// removing it would cut the data area in two at that vertex, so it stays.
void TestTriangulation::thinTriangleReachingAcrossToTheBorderStays()
{
    const auto p = points({{0, 0}, {20, 0}, {20, 1}, {10, 1}, {0, 1}});
    auto t = delaunayTriangulation(p);
    QVERIFY(t);
    const auto triangles = t->triangles;
    const auto border = t->border;
    removeThinBorderTriangles(*t, p);
    QCOMPARE(t->triangles, triangles);
    QCOMPARE(t->border, border);
}

void TestTriangulation::collinearPointsGiveNoTriangulation()
{
    QVERIFY(!delaunayTriangulation(points({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}})));
}

QTEST_APPLESS_MAIN(TestTriangulation)
#include "tst_akimatriangulation.moc"
