#pragma once

#include <QImage>
#include <QMatrix4x4>
#include <QOpenGLFunctions>
#include <QSizeF>
#include <QString>

#include <memory>

class QOpenGLBuffer;
class QOpenGLShaderProgram;

namespace tarn {

// One frame of the flow animation.
struct FlowFrame
{
    double cycle = 0;      // time in cycles: the two phases are fract(cycle) and fract(cycle + 0.5)
    double strength = 0.1; // how far the texture travels in one cycle, as a fraction of its size
    bool yUp = false;      // the map's green grows up the image rather than down
};

// Draws the background texture moved by a flow map, the way game shaders animate a texture with one: the
// map's colour c decodes to the direction v = 2c - 1, the background is sampled at uv - v * strength * phase
// for two phases half a cycle apart, and the two samples are cross-faded by a triangle wave that is 1 when
// the first phase restarts and 0 when the second does, so neither restart is ever seen. The background
// repeats at its borders. The map is sampled bilinearly; the background too where it is drawn smaller than
// its pixels, and with the nearest texel where it is magnified, so its pixels stay crisp at every zoom.
//
// All of the maths is in the shader, so the canvas and the tests that read renderings back run the same
// code. The renderer works in whatever OpenGL 2.1 or OpenGL ES 2 context is current when it is called, and
// must be released in that context.
class FlowViewRenderer : protected QOpenGLFunctions
{
public:
    FlowViewRenderer();
    ~FlowViewRenderer();
    FlowViewRenderer(const FlowViewRenderer &) = delete;
    FlowViewRenderer &operator=(const FlowViewRenderer &) = delete;

    // Empty when this system can give the flow view the OpenGL it needs; otherwise why not, for the user.
    static QString unavailableReason();

    // Compiles the shader in the current context; false with error() saying why.
    bool initialize();
    QString error() const { return lastError; }
    // The context draws with the processors rather than a graphics card (known after initialize()).
    bool rendersInSoftware() const { return software; }

    // The images are uploaded at the next paint. The map covers the whole background, at any size; a null
    // map leaves the background still.
    void setBackground(const QImage &image);
    void setFlowmap(const QImage &map);

    // Draws the background over the scene rectangle (0, 0) to sceneSize, with sceneToClip taking scene
    // coordinates (y down) to OpenGL clip coordinates.
    void paint(const QMatrix4x4 &sceneToClip, QSizeF sceneSize, const FlowFrame &frame);

    // Frees the OpenGL objects; the context they were made in must be current.
    void release();

private:
    void upload(unsigned int &texture, QImage &pending, unsigned int wrap, unsigned int magnification);

    std::unique_ptr<QOpenGLShaderProgram> program;
    std::unique_ptr<QOpenGLBuffer> corners;
    unsigned int backgroundTexture = 0;
    unsigned int flowmapTexture = 0;
    QImage pendingBackground;
    QImage pendingFlowmap;
    bool backgroundPending = false;
    bool flowmapPending = false;
    bool hasFlowmap = false;
    bool software = false;
    QString lastError;
};

} // namespace tarn
