#include "editing/ArrowLayer.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWidget>

#include <cmath>

#include "editing/Tarn_FlowElement.h"
#include "editing/Tarn_FlowElementHandle.h"

ArrowLayer::ArrowLayer(const QList<Tarn_FlowElement *> &shownElements) : elements(shownElements)
{
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption, true);
}

// Arrows may lie outside the picture (a smaller background came after them): the layer has no edge.
QRectF ArrowLayer::boundingRect() const
{
    constexpr qreal reach = 1e7;
    return QRectF(-reach, -reach, 2 * reach, 2 * reach);
}

void ArrowLayer::arrowChanged(const QRectF &area)
{
    changed |= area;
    update(area);
}

void ArrowLayer::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    // Painted for something other than a view (a print, a picture of the scene): no image to keep.
    if (!widget) {
        paintArrows(painter, option->exposedRect, nullptr);
        return;
    }
    const QTransform sceneToView = painter->transform();
    QRect lacking = fitCache(sceneToView, widget->size(), widget->devicePixelRatioF());
    if (!changed.isEmpty()) {
        constexpr int margin = 2; // pixels, for the antialiased edge
        lacking |= sceneToView.mapRect(changed).toAlignedRect().adjusted(-margin, -margin, margin, margin);
        changed = QRectF();
    }
    lacking &= widget->rect();
    if (!lacking.isEmpty())
        paintIntoCache(lacking);
    painter->save();
    painter->resetTransform();
    painter->drawImage(QPointF(), cache);
    painter->restore();
}

QRect ArrowLayer::fitCache(const QTransform &sceneToView, QSize viewSize, qreal pixelRatio)
{
    const QSize imageSize = viewSize * pixelRatio;
    const QRect all(QPoint(), viewSize);
    if (cache.size() != imageSize || cache.devicePixelRatio() != pixelRatio) {
        cache = QImage(imageSize, QImage::Format_ARGB32_Premultiplied);
        cache.setDevicePixelRatio(pixelRatio);
        cacheTransform = sceneToView;
        return all;
    }
    if (sceneToView == cacheTransform)
        return {};
    // A pan moves the view by whole device pixels: the image moves along, and only the strips that came
    // into view are painted.
    const QTransform shift = cacheTransform.inverted() * sceneToView;
    const QPointF step(shift.dx() * pixelRatio, shift.dy() * pixelRatio);
    const bool wholePixels =
        std::abs(step.x() - std::round(step.x())) < 1e-6 && std::abs(step.y() - std::round(step.y())) < 1e-6;
    cacheTransform = sceneToView;
    if (shift.type() != QTransform::TxTranslate || !wholePixels)
        return all;
    QImage moved(cache.size(), cache.format());
    moved.setDevicePixelRatio(pixelRatio);
    moved.fill(Qt::transparent);
    {
        QPainter mover(&moved);
        mover.setCompositionMode(QPainter::CompositionMode_Source);
        mover.drawImage(QPointF(shift.dx(), shift.dy()), cache);
    }
    cache = moved;
    const QRect kept = all.translated(QPointF(shift.dx(), shift.dy()).toPoint()) & all;
    // The view minus what was kept is at most two strips; their bounds is what is painted.
    QRect lacking;
    if (kept.top() > 0)
        lacking |= QRect(0, 0, all.width(), kept.top());
    if (kept.bottom() < all.bottom())
        lacking |= QRect(0, kept.bottom() + 1, all.width(), all.bottom() - kept.bottom());
    if (kept.left() > 0)
        lacking |= QRect(0, 0, kept.left(), all.height());
    if (kept.right() < all.right())
        lacking |= QRect(kept.right() + 1, 0, all.right() - kept.right(), all.height());
    return kept.isEmpty() ? all : lacking;
}

void ArrowLayer::paintIntoCache(const QRect &onView)
{
    QPainter painter(&cache);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(onView, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipRect(onView);
    painter.setTransform(cacheTransform);
    paintArrows(&painter, cacheTransform.inverted().mapRect(QRectF(onView)), &handleSprites);
}

void ArrowLayer::paintArrows(QPainter *painter, const QRectF &exposed,
                             tarn::arrowlook::HandleSprites *sprites) const
{
    QList<Tarn_FlowElement *> shown;
    shown.reserve(elements.size() + 1);
    for (Tarn_FlowElement *element : elements)
        if (element->paintedArea().intersects(exposed))
            shown.append(element);
    if (extra && extra->paintedArea().intersects(exposed))
        shown.append(extra);
    for (const Tarn_FlowElement *element : std::as_const(shown))
        element->paintLine(painter);
    const QTransform sceneToDevice = painter->transform();
    if (!sprites) {
        for (const Tarn_FlowElement *element : std::as_const(shown))
            element->paintHandles(painter, sceneToDevice);
        painter->setTransform(sceneToDevice);
        return;
    }
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QTransform sceneToPixels = sceneToDevice * QTransform::fromScale(ratio, ratio);
    painter->setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    for (const Tarn_FlowElement *element : std::as_const(shown))
        for (const Tarn_FlowElementHandle *handle : element->handles())
            sprites->paint(painter, sceneToPixels.map(handle->pos()), ratio, handle->role(),
                           element->lookState());
    painter->setTransform(sceneToDevice);
}
