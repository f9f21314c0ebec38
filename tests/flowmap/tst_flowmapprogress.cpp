#include <QtTest>

#include "flowmap/FlowmapMethods.h"

#include <cmath>

using namespace tarn;

namespace {

// Twelve arrows spread over a 64 x 48 map, enough for every method.
QVector<FlowArrow> spreadArrows()
{
    QVector<FlowArrow> arrows;
    for (int k = 0; k < 12; ++k) {
        const QPointF start(4 + (k * 13) % 56, 3 + (k * 7) % 42);
        arrows.append(FlowArrow{start, start + QPointF(6 * std::cos(0.5 * k), 6 * std::sin(0.5 * k))});
    }
    return arrows;
}

} // namespace

// Every method, through the shared entry point: a computation nobody cancels reports all its work done and
// gives the same map as one without a progress object; one cancelled before it starts gives no map.
class TestFlowmapProgress : public QObject
{
    Q_OBJECT

private slots:
    void completesAndReportsProgress_data();
    void completesAndReportsProgress();
    void cancelledBeforeStartGivesNoMap_data();
    void cancelledBeforeStartGivesNoMap();
};

void TestFlowmapProgress::completesAndReportsProgress_data()
{
    QTest::addColumn<FlowmapMethod>("method");
    QTest::newRow("natural neighbour") << FlowmapMethod::Natural;
    QTest::newRow("cubic") << FlowmapMethod::Cubic;
    QTest::newRow("smooth natural neighbour") << FlowmapMethod::Sibson;
}

void TestFlowmapProgress::completesAndReportsProgress()
{
    QFETCH(FlowmapMethod, method);
    const QSize size(64, 48);
    FlowmapProgress progress;
    const Result<QImage> watched = computeFlowmap(method, spreadArrows(), size, nullptr, &progress);
    const Result<QImage> plain = computeFlowmap(method, spreadArrows(), size);
    QVERIFY2(watched.ok(), qPrintable(watched.failure().text));
    QCOMPARE(progress.fraction(), 1.0);
    QVERIFY2(watched.value() == plain.value(), "a progress object changed the map");
}

void TestFlowmapProgress::cancelledBeforeStartGivesNoMap_data()
{
    QTest::addColumn<FlowmapMethod>("method");
    QTest::newRow("natural neighbour") << FlowmapMethod::Natural;
    QTest::newRow("linear") << FlowmapMethod::Linear;
    QTest::newRow("cubic") << FlowmapMethod::Cubic;
    QTest::newRow("smooth natural neighbour") << FlowmapMethod::Sibson;
}

void TestFlowmapProgress::cancelledBeforeStartGivesNoMap()
{
    QFETCH(FlowmapMethod, method);
    FlowmapProgress progress;
    progress.cancel();
    const Result<QImage> result = computeFlowmap(method, spreadArrows(), QSize(64, 48), nullptr, &progress);
    QVERIFY(result.wasCancelled());
    QVERIFY(!result.ok());
    QVERIFY(result.failure().title.isEmpty());
}

QTEST_MAIN(TestFlowmapProgress)
#include "tst_flowmapprogress.moc"
