#include "editing/ArrowLook.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace tarn::arrowlook {

namespace {

constexpr qreal lineWidth = 3.0;
constexpr qreal outlineWidth = 7.0; // two pixels of dark on either side
constexpr qreal headLength = 16.0;
constexpr qreal headHalfWidth = 6.5;
constexpr qreal tipBeyondEnd = 9.0; // past the end handle's half size of 6
constexpr qreal handleRadius = 4.5;

const QColor outlineColour(16, 16, 16, 230);

QColor coreColour(ArrowState state)
{
    if (state.selected)
        return state.hovered ? QColor(150, 240, 255) : QColor(0, 200, 255);
    return state.hovered ? QColor(255, 170, 60) : QColor(255, 60, 45);
}

QPointF unitDirection(const FlowArrow &arrow)
{
    const QPointF d = arrow.direction();
    const qreal length = std::hypot(d.x(), d.y());
    return length > 0 ? d / length : QPointF();
}

// Lines end under the start handle's disc and inside the head, where a round cap would not show: a flat cap
// is drawn far faster.
QPen flatPen(const QColor &colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::FlatCap);
}

// The convex polygon grown by distance on every side with round corners, the area it and a round-joined
// pen of twice that width along it cover: filled, it costs a fraction of what the pen does.
QPolygonF grown(const QPolygonF &polygon, qreal distance)
{
    QPolygonF points; // without the repeated first point of a closed polygon
    for (const QPointF &point : polygon)
        if (points.isEmpty() || (point != points.last() && point != points.first()))
            points.append(point);
    const qsizetype count = points.size();
    qreal area = 0;
    for (qsizetype k = 0; k < count; ++k) {
        const QPointF &a = points.at(k);
        const QPointF &b = points.at((k + 1) % count);
        area += a.x() * b.y() - b.x() * a.y();
    }
    const qreal outwards = area > 0 ? 1 : -1;
    const auto outwardNormal = [&](const QPointF &from, const QPointF &to) {
        const QPointF d = to - from;
        const qreal length = std::hypot(d.x(), d.y());
        return QPointF(d.y(), -d.x()) * (outwards / length);
    };
    // Round corners in steps of at most 15 degrees: within 1 % of the distance of a true arc.
    constexpr qreal fullTurn = 6.283185307179586;
    constexpr qreal arcStep = fullTurn / 24;
    QPolygonF result;
    for (qsizetype k = 0; k < count; ++k) {
        const QPointF &before = points.at((k + count - 1) % count);
        const QPointF &corner = points.at(k);
        const QPointF &after = points.at((k + 1) % count);
        const QPointF in = outwardNormal(before, corner);
        const QPointF out = outwardNormal(corner, after);
        result.append(corner + in * distance);
        const qreal from = std::atan2(in.y(), in.x());
        qreal turn = std::atan2(out.y(), out.x()) - from;
        while (turn * outwards < 0)
            turn += fullTurn * outwards;
        const int steps = int(std::ceil(std::abs(turn) / arcStep));
        for (int step = 1; step < steps; ++step) {
            const qreal angle = from + turn * step / steps;
            result.append(corner + QPointF(std::cos(angle), std::sin(angle)) * distance);
        }
        result.append(corner + out * distance);
    }
    return result;
}

// The head in screen pixels, with the arrow's end at (0, 0) and the arrow along x.
const QPolygonF &headInArrowFrame()
{
    static const QPolygonF head({{tipBeyondEnd, 0},
                                 {tipBeyondEnd - headLength, headHalfWidth},
                                 {tipBeyondEnd - headLength, -headHalfWidth},
                                 {tipBeyondEnd, 0}});
    return head;
}

// A shape in the arrow's frame (screen pixels) placed on the arrow, in scene units; empty for an arrow
// without a direction.
QPolygonF placedOnArrow(const QPolygonF &shape, const FlowArrow &arrow, qreal viewScale)
{
    const QPointF along = unitDirection(arrow) / viewScale;
    if (along.isNull())
        return {};
    const QPointF across(-along.y(), along.x());
    QPolygonF placed;
    placed.reserve(shape.size());
    for (const QPointF &point : shape)
        placed.append(arrow.end + along * point.x() + across * point.y());
    return placed;
}

} // namespace

QPolygonF headPolygon(const FlowArrow &arrow, qreal viewScale)
{
    return placedOnArrow(headInArrowFrame(), arrow, viewScale);
}

QPainterPath arrowShape(const FlowArrow &arrow, qreal viewScale)
{
    QPainterPath shaft(arrow.start);
    shaft.lineTo(arrow.end);
    QPainterPathStroker stroker;
    stroker.setWidth(lineHitWidth / viewScale);
    stroker.setCapStyle(Qt::RoundCap);
    QPainterPath shape = stroker.createStroke(shaft);
    const qreal reach = lineHitWidth / 2 / viewScale;
    if (arrow.start == arrow.end) // no line to widen: the hit area is a disc
        shape.addEllipse(arrow.start, reach, reach);
    shape.addPolygon(headPolygon(arrow, viewScale));
    return shape.simplified();
}

QRectF arrowBounds(const FlowArrow &arrow, qreal viewScale)
{
    QPolygonF points = headPolygon(arrow, viewScale);
    points << arrow.start << arrow.end;
    const qreal reach = std::max(outlineWidth, lineHitWidth) / 2 / viewScale;
    return points.boundingRect().adjusted(-reach, -reach, reach, reach);
}

void paintArrow(QPainter *painter, const FlowArrow &arrow, qreal viewScale, ArrowState state)
{
    // The head and the outline around it, as the round-joined pens of the line's widths would paint them.
    static const QPolygonF headOutline = grown(headInArrowFrame(), outlineWidth / 2);
    static const QPolygonF headCore = grown(headInArrowFrame(), lineWidth / 2);
    const QLineF shaft(arrow.start, arrow.end);
    // The outline around the head is a ring; filled whole, it is hidden inside by the head's core, which is
    // opaque.
    painter->setPen(flatPen(outlineColour, outlineWidth / viewScale));
    painter->drawLine(shaft);
    painter->setPen(Qt::NoPen);
    painter->setBrush(outlineColour);
    painter->drawPolygon(placedOnArrow(headOutline, arrow, viewScale));
    painter->setPen(flatPen(coreColour(state), lineWidth / viewScale));
    painter->drawLine(shaft);
    painter->setPen(Qt::NoPen);
    painter->setBrush(coreColour(state));
    painter->drawPolygon(placedOnArrow(headCore, arrow, viewScale));
}

void paintHandle(QPainter *painter, HandleRole role, ArrowState state)
{
    painter->setPen(QPen(outlineColour, 1.5));
    switch (role) {
    case HandleRole::Start: // a filled disc: where the arrow comes from
        painter->setBrush(coreColour(state));
        painter->drawEllipse(QPointF(), handleRadius, handleRadius);
        break;
    case HandleRole::End: // a hollow square under the head
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(-handleRadius, -handleRadius, 2 * handleRadius, 2 * handleRadius));
        painter->setPen(QPen(coreColour(state), 1.0));
        painter->drawRect(
            QRectF(-handleRadius + 1.5, -handleRadius + 1.5, 2 * handleRadius - 3, 2 * handleRadius - 3));
        break;
    case HandleRole::Middle: // a small diamond, shown on hover and selection only
        if (!isHandleShown(role, state))
            return;
        painter->setBrush(coreColour(state));
        painter->drawPolygon(QPolygonF({{0, -3.5}, {3.5, 0}, {0, 3.5}, {-3.5, 0}}));
        break;
    }
}

bool isHandleShown(HandleRole role, ArrowState state)
{
    return role != HandleRole::Middle || state.hovered || state.selected;
}

void HandleSprites::paint(QPainter *painter, const QPointF &centre, qreal devicePixelRatio, HandleRole role,
                          ArrowState state)
{
    if (!isHandleShown(role, state))
        return;
    if (devicePixelRatio != imagesPixelRatio) {
        images.clear();
        imagesPixelRatio = devicePixelRatio;
    }
    constexpr int phases = 8;                   // positions per device pixel, along each axis
    constexpr qreal reach = handleRadius + 2.5; // screen pixels from the centre: the outline, antialiased
    const QPointF corner = centre - QPointF(reach, reach) * devicePixelRatio;
    QPoint at(int(std::floor(corner.x())), int(std::floor(corner.y())));
    QPoint phase(qRound((corner.x() - at.x()) * phases), qRound((corner.y() - at.y()) * phases));
    if (phase.x() == phases) {
        at.rx() += 1;
        phase.setX(0);
    }
    if (phase.y() == phases) {
        at.ry() += 1;
        phase.setY(0);
    }
    const int key =
        ((int(role) * 4 + int(state.selected) * 2 + int(state.hovered)) * phases + phase.x()) * phases +
        phase.y();
    QImage &image = images[key];
    if (image.isNull()) {
        const int side = int(std::ceil(2 * reach * devicePixelRatio)) + 1;
        image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter onImage(&image);
        onImage.setRenderHint(QPainter::Antialiasing, true);
        onImage.translate(reach * devicePixelRatio + qreal(phase.x()) / phases,
                          reach * devicePixelRatio + qreal(phase.y()) / phases);
        onImage.scale(devicePixelRatio, devicePixelRatio);
        paintHandle(&onImage, role, state);
    }
    painter->drawImage(at, image);
}

} // namespace tarn::arrowlook
