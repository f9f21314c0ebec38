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
    void wheelZoomsAboutTheCursor_data();
    void wheelZoomsAboutTheCursor();
    void zoomCommandsCentreASmallerPicture_data();
    void zoomCommandsCentreASmallerPicture();
    void zoomCommandsAndPanning();
    void drawingBeyondThePictureIsFittedAndReachable_data();
    void drawingBeyondThePictureIsFittedAndReachable();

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

void TestCanvasView::wheelZoomsAboutTheCursor_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QPointF>("pointUnderCursor");
    QTest::newRow("larger than the view") << QSize(2000, 1500) << QPointF(1150, 700);
    // Fitted, it is narrower than the view: the pixel once drifted towards the middle as the picture grew.
    QTest::newRow("narrower than the view") << QSize(1000, 4000) << QPointF(950, 1200);
    QTest::newRow("smaller than the view") << QSize(200, 120) << QPointF(30, 100);
    QTest::newRow("outside the picture") << QSize(200, 300) << QPointF(-30, 250);
}

// Six notches in and six out, one at a time: after each, the scene point under the cursor is where it was,
// within the half pixel the view's whole-pixel scrolling allows.
void TestCanvasView::wheelZoomsAboutTheCursor()
{
    QFETCH(QSize, picture);
    QFETCH(QPointF, pointUnderCursor);
    Canvas canvas(picture);
    CanvasView &view = canvas.view;
    view.zoomToFit();
    const QPoint cursor = view.mapFromScene(pointUnderCursor);
    QVERIFY(view.viewport()->rect().contains(cursor));
    const qreal fitted = view.zoom();
    for (const int delta : {120, 120, 120, 120, 120, 120, -120, -120, -120, -120, -120, -120}) {
        const QPointF under = view.mapToScene(cursor) + QPointF(0.5, 0.5) / view.zoom();
        QWheelEvent wheel(cursor, view.viewport()->mapToGlobal(cursor), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &wheel);
        const QPointF onScreen = view.viewportTransform().map(under);
        QVERIFY2(QLineF(onScreen, QPointF(cursor) + QPointF(0.5, 0.5)).length() < 1.0,
                 qPrintable(QStringLiteral("at %1 %: %2, %3 moved to %4, %5 on screen")
                                .arg(view.zoom() * 100)
                                .arg(under.x())
                                .arg(under.y())
                                .arg(onScreen.x())
                                .arg(onScreen.y())));
    }
    QCOMPARE(view.zoom(), fitted);
}

void TestCanvasView::zoomCommandsCentreASmallerPicture_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::newRow("smaller both ways") << QSize(300, 200);
    QTest::newRow("narrower, taller") << QSize(300, 2000);
    QTest::newRow("wider, lower") << QSize(3000, 100);
}

// Along a side where the picture is smaller than the view, the zoom commands centre it, also after the wheel
// has left it elsewhere; a picture that fits brings no scroll bar.
void TestCanvasView::zoomCommandsCentreASmallerPicture()
{
    QFETCH(QSize, picture);
    Canvas canvas(picture);
    CanvasView &view = canvas.view;
    const auto checkCentred = [&](const char *after) {
        const QRectF shown = view.mapFromScene(QRectF(QPointF(0, 0), QSizeF(picture))).boundingRect();
        const QRect room = view.viewport()->rect();
        if (shown.width() <= room.width()) {
            QVERIFY2(qAbs(shown.center().x() - QRectF(room).center().x()) <= 1.0, after);
            QVERIFY2(!view.horizontalScrollBar()->isVisible(), after);
        }
        if (shown.height() <= room.height()) {
            QVERIFY2(qAbs(shown.center().y() - QRectF(room).center().y()) <= 1.0, after);
            QVERIFY2(!view.verticalScrollBar()->isVisible(), after);
        }
    };
    view.zoomToActualSize();
    checkCentred("100 %");
    const QPoint corner(40, 30);
    QWheelEvent wheel(corner, view.viewport()->mapToGlobal(corner), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    view.zoomIn();
    checkCentred("zoom in");
    view.zoomToFit();
    checkCentred("fit");
    QVERIFY(view.mapFromScene(QRectF(QPointF(0, 0), QSizeF(picture))).boundingRect().width() <=
            view.viewport()->width() + 1);
    view.zoomOut();
    checkCentred("zoom out");
    view.resize(1000, 700);
    checkCentred("a larger view");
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

void TestCanvasView::drawingBeyondThePictureIsFittedAndReachable_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRectF>("drawn");
    QTest::newRow("inside: the picture alone counts") << QSize(3000, 2000) << QRectF(10, 20, 2900, 1900);
    QTest::newRow("left of a small picture") << QSize(300, 200) << QRectF(-900, 50, 1000, 0);
    QTest::newRow("past a large picture's corner") << QSize(3000, 2000) << QRectF(100, 100, 5000, 4000);
    QTest::newRow("a point above") << QSize(400, 300) << QRectF(250, -600, 0, 0);
}

// Points drawn beyond the picture (arrows made for a larger image) come into view with Fit, clear of the
// view's edges, and the view scrolls to each of them at 100 %; inside the picture they change nothing.
void TestCanvasView::drawingBeyondThePictureIsFittedAndReachable()
{
    QFETCH(QSize, picture);
    QFETCH(QRectF, drawn);
    Canvas canvas(picture);
    CanvasView &view = canvas.view;
    view.zoomToFit();
    const qreal pictureFitted = view.zoom();
    view.setDrawingBounds(drawn);
    view.zoomToFit();
    const QRectF pictureRect(QPointF(0, 0), QSizeF(picture));
    const QRectF inner = QRectF(view.viewport()->rect()).adjusted(16, 16, -16, -16);
    if (pictureRect.contains(drawn)) {
        QCOMPARE(view.zoom(), pictureFitted);
        return;
    }
    for (const QPointF &point :
         {drawn.topLeft(), drawn.bottomRight(), pictureRect.topLeft(), pictureRect.bottomRight()})
        QVERIFY2(inner.contains(view.mapFromScene(point)),
                 qPrintable(QStringLiteral("%1, %2").arg(point.x()).arg(point.y())));
    QVERIFY(!view.horizontalScrollBar()->isVisible() && !view.verticalScrollBar()->isVisible());

    view.zoomToActualSize();
    for (const QPointF &point : {drawn.topLeft(), drawn.bottomRight()}) {
        view.centerOn(point); // as far as the scroll bars go
        QVERIFY2(inner.contains(view.mapFromScene(point)),
                 qPrintable(QStringLiteral("%1, %2 at 100 %").arg(point.x()).arg(point.y())));
    }
}

QTEST_MAIN(TestCanvasView)
#include "tst_canvasview.moc"
