/*
 * Tests the linear flowmap and its thumbnail, which fill triangles between arrow midpoints with a
 * colour from the arrows' directions and leave the rest opaque black. One OffscreenRasteriser
 * member serves every test, so each rendering runs after whatever the previous test drew. Results
 * come back as Result<QImage>, and a failure's title and text are printed when a check fails.
 * Pixel checks go through firstDifference, which takes an expected colour for each pixel, or
 * nullopt where either colour passes.
 */
#include <QtTest>

#include "RenderChecks.h"
#include "flowmap/LinearFlowmap.h"
#include "flowmap/FlowmapMethods.h"
#include "flowmap/OffscreenRasteriser.h"
#include "io/FlowFieldFile.h"
#include "support/ScopedEnvironment.h"
#include "support/StoredImage.h"

#include <QTemporaryDir>

#include <cmath>

using namespace tarn;
using namespace tarn::testing;

// Registers FlowmapOptions with the meta-type system so it can be a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(tarn::FlowmapOptions)

class TestLinearFlowmap : public QObject
{
    Q_OBJECT

private slots:
    void rectangleOfArrowsIsCoveredByTwoTriangles();
    void noTrianglesGiveOpaqueBlack_data();
    void noTrianglesGiveOpaqueBlack();
    void missingQdelaunayFailsWithReason();
    void mapsAreTheOnesMadeBefore_data();
    void mapsAreTheOnesMadeBefore();
    void keptFramebufferGivesTheSameMaps();
    void thumbnailSize_data();
    void thumbnailSize();
    void thumbnailIsAScaledProjection();

private:
    // Kept across all slots on purpose: the context and framebuffer persist between renderings,
    // which keptFramebufferGivesTheSameMaps relies on.
    OffscreenRasteriser rasteriser;
};

void TestLinearFlowmap::rectangleOfArrowsIsCoveredByTwoTriangles()
{
    // Cocircular midpoints, all pointing right but of different lengths: the rectangle between them is one
    // flat colour, the rest black.
    const QVector<FlowArrow> arrows{arrowAt({4, 3}, {20, 0}), arrowAt({36, 3}, {2, 0}),
                                    arrowAt({36, 27}, {1, 0}), arrowAt({4, 27}, {9, 0})};
    // Every arrow points along +x, so length does not change the colour: lengths 20, 2, 1 and 9
    // all give red 255 for full +x and green 127 for zero y.
    const Result<QImage> result = linearFlowmap(rasteriser, arrows, QSize(40, 30));
    QVERIFY2(result.ok(), qPrintable(result.failure().title + QStringLiteral(": ") + result.failure().text));
    QCOMPARE(result.value().size(), QSize(40, 30));
    QCOMPARE(result.value().format(), QImage::Format_ARGB32);
    const QString difference =
        firstDifference(result.value(), [](int column, int row) -> std::optional<QRgb> {
            // Half-open bounds: the midpoints at x 4 and 36 and y 3 and 27 make columns 4 to 35
            // and rows 3 to 26 the filled ones.
            const bool inside = column >= 4 && column < 36 && row >= 3 && row < 27;
            return inside ? qRgba(255, 127, 0, 255) : opaqueBlack;
        });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestLinearFlowmap::noTrianglesGiveOpaqueBlack_data()
{
    QTest::addColumn<QVector<FlowArrow>>("arrows");
    // Fewer than three midpoints, or midpoints on one line, give no triangle, so every pixel stays
    // black.
    QTest::newRow("no arrows") << QVector<FlowArrow>{};
    QTest::newRow("two arrows") << QVector<FlowArrow>{arrowAt({2, 2}, {1, 0}), arrowAt({20, 10}, {0, 1})};
    // The midpoints (2, 2), (12, 7) and (22, 12) each step by (10, 5), so all three lie on one
    // line.
    QTest::newRow("midpoints on one line")
        << QVector<FlowArrow>{arrowAt({2, 2}, {1, 0}), arrowAt({12, 7}, {0, 1}), arrowAt({22, 12}, {1, 1})};
}

void TestLinearFlowmap::noTrianglesGiveOpaqueBlack()
{
    QFETCH(QVector<FlowArrow>, arrows);
    const Result<QImage> result = linearFlowmap(rasteriser, arrows, QSize(24, 16));
    QVERIFY2(result.ok(), qPrintable(result.failure().title + QStringLiteral(": ") + result.failure().text));
    QCOMPARE(result.value().size(), QSize(24, 16));
    const QString difference =
        firstDifference(result.value(), [](int, int) -> std::optional<QRgb> { return opaqueBlack; });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestLinearFlowmap::missingQdelaunayFailsWithReason()
{
    QTemporaryDir emptyDir;
    const Result<QImage> result = [&] {
        // With PATH set to an empty folder the qdelaunay process cannot be found; the guard lives
        // only inside the lambda, so the change covers this one call.
        const tarntest::ScopedEnvironmentVariable path("PATH", QFile::encodeName(emptyDir.path()));
        return linearFlowmap(rasteriser, {arrowAt({8, 6}, {1, 0})}, QSize(16, 12));
    }();
    QVERIFY(!result.ok());
    QCOMPARE(result.failure().title, QStringLiteral("qdelaunay failed"));
    QCOMPARE(result.failure().text, QStringLiteral("Failed to start qdelaunay"));
}

void TestLinearFlowmap::mapsAreTheOnesMadeBefore_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<FlowmapOptions>("options");
    // One options value is changed from row to row: each depth row overwrites only depth.
    FlowmapOptions options;
    QTest::newRow("8 bits") << QStringLiteral("linear-8.png") << options;
    options.depth = FlowmapDepth::Bits16;
    QTest::newRow("16 bits") << QStringLiteral("linear-16.png") << options;
    options.depth = FlowmapDepth::Half;
    QTest::newRow("half") << QStringLiteral("linear-half.exr") << options;
    options.depth = FlowmapDepth::Float;
    QTest::newRow("float") << QStringLiteral("linear-float.exr") << options;
    // Reset first, so the last row has the default depth with only yUp, tile and speed changed.
    options = FlowmapOptions();
    options.yUp = true;
    options.tile = true;
    options.speed = SpeedRule::FromLongest;
    QTest::newRow("Y up, tiled, speed from length") << QStringLiteral("linear-options.png") << options;
}

// The maps in tests/data/linear were written by tarn-bake from arrows.ff beside them (97 x 61, twelve arrows
// at fractional positions, one shorter than a pixel) when the rasteriser was a hidden widget: the rasteriser
// must still give those exact levels at every depth.
void TestLinearFlowmap::mapsAreTheOnesMadeBefore()
{
    QFETCH(QString, fixture);
    QFETCH(FlowmapOptions, options);
    const QString folder = QStringLiteral(TARN_TEST_DATA_DIR "/linear/");
    QFile arrowsFile(folder + QStringLiteral("arrows.ff"));
    QVERIFY(arrowsFile.open(QIODevice::ReadOnly));
    const Result<FlowFieldContent> arrows = readFlowField(arrowsFile);
    QVERIFY2(arrows.ok(), qPrintable(arrows.failure().text));
    const Result<QImage> result = computeFlowmap(FlowmapMethod::Linear, arrows.value().arrows, QSize(97, 61),
                                                 &rasteriser, nullptr, options);
    QVERIFY2(result.ok(), qPrintable(result.failure().text));
    const tarntest::StoredImage before = tarntest::readStoredImage(folder + fixture);
    QVERIFY2(before.error.isEmpty(), qPrintable(before.error));
    QCOMPARE(result.value().size(), before.size);
    // Compares every channel as a float. Dividing the channel index by 4 gives the pixel, so a
    // mismatch at channel 10 is reported as pixel 2.
    const std::vector<float> now = tarntest::allMapChannels(result.value());
    const auto differs =
        std::mismatch(now.begin(), now.end(), before.channels.begin(), before.channels.end());
    QVERIFY2(differs.first == now.end(),
             qPrintable(QStringLiteral("pixel %1 differs").arg((differs.first - now.begin()) / 4)));
}

// One context and framebuffer serve every rendering: a map must not depend on what was rendered before it.
void TestLinearFlowmap::keptFramebufferGivesTheSameMaps()
{
    QVector<FlowArrow> arrows;
    // Spreads 40 unit arrows with the multipliers 37 and 53 modulo the sizes. For example, k = 3
    // gives midpoint (14, 17) with direction angle 2.7 radians.
    for (int k = 0; k < 40; ++k)
        arrows.append(
            arrowAt({double((k * 37) % 97), double((k * 53) % 71)}, {std::cos(k * 0.9), std::sin(k * 0.9)}));
    OffscreenRasteriser fresh;
    const Result<QImage> expected = linearFlowmap(fresh, arrows, QSize(97, 71));
    QVERIFY2(expected.ok(), qPrintable(expected.failure().text));
    // Each 97 x 71 rendering follows one of another size, so matching the fresh rasteriser's
    // output shows that no earlier content or size carries over.
    for (const QSize size : {QSize(97, 71), QSize(300, 20), QSize(97, 71), QSize(20, 15), QSize(97, 71)}) {
        const Result<QImage> result = linearFlowmap(rasteriser, arrows, size);
        QVERIFY2(result.ok(), qPrintable(result.failure().text));
        QCOMPARE(result.value().size(), size);
        if (size == QSize(97, 71))
            QVERIFY(result.value() == expected.value());
    }
}

void TestLinearFlowmap::thumbnailSize_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("expected");
    // Fits inside 100 x 75 with the aspect kept. A square is limited by the height (75 x 75), and
    // 2000 x 100 by the width (100 x 5).
    QTest::newRow("square into the button") << QSize(4096, 4096) << QSize(75, 75);
    QTest::newRow("same shape as the button") << QSize(1024, 768) << QSize(100, 75);
    QTest::newRow("wide strip") << QSize(2000, 100) << QSize(100, 5);
    // 10000 x 10 would scale to a tenth of a row, but at least one row is kept.
    QTest::newRow("hair-thin strip keeps one row") << QSize(10000, 10) << QSize(100, 1);
    // Sources that already fit are returned unchanged rather than scaled up.
    QTest::newRow("small image is not enlarged") << QSize(50, 40) << QSize(50, 40);
    QTest::newRow("no image") << QSize(0, 0) << QSize();
}

void TestLinearFlowmap::thumbnailSize()
{
    QFETCH(QSize, source);
    QFETCH(QSize, expected);
    QCOMPARE(tarn::thumbnailSize(source, QSize(100, 75)), expected);
}

// The thumbnail of a 4000 x 3000 map, rendered at 100 x 75, shows the map's triangles a fortieth the size:
// one flat triangle over the left and top halves, black elsewhere.
void TestLinearFlowmap::thumbnailIsAScaledProjection()
{
    // Arrows at three corners, all pointing down +y, give one triangle over the top-left half.
    // Zero x gives red 127, and positive y gives green 255.
    const QVector<FlowArrow> arrows{arrowAt({0, 0}, {0, 30}), arrowAt({4000, 0}, {0, 5}),
                                    arrowAt({0, 3000}, {0, 12})};
    const Result<QImage> result =
        linearFlowmapThumbnail(rasteriser, arrows, QSize(4000, 3000), QSize(100, 75));
    QVERIFY2(result.ok(), qPrintable(result.failure().text));
    QCOMPARE(result.value().size(), QSize(100, 75));
    QCOMPARE(result.value().format(), QImage::Format_ARGB32);
    const QString difference =
        firstDifference(result.value(), [](int column, int row) -> std::optional<QRgb> {
            // The hypotenuse runs from (100, 0) to (0, 75) in thumbnail pixels; centres near it may go either
            // way.
            const double side = (column + 0.5) / 100.0 + (row + 0.5) / 75.0 - 1.0;
            // side is negative inside the triangle. Pixel (49, 37) gives 0.495 + 0.5067 - 1 =
            // 0.0017, which is inside the 0.02 margin, so it is not checked.
            if (std::abs(side) < 0.02)
                return std::nullopt;
            return side < 0 ? qRgba(127, 255, 0, 255) : opaqueBlack;
        });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

QTEST_MAIN(TestLinearFlowmap)
#include "tst_linearflowmap.moc"
