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
    const Result<QImage> result = rasteriser.render(
        {FlowArrow{{0, 0}, {2, 0}}, FlowArrow{{10, 0}, {12, 0}}, FlowArrow{{0, 10}, {2, 10}}}, {{0, 1, 2}},
        QSize(16, 16), QSize(16, 16));
    QVERIFY2(result.failure().text.contains(QStringLiteral("linear flow map needs OpenGL")),
             qPrintable(result.failure().text));
}

void TestNoOpenGL::linearFlowmapFailsWithOpenGLWarning()
{
    const Result<QImage> result = linearFlowmap(
        rasteriser, {FlowArrow{{0, 0}, {2, 0}}, FlowArrow{{10, 0}, {12, 0}}, FlowArrow{{0, 10}, {2, 10}}},
        QSize(16, 16));
    QVERIFY(!result.ok());
    QCOMPARE(result.failure().title, QStringLiteral("OpenGL"));
    QVERIFY2(result.failure().text.contains(QStringLiteral("linear flow map needs OpenGL")),
             qPrintable(result.failure().text));
}

QTEST_MAIN(TestNoOpenGL)
#include "tst_noopengl.moc"
