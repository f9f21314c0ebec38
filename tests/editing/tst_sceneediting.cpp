#include <QScrollBar>
#include <QtTest>

#include <algorithm>
#include <cmath>

#include "support/SceneDriver.h"

using tarntest::SceneDriver;

// The mouse on the scene editor, without the window: which gestures it reports, with which arrows, and what
// it shows at any zoom. The window's wiring of the reports to the document is tst_document's.
class TestSceneEditing : public QObject
{
    Q_OBJECT

private slots:
    void leftDragDrawsAnArrow();
    void draggingHandles_data();
    void draggingHandles();
    void rightPressOnAnyHandleDeletesTheArrow_data();
    void rightPressOnAnyHandleDeletesTheArrow();
    void pressOnALineStartsANewArrow();
    void otherButtonsChangeNothing();
    void pressOutsideTheImageStillCreates();
    void clickWithoutDragCreatesNothing_data();
    void clickWithoutDragCreatesNothing();
    void handlesWorkAtEveryZoom_data();
    void handlesWorkAtEveryZoom();
    void dragAlongTheTopEdgeStaysPut();
    void drawingAreaFollowsThePicture();
    void arrowPutBackStacksInDrawingOrder();
    void arrowsShowWhereTheyAreNow_data();
    void arrowsShowWhereTheyAreNow();
    void viewShowsTheArrowsAsPaintedDirectly();
};

void TestSceneEditing::leftDragDrawsAnArrow()
{
    SceneDriver driver;
    driver.setPicture(QSize(400, 300));
    driver.drag(QPointF(50, 60), QPointF(120, 90));
    QCOMPARE(driver.reports, QStringList{"draw 50,60 120,90"});
    QCOMPARE(driver.elements().size(), 1);
    const Tarn_FlowElement *arrow = driver.elements().first();
    QCOMPARE(arrow->startPos(), QPointF(50, 60));
    QCOMPARE(arrow->endPos(), QPointF(120, 90));
    // The middle handle is the topmost item at the midpoint.
    const QList<QGraphicsItem *> atMiddle = driver.scene.items(QPointF(85, 75));
    QVERIFY(!atMiddle.isEmpty());
    QCOMPARE(atMiddle.first()->type(), int(Tarn_FlowElementHandle::Type));
    QCOMPARE(atMiddle.first()->pos(), QPointF(85, 75));
}

void TestSceneEditing::draggingHandles_data()
{
    QTest::addColumn<QPointF>("grab");
    QTest::addColumn<QPointF>("dropAt");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    // The arrow runs from (100, 100) to (200, 150).
    QTest::newRow("start handle") << QPointF(100, 100) << QPointF(60, 40) << QPointF(60, 40)
                                  << QPointF(200, 150);
    QTest::newRow("end handle") << QPointF(200, 150) << QPointF(260, 200) << QPointF(100, 100)
                                << QPointF(260, 200);
    QTest::newRow("middle handle moves the whole arrow")
        << QPointF(150, 125) << QPointF(170, 105) << QPointF(120, 80) << QPointF(220, 130);
    // Still reported, as a move to the same place; the document makes no step of it.
    QTest::newRow("handle pressed and released in place")
        << QPointF(200, 150) << QPointF(200, 150) << QPointF(100, 100) << QPointF(200, 150);
}

// The whole drag is one report, on the release, with the arrow before and after.
void TestSceneEditing::draggingHandles()
{
    QFETCH(QPointF, grab);
    QFETCH(QPointF, dropAt);
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    SceneDriver driver;
    driver.setPicture(QSize(400, 300));
    driver.editor.setArrows({{{100, 100}, {200, 150}}});
    driver.drag(grab, dropAt);
    QCOMPARE(driver.elements().size(), 1);
    const Tarn_FlowElement *arrow = driver.elements().first();
    QCOMPARE(arrow->startPos(), start);
    QCOMPARE(arrow->endPos(), end);
    QCOMPARE(driver.scene.items(arrow->midpoint()).first()->pos(), arrow->midpoint());
    QCOMPARE(driver.reports,
             QStringList{"move 0 from 100,100 200,150 to " + SceneDriver::text({start, end})});
}

void TestSceneEditing::rightPressOnAnyHandleDeletesTheArrow_data()
{
    QTest::addColumn<QPointF>("at");
    QTest::newRow("start handle") << QPointF(100, 100);
    QTest::newRow("middle handle") << QPointF(150, 125);
    QTest::newRow("end handle") << QPointF(200, 150);
    QTest::newRow("within the handle's square") << QPointF(202, 148);
}

void TestSceneEditing::rightPressOnAnyHandleDeletesTheArrow()
{
    QFETCH(QPointF, at);
    SceneDriver driver;
    driver.setPicture(QSize(400, 300));
    driver.editor.setArrows({{{20, 20}, {40, 20}}, {{100, 100}, {200, 150}}});
    const qsizetype itemsBefore = driver.scene.items().size();
    driver.press(Qt::RightButton, at);
    driver.release(Qt::RightButton, at);
    QCOMPARE(driver.reports, QStringList{"delete 1"});
    QCOMPARE(driver.elements().size(), 1);
    QCOMPARE(driver.elements().first()->startPos(), QPointF(20, 20));
    QCOMPARE(driver.scene.items().size(), itemsBefore - 4); // the line and three handles
}

void TestSceneEditing::pressOnALineStartsANewArrow()
{
    SceneDriver driver;
    driver.setPicture(QSize(400, 300));
    driver.editor.setArrows({{{100, 100}, {300, 100}}});
    // On the shaft, away from the handles: a right press deletes nothing, a left drag starts a new arrow.
    driver.press(Qt::RightButton, QPointF(130, 100));
    driver.release(Qt::RightButton, QPointF(130, 100));
    QVERIFY2(driver.reports.isEmpty(), qPrintable(driver.reports.join("; ")));
    driver.drag(QPointF(130, 100), QPointF(130, 160));
    QCOMPARE(driver.reports, QStringList{"draw 130,100 130,160"});
    QCOMPARE(driver.elements().size(), 2);
    QCOMPARE(driver.elements().at(0)->endPos(), QPointF(300, 100));
    QCOMPARE(driver.elements().at(1)->startPos(), QPointF(130, 100));
    QCOMPARE(driver.elements().at(1)->endPos(), QPointF(130, 160));
}

void TestSceneEditing::otherButtonsChangeNothing()
{
    SceneDriver driver;
    driver.setPicture(QSize(400, 300));
    driver.editor.setArrows({{{100, 100}, {200, 150}}});
    driver.press(Qt::MiddleButton, QPointF(200, 150));
    driver.move(QPointF(250, 250));
    driver.release(Qt::MiddleButton, QPointF(250, 250));
    driver.press(Qt::MiddleButton, QPointF(300, 50));
    driver.release(Qt::MiddleButton, QPointF(300, 50));
    QVERIFY2(driver.reports.isEmpty(), qPrintable(driver.reports.join("; ")));
    QCOMPARE(driver.elements().size(), 1);
    QCOMPARE(driver.elements().first()->endPos(), QPointF(200, 150));
}

void TestSceneEditing::pressOutsideTheImageStillCreates()
{
    SceneDriver driver;
    driver.setPicture(QSize(100, 80));
    driver.drag(QPointF(150, 120), QPointF(170, 130));
    QCOMPARE(driver.reports, QStringList{"draw 150,120 170,130"});
    QCOMPARE(driver.elements().size(), 1);
    QCOMPARE(driver.elements().first()->startPos(), QPointF(150, 120));
    QCOMPARE(driver.elements().first()->endPos(), QPointF(170, 130));
}

void TestSceneEditing::clickWithoutDragCreatesNothing_data()
{
    QTest::addColumn<QPointF>("releaseAt");
    QTest::addColumn<int>("arrows");
    QTest::newRow("release in place") << QPointF(50, 50) << 0;
    QTest::newRow("a jitter of two pixels") << QPointF(52, 50) << 0;
    QTest::newRow("a short stroke of three pixels") << QPointF(50, 53) << 1;
}

// A zero-length arrow would pull the natural-neighbour map towards grey, invisibly.
void TestSceneEditing::clickWithoutDragCreatesNothing()
{
    QFETCH(QPointF, releaseAt);
    QFETCH(int, arrows);
    SceneDriver driver;
    driver.setPicture(QSize(200, 100));
    driver.press(Qt::LeftButton, QPointF(50, 50));
    driver.move(releaseAt);
    driver.release(Qt::LeftButton, releaseAt);
    QCOMPARE(driver.reports.size(), arrows);
    QCOMPARE(driver.elements().size(), arrows);
}

void TestSceneEditing::handlesWorkAtEveryZoom_data()
{
    QTest::addColumn<qreal>("zoom");
    QTest::newRow("25 %") << 0.25;
    QTest::newRow("100 %") << 1.0;
    QTest::newRow("400 %") << 4.0;
}

// Handles grab 12 screen pixels square at any zoom the view tells the editor.
void TestSceneEditing::handlesWorkAtEveryZoom()
{
    QFETCH(qreal, zoom);
    SceneDriver driver;
    driver.setPicture(QSize(800, 600));
    driver.setZoom(zoom);
    const QPointF start(100, 100);
    const QPointF end = start + QPointF(160, 80) / zoom; // 160 x 80 screen pixels at every zoom
    driver.drag(start, end);
    QCOMPARE(driver.elements().size(), 1);
    Tarn_FlowElementHandle *tip = driver.elements().first()->getEndHandle();
    QCOMPARE(tip->mapRectToScene(tip->rect()).width() * zoom, 12.0);

    // Grabbed two screen pixels off its centre, the tip follows the mouse; nothing new is drawn.
    QWidget *viewport = driver.view.viewport();
    const QPoint grab = driver.toView(end) + QPoint(2, -2);
    const QPoint drop = grab + QPoint(40, 30);
    QTest::mousePress(viewport, Qt::LeftButton, {}, grab);
    QTest::mouseMove(viewport, drop);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, drop);
    QCOMPARE(driver.elements().size(), 1);
    const QPointF moved = driver.elements().first()->endPos() - end;
    QVERIFY2(qAbs(moved.x() - 40 / zoom) < 1e-9 && qAbs(moved.y() - 30 / zoom) < 1e-9,
             qPrintable(QStringLiteral("moved by %1, %2").arg(moved.x()).arg(moved.y())));

    // A right press just inside the square deletes the arrow.
    const QPoint edge = driver.toView(driver.elements().first()->endPos()) + QPoint(-2, 2);
    QTest::mousePress(viewport, Qt::RightButton, {}, edge);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, edge);
    QVERIFY(driver.elements().isEmpty());
    QCOMPARE(driver.reports.size(), 3); // drawn, moved, deleted
}

// The arrow head once grew the scene above the picture while dragging, the view scrolled under the cursor
// and the tip ran away from it.
void TestSceneEditing::dragAlongTheTopEdgeStaysPut()
{
    SceneDriver driver;
    driver.setPicture(QSize(400, 300));
    driver.press(Qt::LeftButton, QPointF(300, 4));
    for (int x = 305; x <= 360; x += 5)
        driver.move(QPointF(x, 4));
    driver.release(Qt::LeftButton, QPointF(360, 4));
    QCOMPARE(driver.elements().size(), 1);
    QCOMPARE(driver.elements().first()->startPos(), QPointF(300, 4));
    QCOMPARE(driver.elements().first()->endPos(), QPointF(360, 4));
    QCOMPARE(driver.scene.sceneRect(), QRectF(0, 0, 400, 300));
}

void TestSceneEditing::drawingAreaFollowsThePicture()
{
    SceneDriver driver;
    driver.setPicture(QSize(900, 700));
    QCOMPARE(driver.scene.sceneRect(), QRectF(0, 0, 900, 700));
    driver.setPicture(QSize(120, 80));
    QCOMPARE(driver.scene.sceneRect(), QRectF(0, 0, 120, 80));
}

// An undone deletion puts the arrow back under the arrows drawn after it, where a press meets them first.
void TestSceneEditing::arrowPutBackStacksInDrawingOrder()
{
    SceneDriver driver;
    const tarn::FlowArrow arrow{QPointF(100, 100), QPointF(200, 100)};
    for (int k = 0; k < 3; ++k)
        driver.editor.insertArrow(k, arrow);
    driver.editor.removeArrow(1);
    driver.editor.insertArrow(1, arrow);
    const QList<QGraphicsItem *> atTip =
        driver.scene.items(arrow.end, Qt::IntersectsItemShape, Qt::DescendingOrder);
    QList<QGraphicsItem *> ends;
    for (QGraphicsItem *item : atTip)
        if (item->type() == Tarn_FlowElementHandle::Type)
            ends.append(item);
    QCOMPARE(ends, (QList<QGraphicsItem *>{driver.elements().at(2)->getEndHandle(),
                                           driver.elements().at(1)->getEndHandle(),
                                           driver.elements().at(0)->getEndHandle()}));
}

void TestSceneEditing::arrowsShowWhereTheyAreNow_data()
{
    QTest::addColumn<QPoint>("pan");
    QTest::newRow("in place") << QPoint();
    QTest::newRow("after a pan") << QPoint(37, 23);
    QTest::newRow("after a pan back") << QPoint(-41, 0);
}

// The arrows are painted once and kept: a moved or removed arrow must not linger where it was, and a pan must
// not leave the arrows behind.
void TestSceneEditing::arrowsShowWhereTheyAreNow()
{
    QFETCH(QPoint, pan);
    SceneDriver driver;
    driver.setPicture(QSize(3000, 2000));
    const auto shown = [&](QPointF scenePoint) {
        const QImage shot = driver.view.viewport()->grab().toImage();
        return QColor(shot.pixel(driver.view.mapFromScene(scenePoint))) != QColor(Qt::darkCyan);
    };
    const QPointF left(1050, 100);
    const QPointF right(1050, 300);
    driver.editor.insertArrow(0, {left - QPointF(50, 0), left + QPointF(50, 0)});
    driver.view.horizontalScrollBar()->setValue(1000);
    QVERIFY(shown(left));
    driver.view.horizontalScrollBar()->setValue(1000 + pan.x());
    driver.view.verticalScrollBar()->setValue(pan.y());
    QVERIFY(shown(left));
    driver.editor.setArrow(0, {right - QPointF(50, 0), right + QPointF(50, 0)});
    QVERIFY(!shown(left));
    QVERIFY(shown(right));
    driver.editor.removeArrow(0);
    QVERIFY(!shown(right));
}

// The view keeps the arrows as an image, painted in parts at once with handles stamped from small images: it
// shows what painting the scene directly shows, with no seam between the parts.
void TestSceneEditing::viewShowsTheArrowsAsPaintedDirectly()
{
    SceneDriver driver;
    const QSize pictureSize(860, 660);
    driver.setPicture(pictureSize);
    QVector<tarn::FlowArrow> arrows;
    for (int k = 0; k < 300; ++k) {
        const QPointF start(20 + (k % 20) * 41.3, 15 + (k / 20) * 42.7);
        arrows.append({start, start + 45 * QPointF(std::cos(0.7 * k), std::sin(0.7 * k))});
    }
    driver.editor.setArrows(arrows);
    driver.editor.setSelection({3, 40, 41, 150, 299});
    QApplication::processEvents();
    const QImage shown = driver.view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage painted(shown.size(), QImage::Format_RGB32);
    {
        QPainter painter(&painted);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF onView(QPointF(), QSizeF(shown.size()));
        driver.scene.render(&painter, onView, driver.view.mapToScene(onView.toRect()).boundingRect());
    }
    int largest = 0;
    for (int y = 0; y < pictureSize.height(); ++y)
        for (int x = 0; x < pictureSize.width(); ++x) {
            const QRgb a = shown.pixel(x, y);
            const QRgb b = painted.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b))});
        }
    // A stamped handle stands within a sixteenth of a pixel of where it would be painted: a pixel changes by
    // at most that share of full contrast for each of the two edges of a handle's outline it may hold.
    QVERIFY2(largest <= 32, qPrintable(QString::number(largest)));
}

QTEST_MAIN(TestSceneEditing)
#include "tst_sceneediting.moc"
