#include <QtTest>

#include "flowmap/ExactVector.h"
#include "flowmap/FlowSample.h"

#include <cmath>

using namespace tarn;

class TestFlowSample : public QObject
{
    Q_OBJECT

private slots:
    void encodeComponent_data();
    void encodeComponent();
    void directionRules_data();
    void directionRules();
    void normalizeKeepsNearUnitAndNull();
    void overflowingArrowsCountAsTheSameArrowMadeShorter_data();
    void overflowingArrowsCountAsTheSameArrowMadeShorter();
};

void TestFlowSample::encodeComponent_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("byte");
    QTest::newRow("minus one") << -1.0 << 0;
    QTest::newRow("minus a half") << -0.5 << 63;
    QTest::newRow("nearest double to minus a fifth") << -1.0 / 5.0 << 101;
    QTest::newRow("zero") << 0.0 << 127;
    QTest::newRow("nearest double to a third") << 1.0 / 3.0 << 169;
    QTest::newRow("a half") << 0.5 << 191;
    QTest::newRow("nearest double to three fifths") << 3.0 / 5.0 << 203;
    QTest::newRow("one") << 1.0 << 255;
}

void TestFlowSample::encodeComponent()
{
    QFETCH(double, value);
    QFETCH(int, byte);
    QCOMPARE(int(tarn::encodeComponent(value)), byte);
}

void TestFlowSample::directionRules_data()
{
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<QPointF>("natural");
    QTest::addColumn<QPointF>("normalizeOnly");
    QTest::newRow("pointing right") << QPointF(0, 0) << QPointF(10, 0) << QPointF(1, 0) << QPointF(1, 0);
    QTest::newRow("pointing down the screen")
        << QPointF(5, 5) << QPointF(5, 9) << QPointF(0, 1) << QPointF(0, 1);
    QTest::newRow("zero length") << QPointF(3, 3) << QPointF(3, 3) << QPointF(0, 0) << QPointF(0, 0);
    QTest::newRow("half a pixel") << QPointF(0, 0) << QPointF(0.5, 0) << QPointF(0, 0) << QPointF(1, 0);
    QTest::newRow("exactly one pixel") << QPointF(0, 0) << QPointF(0, -1) << QPointF(0, -1) << QPointF(0, -1);
}

void TestFlowSample::directionRules()
{
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(QPointF, natural);
    QFETCH(QPointF, normalizeOnly);
    const FlowArrow arrow{start, end};
    const FlowSample a = makeSample(arrow, DirectionRule::ZeroBelowUnitLength);
    const FlowSample b = makeSample(arrow, DirectionRule::NormalizeOnly);
    QCOMPARE(a.position, (start + end) * 0.5);
    QCOMPARE(a.direction.toPointF(), natural);
    QCOMPARE(b.direction.toPointF(), normalizeOnly);
}

void TestFlowSample::normalizeKeepsNearUnitAndNull()
{
    // A vector 1e-6 off unit length is outside the 1e-12 fuzz and gets divided by its length; Qt 6's own
    // 1e-5 fuzz would leave it as it is.
    const QVector2D nearlyUnit(1.0f + 1e-6f, 0.0f);
    QCOMPARE(exactNormalized(nearlyUnit).x(), 1.0f);
    QCOMPARE(exactNormalized(QVector2D(0, 0)), QVector2D(0, 0));
    const QVector2D diagonal = exactNormalized(QVector2D(2, 2));
    QCOMPARE(diagonal.x(), float(2.0 / std::sqrt(8.0)));
    QCOMPARE(exactLength(QVector2D(3, 4)), 5.0);
}

void TestFlowSample::overflowingArrowsCountAsTheSameArrowMadeShorter_data()
{
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<int>("shrink"); // the power of two that makes the arrow an ordinary one
    QTest::newRow("direction overflows in double")
        << QPointF(1e308, 1e308) << QPointF(-1e308, -1e308) << -1000;
    QTest::newRow("direction overflows in float") << QPointF(0, 0) << QPointF(1e39, -3e38) << -100;
    QTest::newRow("midpoint overflows in double") << QPointF(1e308, 0) << QPointF(1.7e308, 5) << -10;
    QTest::newRow("one component overflows, the other tiny")
        << QPointF(-1.5e308, 0.25) << QPointF(1.5e308, 0.5) << -1000;
}

void TestFlowSample::overflowingArrowsCountAsTheSameArrowMadeShorter()
{
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(int, shrink);
    const auto scaled = [shrink](QPointF p) {
        return QPointF(std::ldexp(p.x(), shrink), std::ldexp(p.y(), shrink));
    };
    for (const DirectionRule rule : {DirectionRule::ZeroBelowUnitLength, DirectionRule::NormalizeOnly}) {
        const FlowSample sample = makeSample({start, end}, rule);
        const FlowSample shorter = makeSample({scaled(start), scaled(end)}, rule);
        QVERIFY2(std::isfinite(sample.direction.x()) && std::isfinite(sample.direction.y()) &&
                     std::isfinite(sample.position.x()) && std::isfinite(sample.position.y()),
                 "an arrow of finite points gave a sample that is not finite");
        QCOMPARE(sample.direction, shorter.direction);
        QCOMPARE(scaled(sample.position), shorter.position);
        QVERIFY(exactLength(sample.direction) > 0.99);
    }
}

QTEST_APPLESS_MAIN(TestFlowSample)
#include "tst_flowsample.moc"
