#include <QtTest>

#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>

#include "editing/Tarn_FlowElement.h"
#include "editing/Tarn_FlowElementHandle.h"

using tarn::arrowlook::HandleRole;

class TestFlowElement : public QObject
{
    Q_OBJECT

private slots:
    void newElementItemsAndStacking();
    void lookReadsOnAnyBackgroundAtEveryZoom_data();
    void lookReadsOnAnyBackgroundAtEveryZoom();
    void handlesDifferAndStatesShow();
    void zeroLengthAtOrigin();
    void draggingEndsKeepsMiddleCentred_data();
    void draggingEndsKeepsMiddleCentred();
    void draggingMiddleTranslatesArrow();
    void handleSignalsOnlyWhileSendingGeometryChanges();
    void handleTypeIdentifiesHandlesOnly();
    void removalTakesExactlyItsItems();

private:
    static Tarn_FlowElement *makeElement(QGraphicsScene &scene, QPointF start, QPointF end)
    {
        auto *element = new Tarn_FlowElement(&scene);
        element->getStartHandle()->setPos(start);
        element->getEndHandle()->setPos(end);
        element->onEndPositionChanged();
        return element;
    }
    static Tarn_FlowElementHandle *middleHandle(QGraphicsScene &scene, Tarn_FlowElement *element)
    {
        for (QGraphicsItem *item : scene.items())
            if (item->type() == Tarn_FlowElementHandle::Type && item != element->getStartHandle() &&
                item != element->getEndHandle() &&
                static_cast<Tarn_FlowElementHandle *>(item)->getOwner() == element)
                return static_cast<Tarn_FlowElementHandle *>(item);
        return nullptr;
    }
    // Whether a press at the point meets the arrow's line or head.
    static bool onBody(Tarn_FlowElement *element, QPointF point)
    {
        return element->getBody()->shape().contains(point);
    }
    // The scene drawn as the view shows it at the zoom, on a plain background.
    static QImage render(QGraphicsScene &scene, qreal zoom, QSize screen, QColor background)
    {
        QImage image(screen, QImage::Format_RGB32);
        image.fill(background);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(QPointF(), screen),
                     QRectF(QPointF(), QSizeF(screen.width() / zoom, screen.height() / zoom)));
        return image;
    }
};

void TestFlowElement::newElementItemsAndStacking()
{
    QGraphicsScene scene;
    Tarn_FlowElement *element = makeElement(scene, QPointF(5, 5), QPointF(5, 5));
    QCOMPARE(scene.items().size(), 4);
    // Where the handles overlap, the end handle is on top, then the middle, then the start handle, and the
    // line under them all.
    const QList<QGraphicsItem *> atPoint =
        scene.items(QPointF(5, 5), Qt::IntersectsItemShape, Qt::DescendingOrder);
    QCOMPARE(atPoint.value(0), element->getEndHandle());
    QCOMPARE(atPoint.value(1), middleHandle(scene, element));
    QCOMPARE(atPoint.value(2), element->getStartHandle());
    QCOMPARE(atPoint.value(3), element->getBody());
    QCOMPARE(element->getBody()->zValue(), -1.0);
    QCOMPARE(element->getStartHandle()->role(), HandleRole::Start);
    QCOMPARE(middleHandle(scene, element)->role(), HandleRole::Middle);
    QCOMPARE(element->getEndHandle()->role(), HandleRole::End);
    for (Tarn_FlowElementHandle *handle :
         {element->getStartHandle(), middleHandle(scene, element), element->getEndHandle()}) {
        QCOMPARE(handle->zValue(), 0.0);
        // The rectangle is the area a press grabs, and nothing widens it.
        QCOMPARE(handle->rect(), QRectF(-6, -6, 12, 12));
        QCOMPARE(handle->pen().style(), Qt::NoPen);
    }
}

void TestFlowElement::lookReadsOnAnyBackgroundAtEveryZoom_data()
{
    QTest::addColumn<qreal>("zoom");
    QTest::addColumn<QColor>("background");
    QTest::newRow("25 % on white") << 0.25 << QColor(Qt::white);
    QTest::newRow("100 % on the map's red") << 1.0 << QColor(255, 60, 45);
    QTest::newRow("100 % on yellow") << 1.0 << QColor(255, 255, 0);
    QTest::newRow("400 % on black") << 4.0 << QColor(Qt::black);
}

// On screen, at every zoom: a light line at least 2 pixels wide edged with dark on both sides, a head that
// shows past the end handle, and a hit area of 10 pixels or more around the line and the handles.
void TestFlowElement::lookReadsOnAnyBackgroundAtEveryZoom()
{
    QFETCH(qreal, zoom);
    QFETCH(QColor, background);
    QGraphicsScene scene;
    // 200 screen pixels from left to right, at screen row 50.
    Tarn_FlowElement *element = makeElement(scene, QPointF(20, 50) / zoom, QPointF(220, 50) / zoom);
    element->setViewScale(zoom);
    const QImage image = render(scene, zoom, QSize(300, 100), background);

    // Down the column through the shaft: dark edges, and light pixels between them.
    const auto dark = [&](int y) { return qGray(image.pixel(80, y)) < 60; };
    int firstDark = 40;
    while (firstDark < 50 && !dark(firstDark))
        ++firstDark;
    int lastDark = 60;
    while (lastDark > 50 && !dark(lastDark))
        --lastDark;
    int core = 0;
    for (int y = firstDark; y <= lastDark; ++y)
        core += dark(y) ? 0 : 1;
    QVERIFY2(firstDark < 49 && lastDark > 50 && core >= 2,
             qPrintable(QStringLiteral("dark from row %1 to %2, %3 light rows between")
                            .arg(firstDark)
                            .arg(lastDark)
                            .arg(core)));

    const auto differs = [&](QRgb pixel) { return QColor(pixel) != background; };
    bool headBeyondHandle = false;
    for (int x = 227; x <= 232; ++x)
        headBeyondHandle = headBeyondHandle || differs(image.pixel(x, 50));
    QVERIFY(headBeyondHandle);

    QVERIFY(onBody(element, QPointF(80, 54.5) / zoom));
    QVERIFY(!onBody(element, QPointF(80, 56) / zoom));
    Tarn_FlowElementHandle *end = element->getEndHandle();
    QVERIFY(end->mapRectToScene(end->rect()).width() * zoom >= 10);
}

void TestFlowElement::handlesDifferAndStatesShow()
{
    const auto handleImage = [](HandleRole role, tarn::arrowlook::ArrowState state) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(8, 8);
        tarn::arrowlook::paintHandle(&painter, role, state);
        return image;
    };
    QVERIFY(handleImage(HandleRole::Start, {}) != handleImage(HandleRole::End, {}));

    QGraphicsScene scene;
    Tarn_FlowElement *element = makeElement(scene, QPointF(20, 50), QPointF(220, 50));
    const QImage plain = render(scene, 1, QSize(300, 100), Qt::white);
    element->setHovered(true);
    const QImage hovered = render(scene, 1, QSize(300, 100), Qt::white);
    element->setHovered(false);
    element->setSelected(true);
    const QImage selected = render(scene, 1, QSize(300, 100), Qt::white);
    QVERIFY(plain != hovered && plain != selected && hovered != selected);
    QVERIFY(element->isSelected());
}

void TestFlowElement::zeroLengthAtOrigin()
{
    QGraphicsScene scene;
    Tarn_FlowElement *element = makeElement(scene, QPointF(0, 0), QPointF(0, 0));
    QCOMPARE(element->midpoint(), QPointF(0, 0));
    QCOMPARE(element->direction(), QPointF(0, 0));
    QVERIFY(tarn::arrowlook::headPolygon(element->arrow(), 1).isEmpty());
    QVERIFY(onBody(element, QPointF(0, 0)));
    QCOMPARE(middleHandle(scene, element)->pos(), QPointF(0, 0));
}

void TestFlowElement::draggingEndsKeepsMiddleCentred_data()
{
    QTest::addColumn<bool>("moveStart");
    QTest::addColumn<QPointF>("to");
    QTest::newRow("start handle") << true << QPointF(-20, 13.5);
    QTest::newRow("end handle") << false << QPointF(77.25, -3);
}

void TestFlowElement::draggingEndsKeepsMiddleCentred()
{
    QFETCH(bool, moveStart);
    QFETCH(QPointF, to);
    QGraphicsScene scene;
    Tarn_FlowElement *element = makeElement(scene, QPointF(10, 10), QPointF(50, 30));
    (moveStart ? element->getStartHandle() : element->getEndHandle())->setPos(to);
    QCOMPARE(middleHandle(scene, element)->pos(), element->midpoint());
    QVERIFY(onBody(element, to));
    QVERIFY(onBody(element, element->midpoint()));
}

void TestFlowElement::draggingMiddleTranslatesArrow()
{
    QGraphicsScene scene;
    Tarn_FlowElement *element = makeElement(scene, QPointF(10, 10), QPointF(50, 30));
    const QPointF direction = element->direction();
    middleHandle(scene, element)->setPos(element->midpoint() + QPointF(7, -4));
    QCOMPARE(element->startPos(), QPointF(17, 6));
    QCOMPARE(element->endPos(), QPointF(57, 26));
    QCOMPARE(element->direction(), direction);
    QVERIFY(onBody(element, QPointF(17, 6)) && !onBody(element, QPointF(10, 10)));
}

void TestFlowElement::handleSignalsOnlyWhileSendingGeometryChanges()
{
    Tarn_FlowElementHandle handle(-3, -3, 6, 6, nullptr);
    QSignalSpy moved(&handle, &Tarn_FlowElementHandle::positionChanged);
    handle.setPos(1, 1);
    QCOMPARE(moved.size(), 1);
    handle.setPos(1, 1); // no change of position, no report
    QCOMPARE(moved.size(), 1);
    handle.setFlag(QGraphicsItem::ItemSendsGeometryChanges, false);
    handle.setPos(2, 2);
    QCOMPARE(moved.size(), 1);
    handle.setFlag(QGraphicsItem::ItemSendsGeometryChanges, true);
    handle.setPos(3, 3);
    QCOMPARE(moved.size(), 2);
    QVERIFY(handle.flags() & QGraphicsItem::ItemIsMovable);
    QVERIFY(!(handle.flags() & (QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsFocusable)));
}

void TestFlowElement::handleTypeIdentifiesHandlesOnly()
{
    Tarn_FlowElementHandle handle(-3, -3, 6, 6, nullptr);
    const QGraphicsItem *asItem = &handle;
    QCOMPARE(asItem->type(), 65537);
    QGraphicsLineItem line;
    QGraphicsPixmapItem pixmap;
    QVERIFY(line.type() != 65537 && pixmap.type() != 65537);
}

void TestFlowElement::removalTakesExactlyItsItems()
{
    QGraphicsScene scene;
    Tarn_FlowElement *first = makeElement(scene, QPointF(0, 0), QPointF(10, 0));
    Tarn_FlowElement *second = makeElement(scene, QPointF(0, 5), QPointF(10, 5));
    Tarn_FlowElement *third = makeElement(scene, QPointF(0, 9), QPointF(10, 9));
    second->removeFromScene();
    delete second;
    QCOMPARE(scene.items().size(), 8);
    Tarn_FlowElement *fourth = makeElement(scene, QPointF(3, 3), QPointF(4, 4));
    QCOMPARE(scene.findChildren<Tarn_FlowElement *>(), (QList<Tarn_FlowElement *>{first, third, fourth}));
}

QTEST_MAIN(TestFlowElement)
#include "tst_flowelement.moc"
