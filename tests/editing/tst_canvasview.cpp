#include <QtTest>

#include <QScrollBar>

#include "editing/CanvasView.h"
#include "support/WindowDriver.h"

using tarntest::WindowDriver;

// Navigating the canvas, and editing at any zoom: handles stay 6 screen pixels wide and grabbable.
class TestCanvasView : public QObject
{
    Q_OBJECT

private slots:
    void handlesWorkAtEveryZoom_data();
    void handlesWorkAtEveryZoom();
    void wheelZoomsAboutTheCursor();
    void zoomCommandsAndPanning();
    void dragAlongTheTopEdgeStaysPut();
    void drawingAreaFollowsTheImage();
    void firstThumbnailDoesNotMoveTheCanvas();

private:
    static CanvasView *canvas(const WindowDriver &driver) { return static_cast<CanvasView *>(driver.view()); }
};

void TestCanvasView::handlesWorkAtEveryZoom_data()
{
    QTest::addColumn<qreal>("zoom");
    QTest::newRow("25 %") << 0.25;
    QTest::newRow("100 %") << 1.0;
    QTest::newRow("400 %") << 4.0;
}

void TestCanvasView::handlesWorkAtEveryZoom()
{
    QFETCH(qreal, zoom);
    WindowDriver driver;
    driver.setBackground(QSize(800, 600));
    canvas(driver)->setZoom(zoom, QPoint(0, 0));
    QCOMPARE(canvas(driver)->zoom(), zoom);
    const QPointF start(100, 100);
    const QPointF end = start + QPointF(160, 80) / zoom; // 160 x 80 screen pixels at every zoom
    driver.drag(start, end);
    QCOMPARE(driver.elements().size(), 1);
    Tarn_FlowElementHandle *tip = driver.elements().first()->getEndHandle();
    QCOMPARE(tip->mapRectToScene(tip->rect()).width() * zoom, 6.0);

    // Grabbed two screen pixels off its centre, the tip follows the mouse; nothing new is drawn.
    const QPoint grab = driver.toView(end) + QPoint(2, -2);
    const QPoint drop = grab + QPoint(40, 30);
    QTest::mousePress(driver.view()->viewport(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(driver.view()->viewport(), drop);
    QTest::mouseRelease(driver.view()->viewport(), Qt::LeftButton, {}, drop);
    QCOMPARE(driver.elements().size(), 1);
    const QPointF moved = driver.elements().first()->endPos() - end;
    QVERIFY2(qAbs(moved.x() - 40 / zoom) < 1e-9 && qAbs(moved.y() - 30 / zoom) < 1e-9,
             qPrintable(QStringLiteral("moved by %1, %2").arg(moved.x()).arg(moved.y())));

    // A right press just inside the square deletes the arrow.
    const QPoint edge = driver.toView(driver.elements().first()->endPos()) + QPoint(-2, 2);
    QTest::mousePress(driver.view()->viewport(), Qt::RightButton, {}, edge);
    QTest::mouseRelease(driver.view()->viewport(), Qt::RightButton, {}, edge);
    QVERIFY(driver.elements().isEmpty());
}

void TestCanvasView::wheelZoomsAboutTheCursor()
{
    WindowDriver driver;
    driver.setBackground(QSize(2000, 1500));
    canvas(driver)->zoomToActualSize();
    const QPoint cursor(150, 100);
    const QPointF under = driver.view()->mapToScene(cursor);
    QWheelEvent wheel(cursor, driver.view()->viewport()->mapToGlobal(cursor), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(driver.view()->viewport(), &wheel);
    QCOMPARE(canvas(driver)->zoom(), 1.25 * 1.25);
    const QPointF after = driver.view()->mapToScene(cursor);
    QVERIFY2(QLineF(under, after).length() < 1.0, qPrintable(QStringLiteral("%1, %2 moved to %3, %4")
                                                                 .arg(under.x())
                                                                 .arg(under.y())
                                                                 .arg(after.x())
                                                                 .arg(after.y())));
}

void TestCanvasView::zoomCommandsAndPanning()
{
    WindowDriver driver;
    driver.setBackground(QSize(3000, 2000));
    CanvasView *view = canvas(driver);
    QVERIFY2(view->zoom() < 1.0, "a background larger than the window opens fitted");
    driver.action("actionActualSize")->trigger();
    QCOMPARE(view->zoom(), 1.0);
    driver.action("actionZoomIn")->trigger();
    QCOMPARE(view->zoom(), 1.25);
    driver.action("actionZoomOut")->trigger();
    QCOMPARE(view->zoom(), 1.0);
    QCOMPARE(driver.action("actionZoomIn")->shortcut(), QKeySequence(QKeySequence::ZoomIn));
    QCOMPARE(driver.action("actionUndo")->shortcut(), QKeySequence(QKeySequence::Undo));

    // The middle button and Space with the left button drag the picture; neither draws.
    QScrollBar *horizontal = view->horizontalScrollBar();
    QScrollBar *vertical = view->verticalScrollBar();
    const int x = horizontal->value();
    const int y = vertical->value();
    QTest::mousePress(view->viewport(), Qt::MiddleButton, {}, QPoint(300, 300));
    QTest::mouseMove(view->viewport(), QPoint(250, 280));
    QTest::mouseRelease(view->viewport(), Qt::MiddleButton, {}, QPoint(250, 280));
    QCOMPARE(horizontal->value(), x + 50);
    QCOMPARE(vertical->value(), y + 20);
    view->setFocus();
    QTest::keyPress(view, Qt::Key_Space);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(300, 300));
    QTest::mouseMove(view->viewport(), QPoint(290, 270));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(290, 270));
    QTest::keyRelease(view, Qt::Key_Space);
    QCOMPARE(horizontal->value(), x + 60);
    QCOMPARE(vertical->value(), y + 50);
    QVERIFY(driver.elements().isEmpty());

    driver.action("actionFitToWindow")->trigger();
    QVERIFY(view->zoom() < 1.0);
    QVERIFY(view->mapFromScene(QPointF(3000, 2000)).x() <= view->viewport()->width());
}

// The arrow head once grew the scene above the image while dragging, the view scrolled under the cursor
// and the tip ran away from it.
void TestCanvasView::dragAlongTheTopEdgeStaysPut()
{
    WindowDriver driver;
    driver.setBackground(QSize(400, 300));
    driver.press(Qt::LeftButton, QPointF(300, 4));
    for (int x = 305; x <= 360; x += 5)
        driver.move(QPointF(x, 4));
    driver.release(Qt::LeftButton, QPointF(360, 4));
    QCOMPARE(driver.elements().size(), 1);
    QCOMPARE(driver.elements().first()->startPos(), QPointF(300, 4));
    QCOMPARE(driver.elements().first()->endPos(), QPointF(360, 4));
    QCOMPARE(driver.scene()->sceneRect(), QRectF(0, 0, 400, 300));
}

void TestCanvasView::drawingAreaFollowsTheImage()
{
    WindowDriver driver;
    driver.setBackground(QSize(900, 700));
    QCOMPARE(driver.scene()->sceneRect(), QRectF(0, 0, 900, 700));
    driver.setBackground(QSize(120, 80));
    QCOMPARE(driver.scene()->sceneRect(), QRectF(0, 0, 120, 80));
}

// The first thumbnail once made the button row taller and pushed the canvas down under the next stroke.
void TestCanvasView::firstThumbnailDoesNotMoveTheCanvas()
{
    WindowDriver driver;
    QVERIFY(driver.button("previewBtn")->icon().isNull());
    const QPoint before = driver.view()->mapTo(&driver.window, QPoint(0, 0));
    driver.setBackground(QSize(200, 150));
    driver.drag(QPointF(20, 20), QPointF(60, 40));
    QVERIFY(!driver.button("previewBtn")->icon().isNull());
    QCoreApplication::processEvents();
    QCOMPARE(driver.view()->mapTo(&driver.window, QPoint(0, 0)), before);
}

QTEST_MAIN(TestCanvasView)
#include "tst_canvasview.moc"
