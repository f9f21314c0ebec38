/*
 * Tests the graphics items that show one arrow on the canvas, on bare QGraphicsScenes without a
 * view: a Tarn_FlowElement with its body and three handles, and the arrowlook painting functions
 * it draws with. The helpers build an element by placing its start and end handles, find its
 * middle handle by scanning the scene, render the scene into an image at a zoom, and compare two
 * images channel by channel. Rendering tests compare pixels reached by two routes (painted and
 * stamped handles, filled and stroked arrows) within set tolerances. Geometry tests move one
 * handle and check that the others and the body follow. Each test builds its own scene, so no
 * state carries from one to the next.
 */
#include <QtTest>

#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>

#include "editing/Tarn_FlowElement.h"
#include "editing/Tarn_FlowElementHandle.h"

#include <algorithm>
#include <functional>
#include <utility>

using tarn::arrowlook::HandleRole;

class TestFlowElement : public QObject
{
    Q_OBJECT

private slots:
    void newElementItemsAndStacking();
    void lookReadsOnAnyBackgroundAtEveryZoom_data();
    void lookReadsOnAnyBackgroundAtEveryZoom();
    void handlesDifferAndStatesShow();
    void handleImagesMatchPaintedHandles_data();
    void handleImagesMatchPaintedHandles();
    void filledHeadLooksAsRoundJoinedPens_data();
    void filledHeadLooksAsRoundJoinedPens();
    void zeroLengthAtOrigin();
    void draggingEndsKeepsMiddleCentred_data();
    void draggingEndsKeepsMiddleCentred();
    void draggingMiddleTranslatesArrow();
    void handleSignalsOnlyWhileSendingGeometryChanges();
    void handleTypeIdentifiesHandlesOnly();
    void removalTakesExactlyItsItems();

private:
    // After both handles are placed, the end handle's update is called by hand. A handle set to
    // where it already stands reports no move, as handleSignalsOnlyWhileSendingGeometryChanges
    // shows, so an arrow placed at the origin would otherwise leave its body and middle handle
    // unset.
    static Tarn_FlowElement *makeElement(QGraphicsScene &scene, QPointF start, QPointF end)
    {
        auto *element = new Tarn_FlowElement(&scene);
        element->getStartHandle()->setPos(start);
        element->getEndHandle()->setPos(end);
        element->onEndPositionChanged();
        return element;
    }
    // The element hands out only its start and end handles. The middle one is the item of the
    // handle type owned by this element that is neither of them. The owner check keeps it from
    // picking another element's handle in a shared scene, and the result is null when none is
    // found.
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
        // The point is passed unmapped, so this is a test in scene coordinates only while the body
        // sits at the scene origin without a transform.
        return element->getBody()->shape().contains(point);
    }
    // The scene drawn as the view shows it at the zoom, on a plain background.
    static QImage render(QGraphicsScene &scene, qreal zoom, QSize screen, QColor background)
    {
        QImage image(screen, QImage::Format_RGB32);
        image.fill(background);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The source rectangle is the screen size divided by the zoom. At zoom 0.25, a 300×100
        // image shows the scene from 0,0 to 1200,400, one scene unit to a quarter pixel.
        scene.render(&painter, QRectF(QPointF(), screen),
                     QRectF(QPointF(), QSizeF(screen.width() / zoom, screen.height() / zoom)));
        return image;
    }
    // The largest difference of a colour channel between the images, and how many pixels differ by more
    // than a faint edge's shade (16 of 255).
    static std::pair<int, int> difference(const QImage &a, const QImage &b)
    {
        // Only a's size is walked, so b must be at least as large. Alpha counts too, for
        // transparent images. Example: pixels (200,10,10) and (180,10,10) differ by 20 in a
        // channel, so that pixel counts as visible.
        int largest = 0;
        int visible = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                const int channel =
                    std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
                largest = std::max(largest, channel);
                visible += channel > 16 ? 1 : 0;
            }
        return {largest, visible};
    }
};

void TestFlowElement::newElementItemsAndStacking()
{
    QGraphicsScene scene;
    Tarn_FlowElement *element = makeElement(scene, QPointF(5, 5), QPointF(5, 5));
    // One element makes exactly four scene items, the body and its three handles;
    // removalTakesExactlyItsItems counts on this.
    QCOMPARE(scene.items().size(), 4);
    // Where the handles overlap, the end handle is on top, then the middle, then the start handle, and the
    // line under them all.
    const QList<QGraphicsItem *> atPoint =
        scene.items(QPointF(5, 5), Qt::IntersectsItemShape, Qt::DescendingOrder);
    QCOMPARE(atPoint.value(0), element->getEndHandle());
    QCOMPARE(atPoint.value(1), middleHandle(scene, element));
    QCOMPARE(atPoint.value(2), element->getStartHandle());
    QCOMPARE(atPoint.value(3), element->getBody());
    // The body's z of -1, below the handles' 0, keeps the line under every handle; among the
    // handles, which share a z, the order checked above is their stacking order.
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
    // This red is the very colour the stroked reference below gives an unselected core, so here
    // the line can stand out only by its dark edges.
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
    // The scan runs down from row 40 and up from row 60 towards the centre row. Dark edges at rows
    // 47 and 52 with rows 48 to 51 light give firstDark 47, lastDark 52 and core 4, which passes.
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
    // Columns 227 to 232 lie just past the end handle's 12-pixel grab square centred on x 220. Any
    // pixel there unlike the background shows the head.
    bool headBeyondHandle = false;
    for (int x = 227; x <= 232; ++x)
        headBeyondHandle = headBeyondHandle || differs(image.pixel(x, 50));
    QVERIFY(headBeyondHandle);

    // Rows 54.5 and 56 are 4.5 and 6 screen pixels from the centre line, so the body's hit band
    // must end between them at every zoom.
    QVERIFY(onBody(element, QPointF(80, 54.5) / zoom));
    QVERIFY(!onBody(element, QPointF(80, 56) / zoom));
    Tarn_FlowElementHandle *end = element->getEndHandle();
    QVERIFY(end->mapRectToScene(end->rect()).width() * zoom >= 10);
}

void TestFlowElement::handlesDifferAndStatesShow()
{
    // Each handle is painted centred in a 16×16 white image, in the default state.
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
    // The hover is cleared before selecting, so the selected image shows selection alone, and all
    // three renders must differ pairwise.
    const QImage plain = render(scene, 1, QSize(300, 100), Qt::white);
    element->setHovered(true);
    const QImage hovered = render(scene, 1, QSize(300, 100), Qt::white);
    element->setHovered(false);
    element->setSelected(true);
    const QImage selected = render(scene, 1, QSize(300, 100), Qt::white);
    QVERIFY(plain != hovered && plain != selected && hovered != selected);
    QVERIFY(element->isSelected());
}

void TestFlowElement::handleImagesMatchPaintedHandles_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<qreal>("pixelRatio");
    QTest::addColumn<QPointF>("centre");
    // The centres fall on, between and nearly across pixel boundaries, at pixel ratios 1, 1.5 and
    // 2, so any rounding in where a sprite lands shows.
    QTest::newRow("start, on a pixel's corner") << int(HandleRole::Start) << false << 1.0 << QPointF(20, 20);
    QTest::newRow("end, between pixels") << int(HandleRole::End) << false << 1.0 << QPointF(20.3, 19.72);
    QTest::newRow("middle selected, ratio 2")
        << int(HandleRole::Middle) << true << 2.0 << QPointF(20.45, 20.1);
    QTest::newRow("end selected, ratio 1.5") << int(HandleRole::End) << true << 1.5 << QPointF(19.9, 20.6);
    QTest::newRow("start, almost a pixel on")
        << int(HandleRole::Start) << false << 1.0 << QPointF(20.99, 20.97);
}

// The layer stamps handles from images made for an eighth of a device pixel: they stand where paintHandle()
// would paint them, at the device's resolution.
void TestFlowElement::handleImagesMatchPaintedHandles()
{
    QFETCH(int, role);
    QFETCH(bool, selected);
    QFETCH(qreal, pixelRatio);
    QFETCH(QPointF, centre);
    const auto blank = [pixelRatio] {
        // The images are 40×40 logical pixels, 40 times the ratio in device pixels, and fully
        // transparent.
        QImage image(QSize(40, 40) * pixelRatio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(pixelRatio);
        image.fill(Qt::transparent);
        return image;
    };
    const tarn::arrowlook::ArrowState state{selected, false};
    QImage painted = blank();
    {
        QPainter painter(&painted);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(centre);
        tarn::arrowlook::paintHandle(&painter, HandleRole(role), state);
    }
    QImage stamped = blank();
    tarn::arrowlook::HandleSprites sprites;
    {
        QPainter painter(&stamped);
        // The scale undoes the image's device pixel ratio, so the sprites are given their centre
        // in device pixels. At ratio 2, centre 20.45,20.1 becomes 40.9,40.2.
        painter.setTransform(QTransform::fromScale(1 / pixelRatio, 1 / pixelRatio));
        sprites.paint(&painter, centre * pixelRatio, pixelRatio, HandleRole(role), state);
    }
    // This keeps an empty painting from passing the comparison against an equally empty stamp.
    QVERIFY(painted != blank());
    // A stamped handle stands within a sixteenth of a pixel of where it would be painted: a pixel changes by
    // at most that share of full contrast for each of the two edges of a handle's outline it may hold.
    const int largest = difference(painted, stamped).first;
    QVERIFY2(largest <= 32, qPrintable(QString::number(largest)));
}

void TestFlowElement::filledHeadLooksAsRoundJoinedPens_data()
{
    QTest::addColumn<qreal>("zoom");
    QTest::addColumn<QPointF>("direction");
    QTest::addColumn<bool>("selected");
    // The cases cover a flat, a slanted and a steep arrow, and one of about 5.8 screen pixels,
    // shorter than its head.
    QTest::newRow("across, 100 %") << 1.0 << QPointF(60, 0) << false;
    QTest::newRow("slanted, zoomed out") << 0.25 << QPointF(120, -170) << false;
    QTest::newRow("steep, zoomed in, selected") << 3.0 << QPointF(-4, 21) << true;
    QTest::newRow("shorter than its head") << 1.0 << QPointF(5, 3) << false;
}

// The arrow is drawn with fills and flat ends for speed: under its handles it looks as round-joined pens with
// round caps painted it.
void TestFlowElement::filledHeadLooksAsRoundJoinedPens()
{
    QFETCH(qreal, zoom);
    QFETCH(QPointF, direction);
    QFETCH(bool, selected);
    // As in the element tests, the start is at screen 100,100 and the end lies the direction away
    // in screen pixels.
    const tarn::FlowArrow arrow{QPointF(100, 100) / zoom, (QPointF(100, 100) + direction) / zoom};
    const tarn::arrowlook::ArrowState state{selected, false};
    const auto drawn = [&](const std::function<void(QPainter &)> &paintLine) {
        QImage image(220, 240, QImage::Format_RGB32);
        image.fill(QColor(90, 140, 120));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(zoom, zoom);
        paintLine(painter);
        for (const auto &[role, at] :
             {std::pair(HandleRole::Start, arrow.start), std::pair(HandleRole::Middle, arrow.midpoint()),
              std::pair(HandleRole::End, arrow.end)}) {
            // A point p of the handle maps to p/zoom + at, then times the zoom to p + at·zoom.
            // Each handle is thus drawn at screen size over its point, covering the ends and
            // middle where the two ways of drawing part most.
            painter.setTransform(QTransform(1 / zoom, 0, 0, 1 / zoom, at.x(), at.y()) *
                                 QTransform::fromScale(zoom, zoom));
            tarn::arrowlook::paintHandle(&painter, role, state);
        }
        return image;
    };
    const QImage filled =
        drawn([&](QPainter &painter) { tarn::arrowlook::paintArrow(&painter, arrow, zoom, state); });
    const QImage stroked = drawn([&](QPainter &painter) {
        // Both pens are divided by the zoom, so on screen the dark outline is 7 pixels wide under
        // a 3-pixel core. The head is outlined first and filled with the core colour last, as the
        // line is.
        const QColor outline(16, 16, 16, 230);
        const QColor core = selected ? QColor(0, 200, 255) : QColor(255, 60, 45);
        const QPolygonF head = tarn::arrowlook::headPolygon(arrow, zoom);
        painter.setPen(QPen(outline, 7 / zoom, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(QLineF(arrow.start, arrow.end));
        painter.drawPolygon(head);
        painter.setPen(QPen(core, 3 / zoom, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(QLineF(arrow.start, arrow.end));
        painter.setBrush(core);
        painter.drawPolygon(head);
    });
    // Only antialiased edges differ, where the pens' curves and the fills' polygons part by a fraction of a
    // pixel.
    const auto [largest, visible] = difference(filled, stroked);
    // Antialiased edges may differ by up to 80 of 255 in a channel, but at most 12 pixels may
    // differ by more than a faint edge's 16.
    QVERIFY2(largest <= 80, qPrintable(QString::number(largest)));
    QVERIFY2(visible <= 12, qPrintable(QString::number(visible)));
}

// A zero-length arrow has no head yet stays grabbable: its body is still hit at the point, and its
// middle handle stands there.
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

// The middle follows the moved end. With start at -20,13.5 and end at 50,30, the midpoint is
// 15,21.75. The body reaches both the new end and the new middle.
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

// Moving the middle by 7,-4 shifts both ends alike, from 10,10 to 17,6 and from 50,30 to 57,26,
// leaving the direction unchanged and the old start off the body.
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
    // The handle has no parent. positionChanged fires only on a real move, and only while
    // ItemSendsGeometryChanges is set.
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
    // Handles can be dragged but can neither be selected nor take focus.
    QVERIFY(handle.flags() & QGraphicsItem::ItemIsMovable);
    QVERIFY(!(handle.flags() & (QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsFocusable)));
}

void TestFlowElement::handleTypeIdentifiesHandlesOnly()
{
    Tarn_FlowElementHandle handle(-3, -3, 6, 6, nullptr);
    const QGraphicsItem *asItem = &handle;
    // 65537 is QGraphicsItem::UserType plus one, above every type Qt's own items use, so a scan by
    // type, as middleHandle does, finds handles alone.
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
    // Three elements make 12 items; removing one from the scene and deleting it must leave exactly
    // the other eight.
    second->removeFromScene();
    delete second;
    QCOMPARE(scene.items().size(), 8);
    Tarn_FlowElement *fourth = makeElement(scene, QPointF(3, 3), QPointF(4, 4));
    // findChildren lists the scene's QObject children in order: the deleted element is gone, and
    // the new one comes after the survivors.
    QCOMPARE(scene.findChildren<Tarn_FlowElement *>(), (QList<Tarn_FlowElement *>{first, third, fourth}));
}

QTEST_MAIN(TestFlowElement)
#include "tst_flowelement.moc"
