#include <QtTest>

#include <QUndoStack>

#include "support/ModalDialogs.h"
#include "support/WindowDriver.h"

using tarntest::WindowDriver;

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
    void newClearsBackgroundAndArrows();
};

void TestSceneEditing::leftDragDrawsAnArrow()
{
    WindowDriver driver;
    driver.setBackground(QSize(400, 300));
    driver.drag(QPointF(50, 60), QPointF(120, 90));
    QCOMPARE(driver.elements().size(), 1);
    const Tarn_FlowElement *arrow = driver.elements().first();
    QCOMPARE(arrow->startPos(), QPointF(50, 60));
    QCOMPARE(arrow->endPos(), QPointF(120, 90));
    // The middle handle is the topmost item at the midpoint.
    const QList<QGraphicsItem *> atMiddle = driver.scene()->items(QPointF(85, 75));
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
}

void TestSceneEditing::draggingHandles()
{
    QFETCH(QPointF, grab);
    QFETCH(QPointF, dropAt);
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    WindowDriver driver;
    driver.setBackground(QSize(400, 300));
    driver.drag(QPointF(100, 100), QPointF(200, 150));
    driver.drag(grab, dropAt);
    QCOMPARE(driver.elements().size(), 1);
    const Tarn_FlowElement *arrow = driver.elements().first();
    QCOMPARE(arrow->startPos(), start);
    QCOMPARE(arrow->endPos(), end);
    QCOMPARE(driver.scene()->items(arrow->midpoint()).first()->pos(), arrow->midpoint());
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
    WindowDriver driver;
    driver.setBackground(QSize(400, 300));
    driver.drag(QPointF(20, 20), QPointF(40, 20));
    driver.drag(QPointF(100, 100), QPointF(200, 150));
    const qsizetype itemsBefore = driver.scene()->items().size();
    driver.press(Qt::RightButton, at);
    driver.release(Qt::RightButton, at);
    QCOMPARE(driver.elements().size(), 1);
    QCOMPARE(driver.elements().first()->startPos(), QPointF(20, 20));
    QCOMPARE(driver.scene()->items().size(), itemsBefore - 6);
}

void TestSceneEditing::pressOnALineStartsANewArrow()
{
    WindowDriver driver;
    driver.setBackground(QSize(400, 300));
    driver.drag(QPointF(100, 100), QPointF(300, 100));
    // On the shaft, away from the handles: a right press deletes nothing, a left drag starts a new arrow.
    driver.press(Qt::RightButton, QPointF(130, 100));
    driver.release(Qt::RightButton, QPointF(130, 100));
    QCOMPARE(driver.elements().size(), 1);
    driver.drag(QPointF(130, 100), QPointF(130, 160));
    QCOMPARE(driver.elements().size(), 2);
    QCOMPARE(driver.elements().at(0)->endPos(), QPointF(300, 100));
    QCOMPARE(driver.elements().at(1)->startPos(), QPointF(130, 100));
    QCOMPARE(driver.elements().at(1)->endPos(), QPointF(130, 160));
}

void TestSceneEditing::otherButtonsChangeNothing()
{
    WindowDriver driver;
    driver.setBackground(QSize(400, 300));
    driver.drag(QPointF(100, 100), QPointF(200, 150));
    driver.press(Qt::MiddleButton, QPointF(200, 150));
    driver.move(QPointF(250, 250));
    driver.release(Qt::MiddleButton, QPointF(250, 250));
    driver.press(Qt::MiddleButton, QPointF(300, 50));
    driver.release(Qt::MiddleButton, QPointF(300, 50));
    QCOMPARE(driver.elements().size(), 1);
    QCOMPARE(driver.elements().first()->endPos(), QPointF(200, 150));
}

void TestSceneEditing::pressOutsideTheImageStillCreates()
{
    WindowDriver driver;
    driver.setBackground(QSize(100, 80));
    driver.drag(QPointF(150, 120), QPointF(170, 130));
    QCOMPARE(driver.elements().size(), 1);
    QCOMPARE(driver.elements().first()->startPos(), QPointF(150, 120));
    QCOMPARE(driver.elements().first()->endPos(), QPointF(170, 130));
    QCOMPARE(driver.document()->arrows().size(), 1);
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
    WindowDriver driver;
    driver.setBackground(QSize(200, 100));
    driver.press(Qt::LeftButton, QPointF(50, 50));
    driver.move(releaseAt);
    driver.release(Qt::LeftButton, releaseAt);
    QCOMPARE(driver.elements().size(), arrows);
    QCOMPARE(driver.document()->arrows().size(), arrows);
    QCOMPARE(driver.document()->undoStack()->count(), 1 + arrows); // the background, then the stroke
}

void TestSceneEditing::newClearsBackgroundAndArrows()
{
    WindowDriver driver;
    driver.setBackground(QSize(400, 300));
    driver.drag(QPointF(100, 100), QPointF(200, 150));
    driver.drag(QPointF(10, 10), QPointF(50, 50));
    const auto prompt = tarntest::answerNextMessageBox(QMessageBox::Discard);
    driver.action("action_New")->trigger();
    QVERIFY(prompt->shown);
    QVERIFY(driver.elements().isEmpty());
    QVERIFY(driver.pixmapItem()->pixmap().isNull());
    QCOMPARE(driver.scene()->items().size(), 1);
}

QTEST_MAIN(TestSceneEditing)
#include "tst_sceneediting.moc"
