#pragma once

#include "flowmap/FlowSample.h"
#include "flowmap/Triangulation.h"

#include <QOpenGLWidget>
#include <QPixmap>
#include <QString>
#include <QVector>

// The rasterising half of the linear flow map: draws each triangle with its corners at the arrows' midpoints,
// coloured by the arrows' encoded directions, and lets OpenGL interpolate the colours across the triangle.
//
// The widget is never shown. It draws only into an off-screen rendering of its own (renderPixmap()), so it
// holds plain arrows rather than scene objects, and the command-line baker can use it as well as the window.
class Tarn_GLWidget : public QOpenGLWidget
{
    Q_OBJECT

public:
    explicit Tarn_GLWidget(QWidget *parent = nullptr);

    void setElements(QVector<tarn::FlowArrow> newElements);
    void setTriangles(tarn::TriangleList newTriangles);

    // Renders the triangles off-screen at width x height (the widget's own size when either is 0) and returns
    // the pixels, top row first. The flag stands for a rendering in the widget's own context, which is never
    // made: every rendering gets a fresh context. Without OpenGL the result is a null pixmap and
    // renderError() says why.
    QPixmap renderPixmap(int width = 0, int height = 0, bool useContext = false);
    QString renderError() const { return lastRenderError; }

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    QPixmap renderOffscreen(QSize size);

    QVector<tarn::FlowArrow> elements; // the arrows whose midpoints were triangulated, in that order
    tarn::TriangleList triangles;      // indices into elements
    int viewWidth = 0;
    int viewHeight = 0;
    QString lastRenderError;
};
