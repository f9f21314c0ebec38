/*
 * Draws the frame around selected arrows and tells which of its parts a scene point grabs.
 * boundsOf gives the arrows' extent, and setBounds pads it by a screen margin and stores the view
 * scale. boundingRect, partAt and paint derive the corners and the knob from those two fields,
 * dividing every screen-pixel size by the scale so the frame keeps its size on screen. setBounds
 * has to run again after a zoom, or the sizes scale with the view.
 */
#include "editing/SelectionFrame.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr qreal cornerHalfSize = 4.0;
constexpr qreal cornerHitHalfSize = 6.0;
constexpr qreal knobDistance = 26.0; // above the top edge
constexpr qreal knobRadius = 5.0;
// Larger than knobRadius, so a press just off the painted knob still grabs it.
constexpr qreal knobHitRadius = 8.0;
constexpr qreal margin = 10.0; // between the arrows' bounds and the frame: their handles stay free

} // namespace

SelectionFrame::SelectionFrame()
{
    setZValue(1.0); // above every arrow
}

QRectF SelectionFrame::boundsOf(const QVector<tarn::FlowArrow> &arrows)
{
    if (arrows.isEmpty())
        return {};
    // Seeded from a real end rather than the origin, so arrows far from (0, 0) do not stretch the
    // box to include it.
    QPointF low = arrows.first().start;
    QPointF high = low;
    for (const tarn::FlowArrow &arrow : arrows) {
        for (const QPointF &point : {arrow.start, arrow.end}) {
            low = QPointF(std::min(low.x(), point.x()), std::min(low.y(), point.y()));
            high = QPointF(std::max(high.x(), point.x()), std::max(high.y(), point.y()));
        }
    }
    return QRectF(low, high);
}

void SelectionFrame::setBounds(const QRectF &arrowBounds, qreal viewScale)
{
    // Comes before bounds and scale change, because boundingRect reads both and the scene must
    // drop the old extent first.
    prepareGeometryChange();
    scale = viewScale;
    // Example: a margin of 10 at scale 2 gives a gap of 5 scene units, which is 10 pixels on
    // screen.
    const qreal gap = margin / scale;
    bounds = arrowBounds.adjusted(-gap, -gap, gap, gap);
}

QPointF SelectionFrame::knobCentre() const
{
    return QPointF(bounds.center().x(), bounds.top() - knobDistance / scale);
}

QVector<QPointF> SelectionFrame::corners() const
{
    return {bounds.topLeft(), bounds.topRight(), bounds.bottomRight(), bounds.bottomLeft()};
}

SelectionFrame::Part SelectionFrame::partAt(const QPointF &point) const
{
    if (!isVisible())
        return Part::None;
    // Hit sizes are screen pixels divided by the scale: at scale 2 the knob catches presses within
    // 4 scene units of its centre.
    if (QLineF(point, knobCentre()).length() <= knobHitRadius / scale)
        return Part::RotateKnob;
    const qreal reach = cornerHitHalfSize / scale;
    // Each corner's hit area is a square, not a circle: a press within the reach on both axes.
    for (const QPointF &corner : corners())
        if (qAbs(point.x() - corner.x()) <= reach && qAbs(point.y() - corner.y()) <= reach)
            return Part::Corner;
    return Part::None;
}

QRectF SelectionFrame::boundingRect() const
{
    // Padding every side by the knob's distance plus its hit radius covers the knob above the top
    // edge, and also the smaller corner squares.
    const qreal reach = (knobDistance + knobHitRadius) / scale;
    return bounds.adjusted(-reach, -reach, reach, reach);
}

void SelectionFrame::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    QPen dark(QColor(16, 16, 16, 200), 3.0 / scale);
    QPen light(QColor(0, 200, 255), 1.0 / scale, Qt::DashLine);
    painter->setBrush(Qt::NoBrush);
    // The wide dark pen goes down first and the thin dashed light one on top, so the outline shows
    // on light and dark backgrounds alike.
    for (const QPen &pen : {dark, light}) {
        painter->setPen(pen);
        painter->drawRect(bounds);
        painter->drawLine(QPointF(bounds.center().x(), bounds.top()), knobCentre());
    }
    painter->setPen(QPen(QColor(16, 16, 16), 1.5 / scale));
    painter->setBrush(QColor(0, 200, 255));
    const qreal half = cornerHalfSize / scale;
    for (const QPointF &corner : corners())
        painter->drawRect(QRectF(corner.x() - half, corner.y() - half, 2 * half, 2 * half));
    // The knob uses the same outline and fill as the corner squares.
    painter->drawEllipse(knobCentre(), knobRadius / scale, knobRadius / scale);
}
