#pragma once

#include <QGraphicsItem>
#include <QVector>

#include "flowmap/FlowSample.h"

// The frame around the selected arrows in the Select tool: a dashed rectangle on their bounds, a square
// at each corner that scales the selection about its centre, and a round knob above the top edge that
// turns it. Sizes are in screen pixels, whatever the zoom.
class SelectionFrame : public QGraphicsItem
{
public:
    enum class Part
    {
        None,
        Corner,
        RotateKnob,
    };

    SelectionFrame();

    // The smallest rectangle holding every end of the arrows; empty for none.
    static QRectF boundsOf(const QVector<tarn::FlowArrow> &arrows);

    void setBounds(const QRectF &bounds, qreal viewScale);
    QPointF centre() const { return bounds.center(); }
    // The part of the frame a press at the scene point grabs.
    Part partAt(const QPointF &point) const;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    QPointF knobCentre() const;
    QVector<QPointF> corners() const;

    QRectF bounds;
    qreal scale = 1.0;
};
