#include <QtTest>

#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>

#include "editing/Tarn_FlowElement.h"
#include "editing/Tarn_FlowElementHandle.h"

class TestFlowElement : public QObject
{
    Q_OBJECT

private slots:
    void newElementItemsAndStacking();
    void arrowHeadGeometry();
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
    static QList<QGraphicsLineItem *> lines(QGraphicsScene &scene)
    {
        QList<QGraphicsLineItem *> result;
        for (QGraphicsItem *item : scene.items(Qt::AscendingOrder))
            if (auto *line = qgraphicsitem_cast<QGraphicsLineItem *>(item))
                result.append(line);
        return result;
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
};

void TestFlowElement::newElementItemsAndStacking()
{
    QGraphicsScene scene;
    Tarn_FlowElement *element = makeElement(scene, QPointF(5, 5), QPointF(5, 5));
    QCOMPARE(scene.items().size(), 6);
    // Where the handles overlap, the end handle is on top, then the middle, then the start handle.
    const QList<QGraphicsItem *> atPoint =
        scene.items(QPointF(5, 5), Qt::IntersectsItemShape, Qt::DescendingOrder);
    QCOMPARE(atPoint.value(0), element->getEndHandle());
    QCOMPARE(atPoint.value(1), middleHandle(scene, element));
    QCOMPARE(atPoint.value(2), element->getStartHandle());
    for (QGraphicsItem *item : scene.items()) {
        auto *shape = dynamic_cast<QAbstractGraphicsShapeItem *>(item);
        const QPen pen = shape ? shape->pen() : static_cast<QGraphicsLineItem *>(item)->pen();
        QCOMPARE(pen.color(), QColor(Qt::red));
        QCOMPARE(pen.widthF(), 0.0);
        QCOMPARE(item->zValue(), shape ? 0.0 : -1.0);
        if (shape) {
            QCOMPARE(shape->brush().style(), Qt::NoBrush);
            QCOMPARE(static_cast<QGraphicsRectItem *>(item)->rect(), QRectF(-3, -3, 6, 6));
        }
    }
}

void TestFlowElement::arrowHeadGeometry()
{
    QGraphicsScene scene;
    makeElement(scene, QPointF(0, 0), QPointF(100, 0));
    const QList<QGraphicsLineItem *> items = lines(scene);
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0]->line(), QLineF(0, 0, 100, 0));
    const double k = 10.0 * std::sqrt(0.5);
    QCOMPARE(items[1]->line().p1(), QPointF(100, 0));
    QVERIFY(qAbs(items[1]->line().x2() - (100 - k)) < 1e-5 && qAbs(items[1]->line().y2() + k) < 1e-5);
    QCOMPARE(items[2]->line().p1(), QPointF(100, 0));
    QVERIFY(qAbs(items[2]->line().x2() - (100 - k)) < 1e-5 && qAbs(items[2]->line().y2() - k) < 1e-5);
}

void TestFlowElement::zeroLengthAtOrigin()
{
    QGraphicsScene scene;
    Tarn_FlowElement *element = makeElement(scene, QPointF(0, 0), QPointF(0, 0));
    QCOMPARE(element->midpoint(), QPointF(0, 0));
    QCOMPARE(element->direction(), QPointF(0, 0));
    for (QGraphicsLineItem *line : lines(scene))
        QCOMPARE(line->line(), QLineF(0, 0, 0, 0));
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
    QCOMPARE(lines(scene)[0]->line(), QLineF(element->startPos(), element->endPos()));
    QCOMPARE(lines(scene)[1]->line().p1(), element->endPos());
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
    QCOMPARE(lines(scene)[0]->line(), QLineF(17, 6, 57, 26));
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
    QCOMPARE(scene.items().size(), 12);
    Tarn_FlowElement *fourth = makeElement(scene, QPointF(3, 3), QPointF(4, 4));
    QCOMPARE(scene.findChildren<Tarn_FlowElement *>(), (QList<Tarn_FlowElement *>{first, third, fourth}));
}

QTEST_MAIN(TestFlowElement)
#include "tst_flowelement.moc"
