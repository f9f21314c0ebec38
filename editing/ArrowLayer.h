#pragma once

#include <QGraphicsItem>
#include <QImage>
#include <QList>
#include <QThreadPool>
#include <QTransform>

#include <vector>

#include "editing/ArrowLook.h"

class Tarn_FlowElement;

// Paints the editor's arrows, all in one item: the lines in drawing order, then the handles above every line,
// as the arrows' own items would stack. The arrows' items stay on the scene, painting nothing, as the areas a
// press meets.
//
// Thousands of arrows cost far more to paint than a frame has time for, so the layer keeps them painted in
// an image of the view and repaints only where arrows changed: a frame that changes no arrow draws the image,
// and a pan moves it and paints the strip that came into view.
class ArrowLayer : public QGraphicsItem
{
public:
    // The arrows are the list's, which the layer reads when it paints.
    explicit ArrowLayer(const QList<Tarn_FlowElement *> &shownElements);

    // An arrow drawn over the others that is not in the list yet (the one being drawn), or null.
    void setExtraElement(Tarn_FlowElement *element) { extra = element; }
    // Something an arrow paints changed within the area (in scene units): it was there or is there now.
    void arrowChanged(const QRectF &area);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    // With sprites, the handles come from their images: for the view's image, which is in device pixels.
    void paintArrows(QPainter *painter, const QRectF &exposed, tarn::arrowlook::HandleSprites *sprites) const;
    void paintIntoCache(const QRect &onView);
    // The arrows over a part of the image, in device pixels, as an image of that part.
    QImage paintPart(const QRect &part, tarn::arrowlook::HandleSprites &sprites) const;
    // Makes the image fit the view and transform; returns the part of the view it lacks.
    QRect fitCache(const QTransform &sceneToView, QSize viewSize, qreal pixelRatio);

    const QList<Tarn_FlowElement *> &elements;
    Tarn_FlowElement *extra = nullptr;
    // The image is painted in horizontal parts at once, one per core; each part's painting keeps its own
    // handle images. The first part is painted on the calling thread.
    QThreadPool partPainters;
    std::vector<tarn::arrowlook::HandleSprites> partSprites;
    QImage cache;
    QTransform cacheTransform; // scene to view, as the image was painted
    QRectF changed;            // in scene units, not yet painted into the image
};
