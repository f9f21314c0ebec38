#include <QtTest>

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QScrollBar>

#include "editing/CanvasView.h"

// Navigating the canvas, on a view of its own over a scene as large as a picture: zoom about a point, the
// zoom commands, and dragging the picture. Editing at every zoom is tst_sceneediting's; the window's zoom
// commands are tst_mainwindow's.
class TestCanvasView : public QObject
{
    Q_OBJECT

private slots:
    void setZoomKeepsItsValue_data();
    void setZoomKeepsItsValue();
    void wheelZoomsAboutTheCursor();
    void zoomCommandsAndPanning();

private:
    // A shown canvas over an empty scene of the picture's size, aligned as in the window.
    struct Canvas
    {
        explicit Canvas(QSize picture)
        {
            scene.setSceneRect(QRectF(QPointF(0, 0), QSizeF(picture)));
            view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
            view.setScene(&scene);
            view.resize(800, 600);
            view.show();
            if (!QTest::qWaitForWindowExposed(&view))
                qFatal("the canvas was not shown");
        }
        QGraphicsScene scene;
        CanvasView view;
    };
};

// Counts the left presses that reach the scene, where a press draws.
class LeftPressCounter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::GraphicsSceneMousePress &&
            static_cast<QGraphicsSceneMouseEvent *>(event)->button() == Qt::LeftButton)
            ++count;
        return QObject::eventFilter(watched, event);
    }
    int count = 0;
};

void TestCanvasView::setZoomKeepsItsValue_data()
{
    QTest::addColumn<qreal>("zoom");
    QTest::newRow("25 %") << 0.25;
    QTest::newRow("100 %") << 1.0;
    QTest::newRow("400 %") << 4.0;
}

void TestCanvasView::setZoomKeepsItsValue()
{
    QFETCH(qreal, zoom);
    Canvas canvas(QSize(800, 600));
    QSignalSpy reported(&canvas.view, &CanvasView::zoomChanged);
    canvas.view.setZoom(zoom, QPoint(0, 0));
    QCOMPARE(canvas.view.zoom(), zoom);
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported.first().first().toReal(), zoom);
}

void TestCanvasView::wheelZoomsAboutTheCursor()
{
    Canvas canvas(QSize(2000, 1500));
    CanvasView &view = canvas.view;
    view.zoomToActualSize();
    const QPoint cursor(150, 100);
    const QPointF under = view.mapToScene(cursor);
    QWheelEvent wheel(cursor, view.viewport()->mapToGlobal(cursor), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    QCOMPARE(view.zoom(), 1.25 * 1.25);
    const QPointF after = view.mapToScene(cursor);
    QVERIFY2(QLineF(under, after).length() < 1.0, qPrintable(QStringLiteral("%1, %2 moved to %3, %4")
                                                                 .arg(under.x())
                                                                 .arg(under.y())
                                                                 .arg(after.x())
                                                                 .arg(after.y())));
}

void TestCanvasView::zoomCommandsAndPanning()
{
    Canvas canvas(QSize(3000, 2000));
    CanvasView &view = canvas.view;
    view.zoomToFit();
    QVERIFY(view.zoom() < 1.0);
    view.zoomToActualSize();
    QCOMPARE(view.zoom(), 1.0);
    view.zoomIn();
    QCOMPARE(view.zoom(), 1.25);
    view.zoomOut();
    QCOMPARE(view.zoom(), 1.0);

    // The middle button and Space with the left button drag the picture; the left press never reaches the
    // scene, so it draws nothing.
    LeftPressCounter leftPresses;
    canvas.scene.installEventFilter(&leftPresses);
    QScrollBar *horizontal = view.horizontalScrollBar();
    QScrollBar *vertical = view.verticalScrollBar();
    const int x = horizontal->value();
    const int y = vertical->value();
    QTest::mousePress(view.viewport(), Qt::MiddleButton, {}, QPoint(300, 300));
    QTest::mouseMove(view.viewport(), QPoint(250, 280));
    QTest::mouseRelease(view.viewport(), Qt::MiddleButton, {}, QPoint(250, 280));
    QCOMPARE(horizontal->value(), x + 50);
    QCOMPARE(vertical->value(), y + 20);
    view.setFocus();
    QTest::keyPress(&view, Qt::Key_Space);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(300, 300));
    QTest::mouseMove(view.viewport(), QPoint(290, 270));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(290, 270));
    QTest::keyRelease(&view, Qt::Key_Space);
    QCOMPARE(horizontal->value(), x + 60);
    QCOMPARE(vertical->value(), y + 50);
    QCOMPARE(leftPresses.count, 0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(300, 300));
    QCOMPARE(leftPresses.count, 1); // without Space, the press is the scene's

    view.zoomToFit();
    QVERIFY(view.zoom() < 1.0);
    QVERIFY(view.mapFromScene(QPointF(3000, 2000)).x() <= view.viewport()->width());
}

QTEST_MAIN(TestCanvasView)
#include "tst_canvasview.moc"
