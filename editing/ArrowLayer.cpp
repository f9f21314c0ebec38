/*
 * Keeps the arrows painted in an image of the view, in device pixels, together with the
 * scene-to-view transform it was painted with and a scene rectangle of changes not yet painted.
 * Each paint first fits the image to the view: a new size repaints everything, a pan by whole
 * device pixels shifts the image and repaints the strips that came into view, and any other
 * transform change repaints everything. It then adds the pending changes, paints what is lacking
 * in horizontal parts on its own pool and on the calling thread, and draws the image
 * untransformed.
 */
#include "editing/ArrowLayer.h"

#include <QFuture>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QThread>
#include <QWidget>

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

#include "editing/Tarn_FlowElement.h"
#include "editing/Tarn_FlowElementHandle.h"

ArrowLayer::ArrowLayer(const QList<Tarn_FlowElement *> &shownElements)
    : elements(shownElements), partSprites(size_t(std::max(1, QThread::idealThreadCount())))
{
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption, true);
    // A pool of its own: the map's computations, which fill the global one, never hold up the canvas.
    partPainters.setMaxThreadCount(int(partSprites.size()) - 1);
}

// Arrows may lie outside the picture (a smaller background came after them): the layer has no edge.
QRectF ArrowLayer::boundingRect() const
{
    constexpr qreal reach = 1e7;
    return QRectF(-reach, -reach, 2 * reach, 2 * reach);
}

void ArrowLayer::arrowChanged(const QRectF &area)
{
    // Changes gather into one rectangle, because several arrows may change before the next paint.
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
    // fitCache may also store a new transform; the rectangle it returns is in view pixels, not
    // device pixels.
    QRect lacking = fitCache(sceneToView, widget->size(), widget->devicePixelRatioF());
    if (!changed.isEmpty()) {
        constexpr int margin = 2; // pixels, for the antialiased edge
        lacking |= sceneToView.mapRect(changed).toAlignedRect().adjusted(-margin, -margin, margin, margin);
        changed = QRectF();
    }
    // Changes outside the view are dropped here; that area is painted when it comes into view,
    // either as a pan strip or by a full repaint.
    lacking &= widget->rect();
    if (!lacking.isEmpty())
        paintIntoCache(lacking);
    painter->save();
    // The image already carries its own pixel ratio, so drawing it at the origin with no transform
    // puts each image pixel on its device pixel.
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
        // Source copies the pixels as they are, transparent ones included, instead of blending
        // them over the cleared image.
        mover.setCompositionMode(QPainter::CompositionMode_Source);
        mover.drawImage(QPointF(shift.dx(), shift.dy()), cache);
    }
    cache = moved;
    // For example, in an 800×600 view with a pan of +30 in x, kept is x 30 to 799, and the lacking
    // part is the strip 0,0 with size 30×600.
    const QRect kept = all.translated(QPointF(shift.dx(), shift.dy()).toPoint()) & all;
    // The view minus what was kept is at most two strips; their bounds is what is painted.
    QRect lacking;
    if (kept.top() > 0)
        lacking |= QRect(0, 0, all.width(), kept.top());
    // A QRect's bottom is its last row, hence the +1.
    if (kept.bottom() < all.bottom())
        lacking |= QRect(0, kept.bottom() + 1, all.width(), all.bottom() - kept.bottom());
    if (kept.left() > 0)
        lacking |= QRect(0, 0, kept.left(), all.height());
    if (kept.right() < all.right())
        lacking |= QRect(kept.right() + 1, 0, all.right() - kept.right(), all.height());
    // A pan larger than the view keeps nothing, so everything is repainted.
    return kept.isEmpty() ? all : lacking;
}

void ArrowLayer::paintIntoCache(const QRect &onView)
{
    const qreal ratio = cache.devicePixelRatio();
    const QRect onImage =
        QRectF(QPointF(onView.topLeft()) * ratio, QSizeF(onView.size()) * ratio).toAlignedRect() &
        cache.rect();
    if (onImage.isEmpty())
        return;
    // Parts of fewer rows than this cost more to hand over than they save.
    constexpr int fewestRows = 64;
    // For example, 600 rows give 600/64 = 9 parts, capped to 8 sets on 8 cores; 100 rows give one
    // part, painted on the calling thread alone.
    const int partCount = std::clamp(onImage.height() / fewestRows, 1, int(partSprites.size()));
    QList<QRect> parts;
    for (int k = 0; k < partCount; ++k) {
        // Integer bounds make the parts cover the rows exactly, with no gap: 600 rows in 8 parts
        // start at 0, 75, 150 and so on.
        const int top = onImage.top() + onImage.height() * k / partCount;
        const int bottom = onImage.top() + onImage.height() * (k + 1) / partCount;
        parts.append(QRect(onImage.left(), top, onImage.width(), bottom - top));
    }
    QList<QFuture<QImage>> others;
    for (int k = 1; k < partCount; ++k)
        others.append(QtConcurrent::run(
            &partPainters, [this, k, &parts] { return paintPart(parts.at(k), partSprites.at(size_t(k))); }));
    const QImage first = paintPart(parts.first(), partSprites.front());
    QPainter painter(&cache);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio)); // device pixels as they are
    painter.drawImage(parts.first().topLeft(), first);
    for (int k = 1; k < partCount; ++k)
        painter.drawImage(parts.at(k).topLeft(), others.at(k - 1).result());
}

QImage ArrowLayer::paintPart(const QRect &part, tarn::arrowlook::HandleSprites &sprites) const
{
    const qreal ratio = cache.devicePixelRatio();
    QImage image(part.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QPointF offset = QPointF(part.topLeft()) / ratio;
        // The view transform is moved so that the part's top-left corner is the image's origin, in
        // view units, because the image carries the pixel ratio.
        painter.setTransform(cacheTransform * QTransform::fromTranslate(-offset.x(), -offset.y()));
        const QRectF onView(offset, QSizeF(part.size()) / ratio);
        // The part's area is mapped back to scene units, so that arrows outside it are skipped.
        paintArrows(&painter, cacheTransform.inverted().mapRect(onView), &sprites);
    }
    // Drawn into the view's image pixel for pixel.
    image.setDevicePixelRatio(1);
    return image;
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
    // Every line is painted before any handle, so the handles lie above all lines.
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
    // Handle positions are mapped straight to device pixels, and the painter is scaled by 1/ratio,
    // so each sprite is drawn pixel for pixel; the scene transform is set back afterwards.
    const QTransform sceneToPixels = sceneToDevice * QTransform::fromScale(ratio, ratio);
    painter->setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    for (const Tarn_FlowElement *element : std::as_const(shown))
        for (const Tarn_FlowElementHandle *handle : element->handles())
            sprites->paint(painter, sceneToPixels.map(handle->pos()), ratio, handle->role(),
                           element->lookState());
    painter->setTransform(sceneToDevice);
}
