#pragma once

#include <QGraphicsView>
#include <QPoint>

#include <functional>

// The view of the canvas, with the navigation of an image editor: the wheel zooms about the cursor, the
// middle button or Space with the left button drags the picture, and the zoom commands keep the point at the
// view's centre in place. Every other mouse use goes to the scene unchanged.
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

public slots:
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void zoomToActualSize();
    // Sets the zoom, keeping the scene point under viewportAnchor where it is.
    void setZoom(qreal zoom, QPoint viewportAnchor);

signals:
    void zoomChanged(qreal zoom);

protected slots:
    void setupViewport(QWidget *widget) override;

protected:
    void drawBackground(QPainter *painter, const QRectF &exposed) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QPoint viewportCentre() const { return viewport()->rect().center(); }
    bool spaceKey(QKeyEvent *event, bool down);
    void updateCursor();

    bool spaceHeld = false;
    Qt::MouseButton panButton = Qt::NoButton; // the button dragging the picture, if any
    QPoint lastPanPos;
    BackgroundPainter backgroundPainter;
    Qt::CursorShape toolCursor = Qt::ArrowCursor;
};
