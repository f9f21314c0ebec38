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

QPen roundPen(const QColor &colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

QPolygonF headPolygon(const FlowArrow &arrow, qreal viewScale)
{
    const QPointF along = unitDirection(arrow);
    if (along.isNull())
        return {};
    const QPointF across(-along.y(), along.x());
    const QPointF tip = arrow.end + along * (tipBeyondEnd / viewScale);
    const QPointF base = tip - along * (headLength / viewScale);
    const QPointF side = across * (headHalfWidth / viewScale);
    return QPolygonF({tip, base + side, base - side, tip});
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
    const QPolygonF head = headPolygon(arrow, viewScale);
    const QLineF shaft(arrow.start, arrow.end);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(roundPen(outlineColour, outlineWidth / viewScale));
    painter->drawLine(shaft);
    painter->drawPolygon(head);
    painter->setPen(roundPen(coreColour(state), lineWidth / viewScale));
    painter->drawLine(shaft);
    painter->setBrush(coreColour(state));
    painter->drawPolygon(head);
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
        if (!state.hovered && !state.selected)
            return;
        painter->setBrush(coreColour(state));
        painter->drawPolygon(QPolygonF({{0, -3.5}, {3.5, 0}, {0, 3.5}, {-3.5, 0}}));
        break;
    }
}

} // namespace tarn::arrowlook
