/*
 * Checks tarn::strokeArrows, which turns a drawn path into evenly spaced FlowArrows from a spacing
 * and a fraction, and tarn::defaultStrokeSpacing, which picks a spacing from the background's
 * size. The data-driven slot compares every arrow's ends with the expected ones to within 1e-6.
 * The jitter slot checks the angle and length of arrows laid along a zigzag. The last slot checks
 * spacings for a few sizes.
 */
#include <QtTest>

#include <cmath>

#include "editing/StrokeArrows.h"

// QTest::addColumn and QFETCH can only carry types registered with the meta-type system, so the
// path column needs this declaration.
Q_DECLARE_METATYPE(QVector<QPointF>)

// The arrows a stroke lays, from the path alone: how many, where, how long and which way.
class TestStrokeArrows : public QObject
{
    Q_OBJECT

private slots:
    void arrowsAlongAPath_data();
    void arrowsAlongAPath();
    void jitterMakesNoCrookedArrows();
    void defaultSpacingFollowsTheBackground();
};

namespace {

// Spaces points evenly from from to to, both ends included; points must be at least 2, or the
// division has a zero denominator. For example, line({50, 100}, {250, 100}, 9) gives x = 50, 75,
// …, 250.
QVector<QPointF> line(QPointF from, QPointF to, int points)
{
    QVector<QPointF> path;
    for (int k = 0; k < points; ++k)
        path.append(from + (to - from) * (double(k) / (points - 1)));
    return path;
}

qreal length(const tarn::FlowArrow &arrow)
{
    return std::hypot(arrow.direction().x(), arrow.direction().y());
}

} // namespace

void TestStrokeArrows::arrowsAlongAPath_data()
{
    QTest::addColumn<QVector<QPointF>>("path");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QVector<tarn::FlowArrow>>("expected");
    QTest::newRow("four spacings, whole length") << line({50, 100}, {250, 100}, 9) << 50.0 << 1.0
                                                 << QVector<tarn::FlowArrow>{{{50, 100}, {100, 100}},
                                                                             {{100, 100}, {150, 100}},
                                                                             {{150, 100}, {200, 100}},
                                                                             {{200, 100}, {250, 100}}};
    // A 200-pixel path cut at spacing 100 gives two parts, 250→150 and 150→50; fraction 0.5 makes
    // each arrow 50 long, centred in its part: 225→175 and 125→75.
    QTest::newRow("drawn leftwards, half length")
        << line({250, 40}, {50, 40}, 3) << 100.0 << 0.5
        << QVector<tarn::FlowArrow>{{{225, 40}, {175, 40}}, {{125, 40}, {75, 40}}};
    // The path is 20 long, under the spacing of 50, so a single arrow spans it end to end and the
    // fraction 0.75 does not shorten it.
    QTest::newRow("shorter than the spacing: one arrow")
        << line({10, 10}, {10, 30}, 2) << 50.0 << 0.75 << QVector<tarn::FlowArrow>{{{10, 10}, {10, 30}}};
    // 120 / 50 = 2.4, so there are two parts of 60 each; arrows 50 long centred on 30 and 90 give
    // 5→55 and 65→115.
    QTest::newRow("2.4 spacings: two parts")
        << line({0, 0}, {120, 0}, 5) << 50.0 << 1.0
        << QVector<tarn::FlowArrow>{{{5, 0}, {55, 0}}, {{65, 0}, {115, 0}}};
    QTest::newRow("a click lays nothing")
        << QVector<QPointF>{{5, 5}, {5, 5}} << 50.0 << 1.0 << QVector<tarn::FlowArrow>{};
}

void TestStrokeArrows::arrowsAlongAPath()
{
    QFETCH(QVector<QPointF>, path);
    QFETCH(double, spacing);
    QFETCH(double, fraction);
    QFETCH(QVector<tarn::FlowArrow>, expected);
    const QVector<tarn::FlowArrow> arrows = tarn::strokeArrows(path, spacing, fraction);
    // Sizes are compared first, so expected.at(k) below stays in range.
    QCOMPARE(arrows.size(), expected.size());
    for (qsizetype k = 0; k < arrows.size(); ++k) {
        const QPointF startOff = arrows.at(k).start - expected.at(k).start;
        const QPointF endOff = arrows.at(k).end - expected.at(k).end;
        QVERIFY2(startOff.manhattanLength() < 1e-6 && endOff.manhattanLength() < 1e-6,
                 qPrintable(QStringLiteral("arrow %1: %2,%3 %4,%5")
                                .arg(k)
                                .arg(arrows.at(k).start.x())
                                .arg(arrows.at(k).start.y())
                                .arg(arrows.at(k).end.x())
                                .arg(arrows.at(k).end.y())));
    }
}

// A hand's stroke along a straight line, wobbling two pixels either way at every mouse move.
void TestStrokeArrows::jitterMakesNoCrookedArrows()
{
    QVector<QPointF> path;
    // The x steps by 4 and y alternates between 102 and 98, giving 101 points from x = 0 to 400.
    for (int x = 0; x <= 400; x += 4)
        path.append(QPointF(x, 100 + ((x / 4) % 2 == 0 ? 2.0 : -2.0)));
    const QVector<tarn::FlowArrow> arrows = tarn::strokeArrows(path, 40, 0.75);
    // The expected ten arrows match the ten 40-pixel spacings along the 400-pixel line. Each arrow
    // is 40 × 0.75 = 30 long to within a pixel, and points within 2 degrees of straight along x.
    QCOMPARE(arrows.size(), 10);
    for (const tarn::FlowArrow &arrow : arrows) {
        const double degrees = std::atan2(arrow.direction().y(), arrow.direction().x()) * 180 / M_PI;
        QVERIFY2(std::abs(degrees) < 2, qPrintable(QString::number(degrees)));
        QVERIFY(std::abs(length(arrow) - 30) < 1);
    }
}

void TestStrokeArrows::defaultSpacingFollowsTheBackground()
{
    // The expected values equal one sixteenth of the longer side: 4096 gives 256, and 2048 × 1024
    // gives 128.
    QCOMPARE(tarn::defaultStrokeSpacing(QSize(4096, 4096)), 256.0);
    QCOMPARE(tarn::defaultStrokeSpacing(QSize(2048, 1024)), 128.0);
    // One sixteenth of 64 would be 4, but the expected value is held at 8.
    QCOMPARE(tarn::defaultStrokeSpacing(QSize(64, 32)), 8.0); // never too small to draw
    // An invalid, default-constructed QSize expects 32.
    QCOMPARE(tarn::defaultStrokeSpacing(QSize()), 32.0);
}

QTEST_MAIN(TestStrokeArrows)
#include "tst_strokearrows.moc"
