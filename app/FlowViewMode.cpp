/*
 * Switches the canvas among three views: the background image, the map colours that the preview
 * button shows, and a flow view that moves the background along a flow map. It also builds the
 * tool bar row and the status-bar label that control these views. The flow view gets its maps from
 * a LiveFlowmap, which is sent a list of requests: a coarse map before the full one, or only
 * coarse frames of the shown arrows while a drag gesture runs. Document and editor signals ask for
 * maps only while the flow view is active, and leaving the view cancels the work and drops its
 * map. The inGesture flag is set by a gesture's first moved frame and cleared by the next full-map
 * request. A timer refreshes the state label while a map is being computed.
 */
#include "app/FlowViewMode.h"

#include <QActionGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsPixmapItem>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <algorithm>
#include <utility>

#include "app/StatusMessage.h"
#include "document/FlowDocument.h"
#include "editing/CanvasView.h"
#include "editing/FlowView.h"
#include "editing/SceneEditor.h"

namespace {

// Upper bound on the coarse map's longest side; coarseSize also never lets the coarse map exceed a
// quarter of the background.
constexpr int coarseLongestSide = 128;
// How often the state label is refreshed while LiveFlowmap is busy, so the full map's percentage
// advances.
constexpr int mapStateIntervalMs = 250;

// The group makes the three mode actions exclusive, since a QActionGroup is exclusive by default;
// the object name lets the action be found by name.
QAction *makeModeAction(QActionGroup *group, const char *objectName, const QString &text, const QString &tip)
{
    QAction *action = group->addAction(text);
    action->setObjectName(QLatin1String(objectName));
    action->setCheckable(true);
    action->setToolTip(tip);
    action->setStatusTip(tip);
    return action;
}

// The tip goes to both the tooltip and the status bar, as it does for the mode actions.
QDoubleSpinBox *makeSpinBox(QWidget *parent, const char *objectName, double minimum, double maximum,
                            double step, double value, const QString &tip)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(objectName));
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setDecimals(2);
    box->setValue(value);
    box->setToolTip(tip);
    box->setStatusTip(tip);
    return box;
}

// Also the tool bar's icon size, so the drawn icons match the bar without scaling.
constexpr int iconSide = 16;

// A line drawing in the given colour, sharp at device pixel ratios 1 and 2: draw paints on an iconSide-unit
// square.
QIcon drawnIcon(const QColor &colour, void (*draw)(QPainter &painter))
{
    QIcon icon;
    // At scale 2 the pixmap is 32 pixels and the painter is scaled by 2, so draw still paints in
    // 16 units; QIcon picks the pixmap whose size fits.
    for (const int scale : {1, 2}) {
        QPixmap pixmap(iconSide * scale, iconSide * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        draw(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Four small arrows on a grid, turned a little each, as the glyphs show a map.
void drawGlyphs(QPainter &painter)
{
    // Each pair is a glyph's centre and its turn in degrees: a 6-unit shaft with a head at its +x
    // end.
    const std::pair<QPointF, qreal> glyphs[] = {{{4, 4}, -20}, {{12, 4}, 0}, {{4, 12}, 10}, {{12, 12}, 30}};
    for (const auto &[centre, degrees] : glyphs) {
        painter.save();
        painter.translate(centre);
        painter.rotate(degrees);
        painter.drawLine(QPointF(-3, 0), QPointF(3, 0));
        painter.drawPolyline(QPolygonF{QPointF(1, -2), QPointF(3, 0), QPointF(1, 2)});
        painter.restore();
    }
}

// Three lines bending together, as traced flow lines do.
void drawFlowLines(QPainter &painter)
{
    // Each curve runs from x 1 to x 15 around its y, and all three bend the same way.
    for (const qreal y : {3.5, 8.0, 12.5}) {
        QPainterPath line(QPointF(1, y + 1.5));
        line.cubicTo(QPointF(6, y - 3), QPointF(10, y + 3), QPointF(15, y - 1.5));
        painter.drawPath(line);
    }
}

} // namespace

FlowViewMode::FlowViewMode(QMainWindow *mainWindow, tarn::FlowDocument *doc, SceneEditor *sceneEditor,
                           CanvasView *canvas, QPushButton *preview)
    : QObject(mainWindow), window(mainWindow), document(doc), editor(sceneEditor), previewButton(preview),
      flowView(new FlowView(canvas)), liveMaps(new tarn::LiveFlowmap(this)),
      bar(new QToolBar(QStringLiteral("View"), mainWindow))
{
    bar->setObjectName(QStringLiteral("viewToolBar"));
    bar->setMovable(false);
    // Icons of the text's height keep the row as low as the other rows.
    bar->setIconSize(QSize(iconSide, iconSide));

    // Background starts checked, matching the canvas showing the picture item and the controls
    // starting disabled.
    auto *modes = new QActionGroup(this);
    backgroundAction = makeModeAction(modes, "actionShowBackground", QStringLiteral("Background"),
                                      QStringLiteral("Show the background image under the arrows"));
    coloursAction = makeModeAction(modes, "actionShowFlowmapColours", QStringLiteral("Map colours"),
                                   QStringLiteral("Show the linear flow map's colours under the arrows"));
    flowViewAction = makeModeAction(modes, "actionShowFlowView", QStringLiteral("Flow view"),
                                    QStringLiteral("Show the background flowing along the flow map"));
    backgroundAction->setChecked(true);
    bar->addActions(modes->actions());
    bar->addSeparator();

    // Range 0.05 to 10 cycles per second, in steps of 0.05, starting at 0.5.
    speedBox = makeSpinBox(bar, "flowSpeed", 0.05, 10, 0.05, 0.5,
                           QStringLiteral("How many cycles the flow runs per second"));
    speedBox->setSuffix(QStringLiteral(" /s"));
    strengthBox = makeSpinBox(bar, "flowStrength", 0, 1, 0.01, 0.05,
                              QStringLiteral("How far the background travels in one cycle, as a fraction of "
                                             "its size"));
    pauseAction = bar->addAction(QStringLiteral("Pause"));
    pauseAction->setIcon(bar->style()->standardIcon(QStyle::SP_MediaPause));
    pauseAction->setObjectName(QStringLiteral("actionPauseFlow"));
    pauseAction->setCheckable(true);
    pauseAction->setToolTip(QStringLiteral("Stop the flow where it is"));
    const QColor ink = bar->palette().color(QPalette::WindowText);
    glyphsAction = new QAction(drawnIcon(ink, drawGlyphs), QStringLiteral("Direction glyphs"), bar);
    glyphsAction->setObjectName(QStringLiteral("actionFlowGlyphs"));
    glyphsAction->setCheckable(true);
    glyphsAction->setToolTip(
        QStringLiteral("Direction glyphs: the map's direction as small arrows on a grid"));
    flowLinesAction = new QAction(drawnIcon(ink, drawFlowLines), QStringLiteral("Flow lines"), bar);
    flowLinesAction->setObjectName(QStringLiteral("actionFlowLines"));
    flowLinesAction->setCheckable(true);
    flowLinesAction->setToolTip(QStringLiteral("Flow lines: the map's course as lines traced through it"));
    methodBox = new QComboBox(bar);
    methodBox->setObjectName(QStringLiteral("flowMethod"));
    for (const tarn::FlowmapMethodInfo *info : tarn::methodsDefaultFirst()) {
        methodBox->addItem(info->viewName, int(info->method));
        methodBox->setItemData(methodBox->count() - 1, info->menuText, Qt::ToolTipRole);
    }
    methodBox->setToolTip(QStringLiteral("The method whose map moves the background"));
    bar->addWidget(new QLabel(QStringLiteral(" Speed "), bar));
    bar->addWidget(speedBox);
    bar->addWidget(new QLabel(QStringLiteral(" Strength "), bar));
    bar->addWidget(strengthBox);
    bar->addAction(pauseAction);
    bar->addWidget(new QLabel(QStringLiteral(" Method "), bar));
    bar->addWidget(methodBox);
    bar->addAction(glyphsAction);
    bar->addAction(flowLinesAction);
    mapStateLabel = new QLabel(window);
    mapStateLabel->setObjectName(QStringLiteral("flowMapState"));
    mapStateLabel->setToolTip(QStringLiteral("The map under the flow: coarse while it follows the arrows, "
                                             "then the full map, and how far the full map has got"));
    // In the status bar: its text changes length as the full map is computed, which would shift the tool
    // bar's buttons and need room the tool bar does not have at 800 pixels wide.
    window->statusBar()->addPermanentWidget(mapStateLabel);
    mapStateTimer.setInterval(mapStateIntervalMs);
    connect(&mapStateTimer, &QTimer::timeout, this, &FlowViewMode::updateMapState);
    // The boxes' starting values are pushed to the view here because the valueChanged connections
    // below are made later and would not carry them.
    flowView->setSpeed(speedBox->value());
    flowView->setStrength(strengthBox->value());
    setControlsEnabled(false);

    connect(backgroundAction, &QAction::triggered, this, &FlowViewMode::showBackground);
    connect(coloursAction, &QAction::triggered, this, &FlowViewMode::showFlowmapColours);
    connect(flowViewAction, &QAction::triggered, this, &FlowViewMode::showFlowView);
    connect(previewButton, &QPushButton::toggled, this, &FlowViewMode::previewToggled);
    connect(speedBox, &QDoubleSpinBox::valueChanged, flowView, &FlowView::setSpeed);
    connect(strengthBox, &QDoubleSpinBox::valueChanged, flowView, &FlowView::setStrength);
    connect(pauseAction, &QAction::toggled, flowView, &FlowView::setPaused);
    connect(glyphsAction, &QAction::toggled, flowView, &FlowView::setGlyphsShown);
    connect(flowLinesAction, &QAction::toggled, flowView, &FlowView::setFlowLinesShown);
    connect(methodBox, &QComboBox::currentIndexChanged, this, &FlowViewMode::requestFullMap);

    connect(document, &tarn::FlowDocument::backgroundChanged, this, &FlowViewMode::backgroundChanged);
    connect(document, &tarn::FlowDocument::arrowsEdited, this, &FlowViewMode::arrowsEdited);
    connect(editor, &SceneEditor::gestureMoved, this, &FlowViewMode::gestureMoved);
    connect(editor, &SceneEditor::mouseReleased, this, &FlowViewMode::gestureEnded);
    connect(liveMaps, &tarn::LiveFlowmap::mapReady, flowView, &FlowView::setFlowmap);
    connect(liveMaps, &tarn::LiveFlowmap::busyChanged, flowView, &FlowView::setMapComputing);
    // The timer runs only while a map is computed; the immediate update keeps the label current at
    // the moment work starts or stops.
    connect(liveMaps, &tarn::LiveFlowmap::busyChanged, this, [this](bool busy) {
        if (busy)
            mapStateTimer.start();
        else
            mapStateTimer.stop();
        updateMapState();
    });
    connect(liveMaps, &tarn::LiveFlowmap::mapReady, this, &FlowViewMode::updateMapState);
    connect(liveMaps, &tarn::LiveFlowmap::failed, this, &FlowViewMode::mapFailed);
    connect(flowView, &FlowView::renderingFailed, this, &FlowViewMode::renderingFailed);

    // Without a usable renderer the flow view action stays disabled, with the reason as its tip;
    // the other two modes still work.
    const QString reason = tarn::FlowViewRenderer::unavailableReason();
    if (!reason.isEmpty())
        disableFlowView(reason);
}

// Example: a 2048 x 1024 background gives a scale of min(0.25, 128/2048) = 0.0625, so 128 x 64. A
// 400 x 200 one gives min(0.25, 0.32) = 0.25, so 100 x 50. An empty size gives 1 x 1 through the
// max with 1.
QSize FlowViewMode::coarseSize(QSize background)
{
    const int longest = std::max(background.width(), background.height());
    const double scale = std::min(0.25, double(coarseLongestSide) / std::max(longest, 1));
    return QSize(std::max(1, qRound(background.width() * scale)),
                 std::max(1, qRound(background.height() * scale)));
}

void FlowViewMode::showBackground()
{
    leaveFlowView();
    // Unchecking the preview reaches previewToggled(false), which checks Background if Map colours
    // was checked.
    previewButton->setChecked(false);
}

void FlowViewMode::showFlowmapColours()
{
    leaveFlowView();
    previewButton->setChecked(true);
}

void FlowViewMode::showFlowView()
{
    // Checking this action first means that when the preview is unchecked, previewToggled finds
    // Map colours unchecked and does not switch to Background.
    flowViewAction->setChecked(true);
    previewButton->setChecked(false);
    if (flowView->isActive())
        return;
    // The flow view paints the background itself, so the picture item is hidden while the view is
    // active.
    editor->pictureItem()->setVisible(false);
    flowView->setBackground(document->background());
    flowView->setActive(true);
    setControlsEnabled(true);
    requestFullMap();
}

void FlowViewMode::leaveFlowView()
{
    if (!flowView->isActive())
        return;
    flowView->setActive(false);
    // Edits made meanwhile do not reach the view: it starts still when it is shown again.
    liveMaps->cancel();
    // An empty image clears the old map, so showing the view again does not animate a stale map.
    flowView->setFlowmap(QImage());
    editor->pictureItem()->setVisible(true);
    setControlsEnabled(false);
    updateMapState();
}

// The preview button keeps working as it always has: checked, it shows the map's colours.
void FlowViewMode::previewToggled(bool on)
{
    // Turning the preview on always leaves the flow view. Turning it off returns to Background
    // only when Map colours was the mode, so an uncheck caused by another mode leaves that mode
    // alone.
    if (on) {
        leaveFlowView();
        coloursAction->setChecked(true);
    } else if (coloursAction->isChecked()) {
        backgroundAction->setChecked(true);
    }
}

void FlowViewMode::backgroundChanged()
{
    if (!flowView->isActive())
        return;
    flowView->setBackground(document->background());
    requestFullMap();
}

void FlowViewMode::setOutside(tarn::OutsideRule rule)
{
    // std::exchange returns the previous rule, so a new map is asked for only when the rule really
    // changes.
    if (std::exchange(outside, rule) != rule && flowView->isActive())
        requestFullMap();
}

void FlowViewMode::arrowsEdited()
{
    if (flowView->isActive())
        requestFullMap();
}

void FlowViewMode::gestureMoved()
{
    const QSize background = document->background().size();
    if (!flowView->isActive() || background.isEmpty())
        return;
    // During a gesture the map comes from the editor's shown arrows, which move before the
    // document changes, and it is coarse-sized for speed.
    const tarn::FlowmapRequest request{method(), editor->shownArrows(), background, coarseSize(background),
                                       outside};
    // The gesture's first frame supersedes the map of the arrows before it.
    if (inGesture) {
        liveMaps->requestFrame(request);
    } else {
        inGesture = true;
        flowView->setEditing(true);
        liveMaps->request({request});
    }
}

// A gesture that changed the document has already asked for the full map; one that ended where it began
// still needs it after its coarse frames.
void FlowViewMode::gestureEnded()
{
    if (inGesture)
        requestFullMap();
}

// A coarse map first, so the view moves soon even where the full map takes long, unless a gesture's coarse
// frames have just shown these arrows.
void FlowViewMode::requestFullMap()
{
    // Clearing the flag here ends the gesture for any caller: a method change, an edit, a
    // background change or the mouse release.
    const bool afterGesture = std::exchange(inGesture, false);
    if (afterGesture)
        flowView->setEditing(false);
    const QSize background = document->background().size();
    if (!flowView->isActive() || background.isEmpty())
        return;
    // A full request has mapSize equal to backgroundSize; updateMapState relies on that equality
    // to tell full work from coarse work.
    const tarn::FlowmapRequest full{method(), document->arrows(), background, background, outside};
    if (afterGesture) {
        liveMaps->request({full});
    } else {
        tarn::FlowmapRequest coarse = full;
        coarse.mapSize = coarseSize(background);
        liveMaps->request({coarse, full});
    }
}

void FlowViewMode::mapFailed(const tarn::Result<QImage> &result)
{
    // Only reported: the view keeps the map it has.
    window->statusBar()->showMessage(QStringLiteral("Flow view: %1").arg(result.failure().text),
                                     tarn::statusMessageMs);
}

void FlowViewMode::renderingFailed(const QString &reason)
{
    // showBackground only unchecks the preview, and from the flow view Map colours is not checked,
    // so Background has to be checked explicitly.
    showBackground();
    backgroundAction->setChecked(true);
    disableFlowView(reason);
    window->statusBar()->showMessage(reason, tarn::statusMessageMs);
}

void FlowViewMode::disableFlowView(const QString &reason)
{
    flowViewAction->setEnabled(false);
    flowViewAction->setToolTip(reason);
    flowViewAction->setStatusTip(reason);
}

tarn::FlowmapMethod FlowViewMode::method() const
{
    // The combo box's item data holds the method as an int, set in the constructor.
    return tarn::FlowmapMethod(methodBox->currentData().toInt());
}

void FlowViewMode::setControlsEnabled(bool enabled)
{
    // The casts give the initializer list one element type.
    for (QWidget *control : {static_cast<QWidget *>(speedBox), static_cast<QWidget *>(strengthBox),
                             static_cast<QWidget *>(methodBox)})
        control->setEnabled(enabled);
    pauseAction->setEnabled(enabled);
    glyphsAction->setEnabled(enabled);
    flowLinesAction->setEnabled(enabled);
}

void FlowViewMode::updateMapState()
{
    QString state;
    // The text is "No map yet", "Full map" when the map has the background's size, or "Coarse
    // map". While a full-size request runs, its progress is added, so a fraction of 0.42 shows
    // "full map 42 %".
    if (flowView->isActive()) {
        const QImage &map = flowView->flowmap();
        if (map.isNull())
            state = QStringLiteral("No map yet");
        else
            state = map.size() == document->background().size() ? QStringLiteral("Full map")
                                                                : QStringLiteral("Coarse map");
        const tarn::FlowmapRequest *computing = liveMaps->runningRequest();
        if (computing && computing->mapSize == computing->backgroundSize)
            state += QStringLiteral(" \u00b7 full map %1 %").arg(int(liveMaps->runningFraction() * 100));
    }
    // An empty state stays empty when the flow view is inactive; otherwise spaces pad the text
    // inside the status bar.
    mapStateLabel->setText(state.isEmpty() ? state : QStringLiteral(" %1 ").arg(state));
}
