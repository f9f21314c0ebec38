/*
 * Draws the flow animation with OpenGL: initialize() builds the shader program and a unit-square
 * vertex buffer in whatever context is current, setBackground() and setFlowmap() only store
 * images, and paint() uploads any stored image as a texture before drawing the square stretched
 * over the scene. The GL calls need that same context current and initialize() to have succeeded;
 * until then paint() returns at once. release() frees the textures, buffer and program in that
 * context. unavailableReason() works on its own, probing a throwaway context with an offscreen
 * surface.
 */
#include "editing/FlowViewRenderer.h"

#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>

#include <algorithm>
#include <cmath>

namespace tarn {

namespace {

// GLSL 1.20 and GLSL ES 1.00 alike; the version line is put in front for the context at hand.
const char *const vertexShader = R"(
attribute vec2 corner; // the unit square
uniform mat4 sceneToClip;
uniform vec2 sceneSize;
varying vec2 uv; // (0, 0) at the background's top-left corner, y down as in the image
void main()
{
    uv = corner;
    gl_Position = sceneToClip * vec4(corner * sceneSize, 0.0, 1.0);
}
)";

// The cross-fade weight at phase 0.25 is abs(1 - 0.5) = 0.5, an even mix of both samples; it
// reaches 0 at phase 0.5 and 1 again as the phase wraps to 0.
const char *const fragmentShader = R"(
uniform sampler2D background;
uniform sampler2D flowmap;
uniform float phase;     // the first phase, in [0, 1); the second is half a cycle on
uniform float strength;  // texture widths travelled per cycle
uniform float greenSign; // 1 when the map's green grows down the image, -1 when it grows up
varying vec2 uv;
void main()
{
    vec2 flow = (texture2D(flowmap, uv).rg * 2.0 - 1.0) * vec2(1.0, greenSign);
    float secondPhase = fract(phase + 0.5);
    vec4 first = texture2D(background, uv - flow * strength * phase);
    vec4 second = texture2D(background, uv - flow * strength * secondPhase);
    // A triangle wave: all second while the first restarts (phase 0), all first while the second does.
    float weight = abs(1.0 - 2.0 * phase);
    gl_FragColor = mix(first, second, weight);
}
)";

// GLSL needs #version as the first directive, so it is prepended here. GLSL ES fragment shaders
// have no default float precision, so the ES header sets one, highp where the fragment stage
// supports it.
QByteArray withVersion(const char *source, bool openGLES)
{
    const QByteArray header = openGLES ? QByteArrayLiteral("#version 100\n"
                                                           "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
                                                           "precision highp float;\n"
                                                           "#else\n"
                                                           "precision mediump float;\n"
                                                           "#endif\n")
                                       : QByteArrayLiteral("#version 120\n");
    return header + source;
}

// The renderers that draw with the processors, by the names their OpenGL gives: Mesa's, and those of the
// systems and browsers that fall back to software.
bool isSoftwareRenderer(const QByteArray &renderer)
{
    // Lowercased so the names match in any case; contains() matches anywhere in the string, so a
    // renderer named "LLVMpipe" followed by anything counts.
    const QByteArray name = renderer.toLower();
    static const char *const softwareNames[] = {"llvmpipe",    "softpipe",    "swrast",      "software",
                                                "swiftshader", "gdi generic", "basic render"};
    return std::any_of(std::begin(softwareNames), std::end(softwareNames),
                       [&](const char *software) { return name.contains(software); });
}

int nextPowerOfTwo(int value)
{
    // 300 gives 512 and 256 stays 256; 1 and anything smaller give 1.
    int power = 1;
    while (power < value)
        power *= 2;
    return power;
}

} // namespace

FlowViewRenderer::FlowViewRenderer() = default;

FlowViewRenderer::~FlowViewRenderer() = default;

QString FlowViewRenderer::unavailableReason()
{
    const QString need = QStringLiteral("The flow view needs OpenGL 2.1 or OpenGL ES 2.0");
    // A bare context, bound to no surface, is enough to learn whether OpenGL exists and which
    // version it offers.
    QOpenGLContext context;
    if (!context.create())
        return need + QStringLiteral(", but this system offers no OpenGL.");
    const QSurfaceFormat format = context.format();
    const auto version = qMakePair(format.majorVersion(), format.minorVersion());
    // Pairs compare major version first, so desktop 2.0 fails and 3.0 passes, while ES 2.0 passes.
    const bool recentEnough = context.isOpenGLES() ? version >= qMakePair(2, 0) : version >= qMakePair(2, 1);
    if (!recentEnough) {
        return need + QStringLiteral(", but this system offers only OpenGL%1 %2.%3.")
                          .arg(context.isOpenGLES() ? QStringLiteral(" ES") : QString())
                          .arg(version.first)
                          .arg(version.second);
    }
    // The shader check runs with the context current on an offscreen surface; doneCurrent()
    // follows so the probe leaves nothing current on this thread.
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return need + QStringLiteral(", but no OpenGL context could be made current.");
    const bool shaders = QOpenGLShaderProgram::hasOpenGLShaderPrograms(&context);
    context.doneCurrent();
    if (!shaders)
        return need + QStringLiteral(", but this system's OpenGL runs no shaders.");
    // An empty reason means the view can be used.
    return QString();
}

bool FlowViewRenderer::initialize()
{
    initializeOpenGLFunctions();
    // GL_RENDERER can only be read once the functions are resolved and a context is current.
    software = isSoftwareRenderer(reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    const bool openGLES = QOpenGLContext::currentContext()->isOpenGLES();
    program = std::make_unique<QOpenGLShaderProgram>();
    // Bound before linking, so "corner" sits at location 0, the index that paint() sets up by
    // number.
    program->bindAttributeLocation("corner", 0);
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, withVersion(vertexShader, openGLES)) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, withVersion(fragmentShader, openGLES)) ||
        !program->link()) {
        lastError = QStringLiteral("The flow view's shader could not be built: %1").arg(program->log());
        // With no program, paint() returns at once.
        program.reset();
        return false;
    }
    // Triangle-strip order: (0,0), (1,0), (0,1), (1,1) make two triangles covering the square.
    const GLfloat unitSquare[] = {0, 0, 1, 0, 0, 1, 1, 1};
    corners = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
    corners->create();
    corners->bind();
    corners->allocate(unitSquare, int(sizeof unitSquare));
    corners->release();
    return true;
}

void FlowViewRenderer::setBackground(const QImage &image)
{
    pendingBackground = image;
    backgroundPending = true;
}

void FlowViewRenderer::setFlowmap(const QImage &map)
{
    pendingFlowmap = map;
    flowmapPending = true;
}

// Images go up as 8-bit RGBA, top row first, so texture coordinate t grows down the image as scene y does.
// Where the OpenGL cannot repeat a texture whose sides are not powers of two (plain ES 2), or cannot hold the
// image, the texture is a resampled copy: it still covers the same area.
void FlowViewRenderer::upload(unsigned int &texture, QImage &pending, unsigned int wrap,
                              unsigned int magnification)
{
    // A null image deletes the texture and leaves 0, which paint() reads as no map, or for the
    // background as nothing to draw.
    if (pending.isNull()) {
        if (texture)
            glDeleteTextures(1, &texture);
        texture = 0;
        return;
    }
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // A 5000×300 image where the limit is 4096 becomes 4096×300, and 4096×512 where sides must be
    // powers of two.
    QSize size = pending.size().boundedTo(QSize(largest, largest));
    if (!hasOpenGLFeature(QOpenGLFunctions::NPOTTextures) ||
        !hasOpenGLFeature(QOpenGLFunctions::NPOTTextureRepeat))
        size = QSize(std::min(nextPowerOfTwo(size.width()), int(largest)),
                     std::min(nextPowerOfTwo(size.height()), int(largest)));
    // RGBA8888 lays bytes out as GL_RGBA with GL_UNSIGNED_BYTE expects; with four bytes a pixel
    // every row is 4-aligned, as the unpack alignment below requires.
    QImage pixels = pending.convertToFormat(QImage::Format_RGBA8888);
    if (pixels.size() != size)
        pixels = pixels.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The image is dropped once copied, so only the texture holds it.
    pending = QImage();

    if (!texture)
        glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // No mipmap levels are uploaded, so a mipmapping minification filter would leave the texture
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(magnification));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(wrap));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(wrap));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixels.width(), pixels.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.constBits());
}

void FlowViewRenderer::paint(const QMatrix4x4 &sceneToClip, QSizeF sceneSize, const FlowFrame &frame)
{
    if (!program)
        return;
    if (backgroundPending) {
        // Magnified, each texel shows as a crisp square, as the still background shows its pixels.
        upload(backgroundTexture, pendingBackground, GL_REPEAT, GL_NEAREST);
        backgroundPending = false;
    }
    if (flowmapPending) {
        // The map does not wrap: its border pixels hold the flow at the background's borders.
        upload(flowmapTexture, pendingFlowmap, GL_CLAMP_TO_EDGE, GL_LINEAR);
        // A null map left the texture at 0, so the shader then gets strength 0.
        hasFlowmap = flowmapTexture != 0;
        flowmapPending = false;
    }
    // With no background nothing is drawn, though an uploaded map is kept for later.
    if (!backgroundTexture)
        return;

    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // Unit 1 holds the map and unit 0 the background, matching the sampler uniforms set below.
    glActiveTexture(GL_TEXTURE1);
    // Without a map the strength is 0: any texture will do for the unused map.
    glBindTexture(GL_TEXTURE_2D, hasFlowmap ? flowmapTexture : backgroundTexture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, backgroundTexture);

    double wholeCycles = 0;
    // modf keeps the sign: a cycle of -0.25 gives -0.25, which the phase uniform turns into 0.75.
    const double phase = std::modf(frame.cycle, &wholeCycles);
    program->bind();
    program->setUniformValue("sceneToClip", sceneToClip);
    program->setUniformValue("sceneSize", float(sceneSize.width()), float(sceneSize.height()));
    program->setUniformValue("background", 0);
    program->setUniformValue("flowmap", 1);
    program->setUniformValue("phase", float(phase < 0 ? phase + 1 : phase));
    program->setUniformValue("strength", hasFlowmap ? float(frame.strength) : 0.0f);
    // A map whose green grows up the image has its decoded y negated, since scene y grows down.
    program->setUniformValue("greenSign", frame.yUp ? -1.0f : 1.0f);
    corners->bind();
    program->enableAttributeArray(0);
    program->setAttributeBuffer(0, GL_FLOAT, 0, 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program->disableAttributeArray(0);
    corners->release();
    program->release();
    // Only unit 0 is unbound here, since it was made active last.
    glBindTexture(GL_TEXTURE_2D, 0);
}

void FlowViewRenderer::release()
{
    // Zeroed after deletion so a later paint() or upload never uses a freed name.
    for (unsigned int *texture : {&backgroundTexture, &flowmapTexture}) {
        if (*texture)
            glDeleteTextures(1, texture);
        *texture = 0;
    }
    corners.reset();
    program.reset();
    hasFlowmap = false;
}

} // namespace tarn
