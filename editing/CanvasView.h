#pragma once

#include <QGraphicsView>
#include <QPoint>

#include <functional>
#include <optional>

// The view of the canvas, with the navigation of an image editor: the wheel zooms about the cursor, the
// middle button or Space with the left button drags the picture, and the zoom commands keep the point at the
// view's centre in place. A picture (the scene's rectangle) smaller than the view along a side is centred
// along it by the zoom commands and as the view changes size; the wheel keeps the pixel under the cursor
// where it is at every size, so the view may scroll over the area around the picture that it has shown. Every
// other mouse use goes to the scene unchanged. What is drawn beyond the picture (arrows made for another
// image, say) is part of what the view shows: Fit to Window takes it in and the view scrolls to it.
class CanvasView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit CanvasView(QWidget *parent = nullptr);

    // Screen pixels per image pixel.
    qreal zoom() const { return transform().m11(); }

    // Paints what lies under the items instead of the plain background, with the view's transform set on
    // the painter; an empty function brings the plain background back.
    using BackgroundPainter = std::function<void(QPainter *painter, const QRectF &exposed)>;
    void setBackgroundPainter(BackgroundPainter painter) { backgroundPainter = std::move(painter); }
    // The cursor over the picture when no pan is under way: what the current tool's press would do.
    void setToolCursor(Qt::CursorShape shape);
    // The bounds of the points drawn (the arrows' ends), in scene units, or none. Where they reach beyond the
    // picture, the view shows them too, with a margin of screen pixels for what is drawn around a point.
    void setDrawingBounds(std::optional<QRectF> bounds);

public slots:
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void zoomToActualSize();
    // Sets the zoom, keeping the scene point under viewportAnchor where it is.
    void setZoom(qreal zoom, QPointF viewportAnchor);

signals:
    void zoomChanged(qreal zoom);

protected slots:
    void setupViewport(QWidget *widget) override;

protected:
    void drawBackground(QPainter *painter, const QRectF &exposed) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QPointF viewportCentre() const { return QRectF(viewport()->rect()).center(); }
    QPointF sceneAt(QPointF viewportPoint) const { return viewportTransform().inverted().map(viewportPoint); }
    QRectF picture() const;
    // The picture and the points drawn beyond it, with a margin of so many scene units around those.
    QRectF content(qreal margin) const;
    void zoomAboutCentre(qreal zoom);
    void applyZoom(qreal zoom);
    enum class Fitting
    {
        Anchored, // the scene point stays where it is asked to be
        Centred,  // along a side where the whole picture fits in the view, the picture is centred
    };
    void place(QPointF scenePoint, QPointF viewportPoint, Fitting fitting);
    bool spaceKey(QKeyEvent *event, bool down);
    void updateCursor();

    bool spaceHeld = false;
    Qt::MouseButton panButton = Qt::NoButton; // the button dragging the picture, if any
    QPoint lastPanPos;
    bool placing = false; // place() is setting the view up
    BackgroundPainter backgroundPainter;
    Qt::CursorShape toolCursor = Qt::ArrowCursor;
    std::optional<QRectF> drawingBounds;
};
