#pragma once

#include <QHash>
#include <QImage>
#include <QPainterPath>

#include "flowmap/FlowSample.h"

class QPainter;

// How an arrow looks on the canvas, in one place: a coloured shaft and head with a dark outline, so it reads
// on light and dark backgrounds and on the map's colours alike, and handles that tell the ends apart. Every
// size is in screen pixels, so an arrow looks the same at every zoom; viewScale is screen pixels per scene
// unit.
namespace tarn::arrowlook {

// The square around a handle that a press grabs.
constexpr qreal handleHitSize = 12.0;
// How far from its shaft a press still meets an arrow.
constexpr qreal lineHitWidth = 10.0;

enum class HandleRole
{
    Start,
    Middle,
    End,
};

struct ArrowState
{
    bool selected = false;
    bool hovered = false;
};

// The area that meets the mouse: the shaft widened to the hit width, and the head.
QPainterPath arrowShape(const FlowArrow &arrow, qreal viewScale);
// Holds everything paintArrow() draws and arrowShape() covers.
QRectF arrowBounds(const FlowArrow &arrow, qreal viewScale);
void paintArrow(QPainter *painter, const FlowArrow &arrow, qreal viewScale, ArrowState state);
// Paints a handle about (0, 0), in screen pixels: the handle's item is scaled to keep its size on screen.
void paintHandle(QPainter *painter, HandleRole role, ArrowState state);
// Whether the handle paints anything in that state.
bool isHandleShown(HandleRole role, ArrowState state);
// The head's outline: its tip lies beyond the end handle, so the head shows whole around it.
QPolygonF headPolygon(const FlowArrow &arrow, qreal viewScale);

// Handles painted as paintHandle() paints them, from images made once for each look and eighth of a device
// pixel of position: thousands of handles are drawn in the time a few hundred take to paint.
class HandleSprites
{
public:
    // Paints the handle centred on the point, in device pixels; the painter's transform must leave device
    // pixels as they are.
    void paint(QPainter *painter, const QPointF &centre, qreal devicePixelRatio, HandleRole role,
               ArrowState state);

private:
    QHash<int, QImage> images;
    qreal imagesPixelRatio = 0;
};

} // namespace tarn::arrowlook
