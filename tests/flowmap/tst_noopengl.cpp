#include <QtTest>

#include "flowmap/LinearFlowmap.h"
#include "flowmap/OffscreenRasteriser.h"

using namespace tarn;

// The linear flow map on a platform that offers no OpenGL at all: it must fail with a reason, never hand back
// a black map.
class TestNoOpenGL : public QObject
{
    Q_OBJECT

public:
    // Runs before the application object exists, so it picks the platform.
    static void initMain() { qputenv("QT_QPA_PLATFORM", "minimal"); }

private slots:
    void rasteriserFailsWithReason();
    void linearFlowmapFailsWithOpenGLWarning();

private:
    OffscreenRasteriser rasteriser;
};

void TestNoOpenGL::rasteriserFailsWithReason()
{
    const FlowmapResult result =
        rasteriser.render({FlowArrow{{0, 0}, {2, 0}}, FlowArrow{{10, 0}, {12, 0}}, FlowArrow{{0, 10}, {2, 10}}},
                          {{0, 1, 2}}, QSize(16, 16), QSize(16, 16));
    QVERIFY(result.image.isNull());
    QVERIFY2(result.errorText.contains(QStringLiteral("linear flow map needs OpenGL")),
             qPrintable(result.errorText));
}

void TestNoOpenGL::linearFlowmapFailsWithOpenGLWarning()
{
    const FlowmapResult result = linearFlowmap(
        rasteriser, {FlowArrow{{0, 0}, {2, 0}}, FlowArrow{{10, 0}, {12, 0}}, FlowArrow{{0, 10}, {2, 10}}},
        QSize(16, 16));
    QVERIFY(!result.ok());
    QVERIFY(result.image.isNull());
    QCOMPARE(result.errorTitle, QStringLiteral("OpenGL"));
    QVERIFY2(result.errorText.contains(QStringLiteral("linear flow map needs OpenGL")),
             qPrintable(result.errorText));
}

QTEST_MAIN(TestNoOpenGL)
#include "tst_noopengl.moc"
