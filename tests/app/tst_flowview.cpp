#include <QtTest>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QSemaphore>
#include <QStatusBar>
#include <QUndoStack>

#include <algorithm>
#include <stdexcept>

#include "app/FlowViewMode.h"
#include "app/LiveFlowmap.h"
#include "editing/CanvasView.h"
#include "editing/FlowView.h"
#include "flowmap/FlowmapMethods.h"

#include "support/WindowDriver.h"

using namespace tarntest;

// The flow view in the real window: its modes beside the preview button, the arrows editable on top, and
// the maps that drive it, computed off the GUI thread and never shown once the arrows have moved on.
class TestFlowView : public QObject
{
    Q_OBJECT

private slots:
    void modesFollowThePreviewButton();
    void showsTheFullNaturalNeighbourMap();
    void dragShowsCoarseMapsThenTheFullOne();
    void draggedHandleShowsWithoutANewFrame();
    void editDuringSlowComputationNeverShowsItsMap();
    void animationYieldsWhileMapComputes();
    void failingMethodSaysSoInStatusBarAndKeepsLastMap();
    void throwingComputationIsReportedAsAFailure_data();
    void throwingComputationIsReportedAsAFailure();
    void zoomAndPanMoveTheAnimatedBackground();
    void keptMapShowsAtOnce();
    void mapStateSaysCoarseOrFull();
    void overlaysFollowTheMap_data();
    void overlaysFollowTheMap();

private:
    static FlowView *flowView(const WindowDriver &driver) { return driver.window.findChild<FlowView *>(); }
    static QString mapState(const WindowDriver &driver)
    {
        return driver.window.findChild<QLabel *>(QStringLiteral("flowMapState"))->text().trimmed();
    }
    static tarn::LiveFlowmap *maps(const WindowDriver &driver)
    {
        return driver.window.findChild<tarn::LiveFlowmap *>();
    }
    static QImage fullMap(const WindowDriver &driver,
                          tarn::FlowmapMethod method = tarn::FlowmapMethod::Natural)
    {
        return tarn::computeFlowmap(method, driver.document()->arrows(),
                                    driver.document()->background().size())
            .value();
    }
    // The canvas's pixels as the screen shows them: the viewport's frames are composed into the window there.
    static QImage canvasOnScreen(const WindowDriver &driver)
    {
        QWidget *viewport = driver.view()->viewport();
        const QImage window = driver.window.screen()->grabWindow(driver.window.winId()).toImage();
        return window.copy(QRect(viewport->mapTo(&driver.window, QPoint(0, 0)), viewport->size()));
    }
    // The map a request asks for, computed as the view computes it by default.
    static tarn::Result<QImage> computeAsAsked(const tarn::FlowmapRequest &request)
    {
        tarn::FlowmapOptions options;
        options.outputSize = request.mapSize;
        return tarn::computeFlowmap(request.method, request.arrows, request.backgroundSize, nullptr, nullptr,
                                    options);
    }
    static void drawArrows(WindowDriver &driver)
    {
        driver.drag(QPointF(20, 20), QPointF(40, 20));
        driver.drag(QPointF(150, 30), QPointF(150, 50));
        driver.drag(QPointF(60, 110), QPointF(40, 110));
    }
    static void showFlowView(WindowDriver &driver)
    {
        driver.action("actionShowFlowView")->trigger();
        QTRY_VERIFY(maps(driver)->isIdle());
    }
};

void TestFlowView::modesFollowThePreviewButton()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 150));
    QPushButton *preview = driver.button("previewBtn");
    QAction *background = driver.action("actionShowBackground");
    QAction *colours = driver.action("actionShowFlowmapColours");
    QAction *flow = driver.action("actionShowFlowView");
    QVERIFY(background->isChecked());
    QVERIFY(flow->isEnabled());

    QSignalSpy framesShown(flowView(driver), &FlowView::frameShown);
    flow->trigger();
    QVERIFY(flowView(driver)->isActive());
    QTRY_VERIFY2(framesShown.count() >= 2, "the view animates");
    QVERIFY2(!driver.pixmapItem()->isVisible(), "the animated background replaces the picture");
    QVERIFY(!preview->isChecked());

    preview->setChecked(true);
    QVERIFY(colours->isChecked());
    QVERIFY(!flowView(driver)->isActive());
    framesShown.clear();
    QTest::qWait(100);
    QCOMPARE(framesShown.count(), 0);
    QVERIFY(driver.pixmapItem()->isVisible());

    flow->trigger();
    QVERIFY(!preview->isChecked());
    colours->trigger();
    QVERIFY(preview->isChecked());
    QVERIFY(!flowView(driver)->isActive());
    preview->setChecked(false);
    QVERIFY(background->isChecked());
    QCOMPARE(driver.pixmapItem()->pixmap().toImage().pixel(5, 5), QColor(Qt::darkCyan).rgb());
}

// Natural neighbour by default; arrows drawn in the flow view are the document's like any other.
void TestFlowView::showsTheFullNaturalNeighbourMap()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 150));
    showFlowView(driver);
    drawArrows(driver);
    QCOMPARE(driver.document()->arrows().size(), 3);
    QCOMPARE(driver.elements().size(), 3);
    QTRY_VERIFY(maps(driver)->isIdle());
    QCOMPARE(flowView(driver)->flowmap(), fullMap(driver));

    auto *method = driver.window.findChild<QComboBox *>(QStringLiteral("flowMethod"));
    method->setCurrentIndex(method->findText(QStringLiteral("Linear")));
    QTRY_VERIFY(maps(driver)->isIdle());
    QCOMPARE(flowView(driver)->flowmap(), fullMap(driver, tarn::FlowmapMethod::Linear));
}

void TestFlowView::dragShowsCoarseMapsThenTheFullOne()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 160));
    drawArrows(driver);
    showFlowView(driver);
    const QSize coarse = FlowViewMode::coarseSize(QSize(200, 160));
    QCOMPARE(coarse, QSize(50, 40));

    driver.press(Qt::LeftButton, QPointF(40, 20));
    driver.move(QPointF(60, 40));
    QTRY_COMPARE(flowView(driver)->flowmap().size(), coarse);
    driver.move(QPointF(90, 70));
    // The coarse map of the arrows where the drag has got to.
    QVector<tarn::FlowArrow> dragged = driver.document()->arrows();
    dragged[0].end = QPointF(90, 70);
    tarn::FlowmapOptions options;
    options.outputSize = coarse;
    QTRY_COMPARE(flowView(driver)->flowmap(), tarn::computeFlowmap(tarn::FlowmapMethod::Natural, dragged,
                                                                   QSize(200, 160), nullptr, nullptr, options)
                                                  .value());

    driver.release(Qt::LeftButton, QPointF(90, 70));
    QTRY_VERIFY(maps(driver)->isIdle());
    QCOMPARE(flowView(driver)->flowmap(), fullMap(driver));
}

// The arrows are painted over the last frame: a dragged arrow shows where the mouse has taken it although no
// frame comes (the animation paused, the drag's maps held up).
void TestFlowView::draggedHandleShowsWithoutANewFrame()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 150), Qt::black);
    driver.drag(QPointF(40, 40), QPointF(80, 40));
    driver.action("actionPauseFlow")->setChecked(true);
    showFlowView(driver);
    QTRY_COMPARE(flowView(driver)->shownFlowmapSerial(), flowView(driver)->flowmapSerial());
    QSemaphore mayFinish;
    maps(driver)->setCompute([&](const tarn::FlowmapRequest &request, tarn::FlowmapProgress &) {
        mayFinish.acquire();
        return computeAsAsked(request);
    });
    QSignalSpy framesShown(flowView(driver), &FlowView::frameShown);
    // Over the black background, the arrow is the only colour (red, or cyan once selected).
    const auto arrowAt = [&](QPointF scenePoint) {
        const QImage canvas = canvasOnScreen(driver);
        const QPoint centre = driver.toView(scenePoint);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QRgb pixel = canvas.pixel(centre + QPoint(dx, dy));
                if (std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) > 128)
                    return true;
            }
        return false;
    };
    QVERIFY(arrowAt(QPointF(60, 40)));
    QVERIFY(!arrowAt(QPointF(60, 70)));

    driver.press(Qt::LeftButton, QPointF(80, 40));
    driver.move(QPointF(80, 100));
    QTRY_VERIFY2(arrowAt(QPointF(60, 70)), "the arrow from (40, 40) to (80, 100)");
    QCOMPARE(framesShown.count(), 0);
    driver.release(Qt::LeftButton, QPointF(80, 100));
    mayFinish.release(100);
    QTRY_VERIFY(maps(driver)->isIdle());
}

// The first map is held up until the document has changed: it must be dropped, and the map of the arrows
// as they are now shown instead.
void TestFlowView::editDuringSlowComputationNeverShowsItsMap()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 150));
    drawArrows(driver);
    QSemaphore firstMayFinish;
    std::atomic<int> started{0};
    // The held computation takes no notice of being cancelled: its result comes anyway.
    maps(driver)->setCompute([&](const tarn::FlowmapRequest &request, tarn::FlowmapProgress &) {
        if (started++ == 0)
            firstMayFinish.acquire();
        return computeAsAsked(request);
    });
    QList<QVector<tarn::FlowArrow>> shown;
    connect(maps(driver), &tarn::LiveFlowmap::mapReady, this,
            [&](const QImage &, const tarn::FlowmapRequest &request) { shown.append(request.arrows); });

    driver.action("actionShowFlowView")->trigger();
    QTRY_COMPARE(started.load(), 1);
    driver.document()->addArrow({{100, 60}, {120, 90}});
    firstMayFinish.release();
    QTRY_VERIFY(maps(driver)->isIdle());

    // The held map, then the new arrows' coarse and full maps; only the last two were shown.
    QCOMPARE(started.load(), 3);
    QCOMPARE(shown.size(), 2);
    for (const QVector<tarn::FlowArrow> &arrows : std::as_const(shown))
        QCOMPARE(arrows.size(), 4);
    QCOMPARE(flowView(driver)->flowmap(), fullMap(driver));
}

// The tests' Mesa renders in software: while a map is computed the frames come less often, but they keep
// coming, and the usual pace is back once the map is in.
void TestFlowView::animationYieldsWhileMapComputes()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 150));
    drawArrows(driver);
    showFlowView(driver);
    if (!flowView(driver)->rendersInSoftware())
        QSKIP("A graphics card draws the view: its frames leave the processors to the maps already.");
    QVERIFY(!flowView(driver)->isYielding());
    QSemaphore mayFinish;
    maps(driver)->setCompute([&](const tarn::FlowmapRequest &request, tarn::FlowmapProgress &) {
        mayFinish.acquire();
        return computeAsAsked(request);
    });
    int frames = 0;
    connect(flowView(driver), &FlowView::frameShown, this, [&] { ++frames; });

    driver.document()->addArrow({{100, 60}, {120, 90}});
    QTRY_VERIFY(flowView(driver)->isYielding());
    QTRY_VERIFY(frames >= 3);
    QVERIFY(flowView(driver)->isYielding());

    // The coarse map and the full one.
    mayFinish.release(2);
    QTRY_VERIFY(maps(driver)->isIdle());
    QVERIFY(!flowView(driver)->isYielding());
    QCOMPARE(flowView(driver)->flowmap(), fullMap(driver));
}

void TestFlowView::failingMethodSaysSoInStatusBarAndKeepsLastMap()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 150));
    drawArrows(driver);
    showFlowView(driver);
    const QImage natural = flowView(driver)->flowmap();
    QVERIFY(!natural.isNull());

    auto *method = driver.window.findChild<QComboBox *>(QStringLiteral("flowMethod"));
    method->setCurrentIndex(method->findText(QStringLiteral("Cubic")));
    QTRY_VERIFY(maps(driver)->isIdle());
    QTRY_VERIFY2(driver.window.statusBar()->currentMessage().contains(QStringLiteral("at least 10 points")),
                 qPrintable(driver.window.statusBar()->currentMessage()));
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(flowView(driver)->flowmap(), natural);
}

void TestFlowView::throwingComputationIsReportedAsAFailure_data()
{
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("reported");
    QTest::newRow("standard exception") << true << "The flow map could not be made: the cache is gone";
    QTest::newRow("anything else") << false << "The flow map could not be made: an unknown error occurred.";
}

// A computation set from outside may throw on its worker thread: the view says so, as it does for a method
// that fails, and the window goes on.
void TestFlowView::throwingComputationIsReportedAsAFailure()
{
    QFETCH(bool, standard);
    QFETCH(QString, reported);
    WindowDriver driver;
    driver.setBackground(QSize(200, 150));
    drawArrows(driver);
    maps(driver)->setCompute(
        [standard](const tarn::FlowmapRequest &, tarn::FlowmapProgress &) -> tarn::Result<QImage> {
            if (standard)
                throw std::runtime_error("the cache is gone");
            throw 42;
        });
    QList<tarn::Failure> failures;
    connect(maps(driver), &tarn::LiveFlowmap::failed, this,
            [&](const tarn::Result<QImage> &result) { failures.append(result.failure()); });
    showFlowView(driver);
    QCOMPARE(failures.size(), 2); // the coarse map's and the full one's
    for (const tarn::Failure &failure : std::as_const(failures)) {
        QCOMPARE(failure.title, QStringLiteral("Natural Neighbor Interpolation"));
        QCOMPARE(failure.text, reported);
    }
    QCOMPARE(driver.window.statusBar()->currentMessage(), QStringLiteral("Flow view: %1").arg(reported));
    QVERIFY(flowView(driver)->flowmap().isNull());
}

// The view draws the background where the scene has it, at every zoom and scroll: with the flow still, the
// pixel on screen over a scene point has the background's colour there.
void TestFlowView::zoomAndPanMoveTheAnimatedBackground()
{
    WindowDriver driver;
    QImage background(200, 150, QImage::Format_RGB32);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x)
            background.setPixel(x, y, qRgb(x < 100 ? 255 : 0, y < 75 ? 255 : 0, 128));
    tarn::DocumentContent content = driver.document()->snapshot();
    content.background = background;
    driver.document()->replace(content, QStringLiteral("Load image"), false);
    driver.window.findChild<QDoubleSpinBox *>(QStringLiteral("flowStrength"))->setValue(0);
    showFlowView(driver);
    auto *canvas = qobject_cast<CanvasView *>(driver.view());

    const auto checkAt = [&](QPointF scenePoint) {
        const QImage frame = canvasOnScreen(driver);
        const QPoint onScreen = driver.toView(scenePoint);
        const QRgb expected = background.pixel(scenePoint.toPoint());
        const QRgb actual = frame.pixel(onScreen);
        return qAbs(qRed(actual) - qRed(expected)) <= 2 && qAbs(qGreen(actual) - qGreen(expected)) <= 2;
    };
    canvas->setZoom(8.0, QPoint(0, 0));
    for (QPointF point : {QPointF(20, 20), QPointF(120, 20), QPointF(20, 100), QPointF(120, 100)}) {
        canvas->centerOn(point);
        QTRY_VERIFY2(checkAt(point), qPrintable(QStringLiteral("at %1, %2").arg(point.x()).arg(point.y())));
    }
    const int scrolled = canvas->horizontalScrollBar()->value();
    driver.press(Qt::MiddleButton, QPointF(110, 90));
    driver.move(QPointF(100, 90));
    driver.release(Qt::MiddleButton, QPointF(100, 90));
    QVERIFY(canvas->horizontalScrollBar()->value() != scrolled);
    QTRY_VERIFY(checkAt(QPointF(105, 80)));
}

// Going back to a method, or undoing to arrows shown before, shows the map kept for them at once: nothing
// is computed again.
void TestFlowView::keptMapShowsAtOnce()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 150));
    drawArrows(driver);
    showFlowView(driver);
    const QImage natural = flowView(driver)->flowmap();
    QCOMPARE(natural, fullMap(driver));
    auto *method = driver.window.findChild<QComboBox *>(QStringLiteral("flowMethod"));
    method->setCurrentIndex(method->findText(QStringLiteral("Linear")));
    QTRY_VERIFY(maps(driver)->isIdle());
    QCOMPARE(flowView(driver)->flowmap(), fullMap(driver, tarn::FlowmapMethod::Linear));

    QSignalSpy computations(maps(driver), &tarn::LiveFlowmap::busyChanged);
    method->setCurrentIndex(method->findText(QStringLiteral("Natural")));
    QCOMPARE(flowView(driver)->flowmap(), natural);
    QVERIFY(maps(driver)->isIdle());
    QCOMPARE(mapState(driver), QStringLiteral("Full map"));

    driver.document()->addArrow({{100, 60}, {120, 90}});
    QTRY_VERIFY(maps(driver)->isIdle());
    QVERIFY(flowView(driver)->flowmap() != natural);
    computations.clear();
    driver.document()->undoStack()->undo();
    QCOMPARE(flowView(driver)->flowmap(), natural);
    QVERIFY(maps(driver)->isIdle());
    QCOMPARE(computations.size(), 0);

    // Leaving the view and coming back shows it too.
    driver.action("actionShowBackground")->trigger();
    QCOMPARE(mapState(driver), QString());
    driver.action("actionShowFlowView")->trigger();
    QCOMPARE(flowView(driver)->flowmap(), natural);
    QCOMPARE(computations.size(), 0);
}

// While the full map is computed the coarse one shows, and the label says so with the full map's progress.
void TestFlowView::mapStateSaysCoarseOrFull()
{
    WindowDriver driver;
    driver.setBackground(QSize(200, 160));
    drawArrows(driver);
    QSemaphore fullMayFinish;
    maps(driver)->setCompute([&](const tarn::FlowmapRequest &request, tarn::FlowmapProgress &progress) {
        if (request.mapSize == request.backgroundSize) {
            progress.setTotal(4);
            progress.advance(1);
            fullMayFinish.acquire();
        }
        return computeAsAsked(request);
    });
    driver.action("actionShowFlowView")->trigger();
    QTRY_COMPARE(mapState(driver), QStringLiteral("Coarse map \u00b7 full map 25 %"));
    QCOMPARE(flowView(driver)->flowmap().size(), FlowViewMode::coarseSize(QSize(200, 160)));
    fullMayFinish.release();
    QTRY_VERIFY(maps(driver)->isIdle());
    QCOMPARE(mapState(driver), QStringLiteral("Full map"));
}

void TestFlowView::overlaysFollowTheMap_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("direction glyphs") << QStringLiteral("actionFlowGlyphs");
    QTest::newRow("flow lines") << QStringLiteral("actionFlowLines");
}

// With one arrow the map is its direction everywhere: the overlay is drawn as white strokes on the black
// background, and nothing is once it is switched off.
void TestFlowView::overlaysFollowTheMap()
{
    QFETCH(QString, action);
    WindowDriver driver;
    driver.setBackground(QSize(200, 150), Qt::black);
    driver.document()->addArrow({{90, 75}, {110, 75}});
    driver.window.findChild<QDoubleSpinBox *>(QStringLiteral("flowStrength"))->setValue(0);
    showFlowView(driver);
    const QRect picture(driver.toView(QPointF(0, 0)), driver.toView(QPointF(200, 150)));
    const auto litPixels = [&] {
        const QImage frame = canvasOnScreen(driver);
        int lit = 0;
        for (int y = picture.top() + 2; y < picture.bottom() - 2; ++y)
            for (int x = picture.left() + 2; x < picture.right() - 2; ++x)
                lit += qGray(frame.pixel(x, y)) > 128 && qRed(frame.pixel(x, y)) > 128 ? 1 : 0;
        return lit;
    };
    QAction *overlay = driver.action(qPrintable(action));
    QVERIFY(overlay->isEnabled());
    // The arrow itself is red: only white counts.
    QTRY_COMPARE(litPixels(), 0);
    overlay->setChecked(true);
    QTRY_VERIFY(litPixels() > 50);
    overlay->setChecked(false);
    QTRY_COMPARE(litPixels(), 0);
}

QTEST_MAIN(TestFlowView)
#include "tst_flowview.moc"
