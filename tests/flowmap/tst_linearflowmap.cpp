#include <QtTest>

#include "RenderChecks.h"
#include "flowmap/LinearFlowmap.h"
#include "flowmap/Tarn_GLWidget.h"
#include "support/ScopedEnvironment.h"

#include <QTemporaryDir>

using namespace tarn;
using namespace tarn::testing;

class TestLinearFlowmap : public QObject
{
    Q_OBJECT

private slots:
    void rectangleOfArrowsIsCoveredByTwoTriangles();
    void noTrianglesGiveOpaqueBlack_data();
    void noTrianglesGiveOpaqueBlack();
    void zeroSizeRendersAtRasteriserSize();
    void missingQdelaunayFailsAndKeepsTheLastLists();

private:
    Tarn_GLWidget rasteriser;
};

void TestLinearFlowmap::rectangleOfArrowsIsCoveredByTwoTriangles()
{
    // Cocircular midpoints, all pointing right but of different lengths: the rectangle between them is one
    // flat colour, the rest black.
    const QVector<FlowArrow> arrows{arrowAt({4, 3}, {20, 0}), arrowAt({36, 3}, {2, 0}),
                                    arrowAt({36, 27}, {1, 0}), arrowAt({4, 27}, {9, 0})};
    const FlowmapResult result = linearFlowmap(rasteriser, arrows, QSize(40, 30));
    QVERIFY2(result.ok(), qPrintable(result.errorTitle + QStringLiteral(": ") + result.errorText));
    QCOMPARE(result.image.size(), QSize(40, 30));
    QCOMPARE(result.image.format(), QImage::Format_ARGB32);
    const QString difference = firstDifference(result.image, [](int column, int row) -> std::optional<QRgb> {
        const bool inside = column >= 4 && column < 36 && row >= 3 && row < 27;
        return inside ? qRgba(255, 127, 0, 255) : opaqueBlack;
    });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestLinearFlowmap::noTrianglesGiveOpaqueBlack_data()
{
    QTest::addColumn<QVector<FlowArrow>>("arrows");
    QTest::newRow("no arrows") << QVector<FlowArrow>{};
    QTest::newRow("two arrows") << QVector<FlowArrow>{arrowAt({2, 2}, {1, 0}), arrowAt({20, 10}, {0, 1})};
    QTest::newRow("midpoints on one line")
        << QVector<FlowArrow>{arrowAt({2, 2}, {1, 0}), arrowAt({12, 7}, {0, 1}), arrowAt({22, 12}, {1, 1})};
}

void TestLinearFlowmap::noTrianglesGiveOpaqueBlack()
{
    QFETCH(QVector<FlowArrow>, arrows);
    const FlowmapResult result = linearFlowmap(rasteriser, arrows, QSize(24, 16));
    QVERIFY2(result.ok(), qPrintable(result.errorTitle + QStringLiteral(": ") + result.errorText));
    QCOMPARE(result.image.size(), QSize(24, 16));
    const QString difference =
        firstDifference(result.image, [](int, int) -> std::optional<QRgb> { return opaqueBlack; });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestLinearFlowmap::zeroSizeRendersAtRasteriserSize()
{
    rasteriser.resize(33, 17);
    const FlowmapResult result = linearFlowmap(rasteriser, {}, QSize());
    QVERIFY2(result.ok(), qPrintable(result.errorTitle + QStringLiteral(": ") + result.errorText));
    QCOMPARE(result.image.size(), QSize(33, 17));
}

void TestLinearFlowmap::missingQdelaunayFailsAndKeepsTheLastLists()
{
    const QVector<FlowArrow> arrows{arrowAt({1, 1}, {0, 1}), arrowAt({15, 1}, {0, 1}),
                                    arrowAt({1, 11}, {0, 1})};
    const FlowmapResult before = linearFlowmap(rasteriser, arrows, QSize(16, 12));
    QVERIFY2(before.ok(), qPrintable(before.errorTitle + QStringLiteral(": ") + before.errorText));

    QTemporaryDir emptyDir;
    FlowmapResult result;
    {
        const tarntest::ScopedEnvironmentVariable path("PATH", QFile::encodeName(emptyDir.path()));
        result = linearFlowmap(rasteriser, {arrowAt({8, 6}, {1, 0})}, QSize(16, 12));
    }
    QVERIFY(!result.ok());
    QCOMPARE(result.errorTitle, QStringLiteral("qdelaunay failed"));
    QCOMPARE(result.errorText, QStringLiteral("Failed to start qdelaunay"));
    QVERIFY(result.image.isNull());

    const QImage again =
        rasteriser.renderPixmap(16, 12, false).toImage().convertToFormat(QImage::Format_ARGB32);
    const QString difference = firstDifference(
        again, [&](int column, int row) -> std::optional<QRgb> { return before.image.pixel(column, row); });
    QVERIFY2(difference.isEmpty(),
             qPrintable(QStringLiteral("the rasteriser's lists changed: ") + difference));
}

QTEST_MAIN(TestLinearFlowmap)
#include "tst_linearflowmap.moc"
