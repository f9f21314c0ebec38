/*
 * Builds the editor's main window and wires the document, the scene editor, the canvas, the file
 * and export commands, the preview and the flow view mode together. The document leads: its
 * signals update the scene, the status labels, the title and the preview, while the editor's
 * gestures come back as calls that change the document. The window also decides closing, waiting
 * for a running export to stop and asking the file commands before it goes, and sends dropped
 * files and recent-file entries through FileCommands::openFiles.
 */
#include "app/TarnMainWindow.h"
#include "ui_TarnMainWindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ArrowTools.h"
#include "app/EditAndViewToolBar.h"
#include "app/ExportCommands.h"
#include "app/FileCommands.h"
#include "app/FlowViewMode.h"
#include "app/Preview.h"
#include "app/RecentFiles.h"
#include "document/FlowDocument.h"
#include "editing/CanvasView.h"
#include "editing/SceneEditor.h"
#include "flowmap/OffscreenRasteriser.h"

namespace {

// The settings key that closeEvent writes and restoreRememberedGeometry reads.
const QString geometryKey = QStringLiteral("window/geometry");

} // namespace

TarnMainWindow::TarnMainWindow(QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TarnMainWindow>())
{
    ui->setupUi(this);
    // The title from the designer, kept before updateTitle puts the file name in front of it.
    productBanner = windowTitle();
    ui->fileBtn->setMenu(ui->menu_File);
    // The menu bar stays hidden, so the File menu opens from its button and its keys come from
    // createFileShortcuts.
    ui->menuBar->setVisible(false);

    canvas = ui->graphicsView;
    auto *scene = new QGraphicsScene(canvas);
    canvas->setScene(scene);
    canvas->setRenderHint(QPainter::Antialiasing, true);
    doc = new tarn::FlowDocument(this);
    editor = new SceneEditor(scene, this);
    // The linear maps of the preview and the exports; made here, on the GUI thread.
    const auto rasteriser = std::make_shared<tarn::OffscreenRasteriser>();
    files = new FileCommands(this, doc);
    // The exports and the preview share one rasteriser.
    exports = new ExportCommands(this, doc, ui->menuE_xport_flow_map, rasteriser);
    preview = new Preview(doc, editor, ui->previewBtn, rasteriser, this);

    connect(ui->action_New, &QAction::triggered, files, &FileCommands::newFile);
    connect(ui->action_Load_image, &QAction::triggered, files, &FileCommands::loadImage);
    connect(ui->action_Load_flow_field, &QAction::triggered, files, &FileCommands::loadFlowField);
    connect(ui->action_Save_flow_field, &QAction::triggered, files, &FileCommands::saveFlowField);
    connect(ui->action_Save_flow_field_as, &QAction::triggered, files, &FileCommands::saveFlowFieldAs);
    connect(ui->action_About, &QAction::triggered, this, &TarnMainWindow::showAbout);
    auto *recent = new RecentFiles(ui->menuOpen_Recent, this);
    connect(files, &FileCommands::fileUsed, recent, &RecentFiles::add);
    // A recent entry opens the same way as dropped files.
    connect(recent, &RecentFiles::openRequested, this, [this](const QString &path) { openFiles({path}); });
    connect(ui->action_Quit, &QAction::triggered, this, &TarnMainWindow::quit);
    connect(ui->expAndSwitchBtn, &QPushButton::clicked, exports, &ExportCommands::repeatLastExport);
    connect(exports, &ExportCommands::runningChanged, this, &TarnMainWindow::exportRunningChanged);
    connect(ui->previewBtn, &QPushButton::toggled, preview, &Preview::showBig);
    // A replaced document is rendered at once rather than on the next turn of the event loop.
    connect(files, &FileCommands::documentReplaced, preview, &Preview::refresh);

    // The scene shows the document.
    connect(doc, &tarn::FlowDocument::arrowInserted, editor,
            [this](int index) { editor->insertArrow(index, doc->arrows().at(index)); });
    connect(doc, &tarn::FlowDocument::arrowRemoved, editor, &SceneEditor::removeArrow);
    connect(doc, &tarn::FlowDocument::arrowChanged, editor,
            [this](int index) { editor->setArrow(index, doc->arrows().at(index)); });
    // Arrows are gathered in the order of the indices, so the editor gets each index with its own
    // arrow.
    connect(doc, &tarn::FlowDocument::arrowsInserted, editor, [this](const QVector<int> &indices) {
        QVector<tarn::FlowArrow> inserted;
        for (int index : indices)
            inserted.append(doc->arrows().at(index));
        editor->insertArrows(indices, inserted);
    });
    connect(doc, &tarn::FlowDocument::contentReplaced, editor, [this] { editor->setArrows(doc->arrows()); });
    connect(doc, &tarn::FlowDocument::backgroundChanged, this, &TarnMainWindow::showNewBackground);
    // Every edit updates the count and the bounds at once; the preview goes through refreshSoon,
    // so a command of many changes renders one thumbnail.
    connect(doc, &tarn::FlowDocument::arrowsEdited, this, &TarnMainWindow::updateArrowCount);
    connect(doc, &tarn::FlowDocument::arrowsEdited, this, &TarnMainWindow::followArrowBounds);
    connect(doc, &tarn::FlowDocument::arrowsEdited, preview, &Preview::refreshSoon);
    connect(doc, &tarn::FlowDocument::pathsChanged, this, &TarnMainWindow::updateTitle);
    connect(doc, &tarn::FlowDocument::modifiedChanged, this, &TarnMainWindow::updateTitle);

    // Gestures become undoable changes of the document.
    connect(editor, &SceneEditor::arrowDrawn, doc, &tarn::FlowDocument::addArrow);
    connect(editor, &SceneEditor::arrowMoved, doc, &tarn::FlowDocument::moveArrow);
    connect(editor, &SceneEditor::arrowDeleteRequested, doc, &tarn::FlowDocument::removeArrow);
    connect(editor, &SceneEditor::strokeDrawn, doc, [this](const QVector<tarn::FlowArrow> &arrows) {
        doc->addArrows(arrows, tarn::arrowsStepName("Paint", arrows.size()));
    });
    connect(editor, &SceneEditor::arrowsTransformed, doc, &tarn::FlowDocument::changeArrows);
    // Releasing the mouse renders at once, which settles a refreshSoon still to come.
    connect(editor, &SceneEditor::mouseReleased, preview, &Preview::refresh);
    connect(editor, &SceneEditor::cursorMoved, this, &TarnMainWindow::showCursorPosition);
    connect(canvas, &CanvasView::zoomChanged, editor, &SceneEditor::setViewScale);
    connect(canvas, &CanvasView::zoomChanged, this, &TarnMainWindow::showZoom);

    createFileShortcuts();
    createTopRow();
    // The tools stand at the left, as in painting programs: the top row stays one row at 800 pixels wide.
    addToolBar(Qt::LeftToolBarArea, (new ArrowTools(this, doc, editor, canvas))->toolBar());
    // The break starts a new row, so the flow view's bar lies below the top row.
    addToolBarBreak();
    auto *flowViewMode = new FlowViewMode(this, doc, editor, canvas, ui->previewBtn);
    addToolBar(flowViewMode->toolBar());
    // The preview and the flow view show what the exports make beyond the arrows' hull.
    const auto followOutside = [this, flowViewMode](const tarn::FlowmapOptions &options) {
        preview->setOutside(options.outside);
        flowViewMode->setOutside(options.outside);
    };
    // Applied once with the exports' current options and again whenever they change, so the
    // preview and the flow view agree with the exports from the start.
    followOutside(exports->options());
    connect(exports, &ExportCommands::optionsChanged, this, followOutside);
    createStatusBarLabels();

    // Files dropped anywhere on the window open as the File menu would open them.
    setAcceptDrops(true);
    // The canvas and its viewport refuse drops, so files dropped on them reach the window's
    // dragEnterEvent and dropEvent.
    canvas->setAcceptDrops(false);
    canvas->viewport()->setAcceptDrops(false);

    if (const QScreen *screen = this->screen()) {
        const QSize room = screen->availableGeometry().size();
        // Four fifths of the screen's free area: 1536 x 844 on 1920 x 1055.
        resize(room.width() * 4 / 5, room.height() * 4 / 5);
    }
    canvas->setFocus();
    updateTitle();
}

// Defaulted here, where Ui::TarnMainWindow is a complete type, as the unique_ptr's deleter needs.
TarnMainWindow::~TarnMainWindow() = default;

// The File menu's commands get the platform's standard keys; the window carries them so that they work while
// the menu bar stays hidden.
void TarnMainWindow::createFileShortcuts()
{
    ui->action_New->setShortcut(QKeySequence::New);
    ui->action_Load_image->setShortcut(QKeySequence::Open);
    ui->action_Save_flow_field->setShortcut(QKeySequence::Save);
    // Ctrl+Shift+S, which Qt shows as Command+Shift+S on macOS.
    ui->action_Save_flow_field_as->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    ui->action_Quit->setShortcut(QKeySequence::Quit);
    addActions({ui->action_New, ui->action_Load_image, ui->action_Save_flow_field,
                ui->action_Save_flow_field_as, ui->action_Quit});
}

// One row holds the file buttons, the edit and zoom commands and the preview's thumbnail at its right end,
// so that the canvas keeps most of the window's height.
void TarnMainWindow::createTopRow()
{
    // Fixed bars with object names, so QMainWindow::saveState can tell them apart.
    const auto makeBar = [this](const QString &title, const char *name) {
        auto *bar = new QToolBar(title, this);
        bar->setObjectName(QLatin1String(name));
        bar->setMovable(false);
        addToolBar(bar);
        return bar;
    };
    QToolBar *fileBar = makeBar(QStringLiteral("File"), "fileToolBar");
    fileBar->addWidget(ui->fileBtn);
    fileBar->addWidget(ui->expAndSwitchBtn);
    addToolBar(makeEditAndViewToolBar(this, doc->undoStack(), canvas));
    QToolBar *previewBar = makeBar(QStringLiteral("Preview"), "previewToolBar");
    auto *push = new QWidget(previewBar);
    // An expanding spacer pushes the preview button to the bar's right end.
    push->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    previewBar->addWidget(push);
    previewBar->addWidget(ui->previewBtn);
}

void TarnMainWindow::createStatusBarLabels()
{
    positionLabel = new QLabel(this);
    arrowCountLabel = new QLabel(this);
    zoomLabel = new QLabel(this);
    statusBar()->addPermanentWidget(positionLabel);
    statusBar()->addPermanentWidget(arrowCountLabel);
    statusBar()->addPermanentWidget(zoomLabel);
    // Filled at once, so the labels do not start empty.
    updateArrowCount();
    showZoom(canvas->zoom());
}

void TarnMainWindow::updateTitle()
{
    const QString file = FileCommands::documentFile(*doc);
    const QString name = file.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(file).fileName();
    // Qt shows the modified mark in place of "[*]" while setWindowModified is on: "river.ff[*] -
    // banner" reads "river.ff* - banner".
    setWindowTitle(QStringLiteral("%1[*] - %2").arg(name, productBanner));
    setWindowModified(doc->isModified());
}

void TarnMainWindow::updateArrowCount()
{
    const qsizetype count = doc->arrows().size();
    // One arrow takes the singular; zero and every other count take the plural.
    arrowCountLabel->setText(count == 1 ? QStringLiteral("1 arrow") : QStringLiteral("%1 arrows").arg(count));
}

// Arrows made for another image may lie beyond the picture: the canvas keeps them within reach.
void TarnMainWindow::followArrowBounds()
{
    const QVector<tarn::FlowArrow> &arrows = doc->arrows();
    if (arrows.isEmpty()) {
        canvas->setDrawingBounds(std::nullopt);
        return;
    }
    // The box around both ends of every arrow, starting from the first start point, so no sentinel
    // is needed. Arrows (10, 5) to (-20, 40) and (3, 3) to (8, 8) give the box from (-20, 3) to
    // (10, 40).
    QPointF low = arrows.first().start;
    QPointF high = low;
    for (const tarn::FlowArrow &arrow : arrows)
        for (const QPointF &point : {arrow.start, arrow.end}) {
            low = QPointF(std::min(low.x(), point.x()), std::min(low.y(), point.y()));
            high = QPointF(std::max(high.x(), point.x()), std::max(high.y(), point.y()));
        }
    canvas->setDrawingBounds(QRectF(low, high));
}

void TarnMainWindow::showCursorPosition(const QPointF &scenePoint)
{
    // floor names the pixel under the cursor: -0.5 shows as -1, where truncation would show 0.
    positionLabel->setText(QStringLiteral("%1, %2")
                               .arg(qint64(std::floor(scenePoint.x())))
                               .arg(qint64(std::floor(scenePoint.y()))));
}

void TarnMainWindow::showZoom(qreal zoom)
{
    // 0.333 shows as "33 %".
    zoomLabel->setText(QStringLiteral("%1 %").arg(qRound(zoom * 100)));
}

// A new background is shown whole: at 100 % when it fits, otherwise zoomed out to fit the window.
void TarnMainWindow::showNewBackground()
{
    preview->showBackground();
    // Reset to 100 % first, then fitted if either side is larger than the viewport: 4000 x 3000 in
    // an 1800 x 1000 viewport is fitted.
    canvas->zoomToActualSize();
    const QSize size = doc->background().size();
    const QSize room = canvas->viewport()->size();
    if (size.width() > room.width() || size.height() > room.height())
        canvas->zoomToFit();
    preview->refreshSoon();
}

void TarnMainWindow::exportRunningChanged(bool running)
{
    ui->expAndSwitchBtn->setEnabled(!running);
    // A close asked for during the export happens once it has stopped; queued, so close runs after
    // this slot returns, and std::exchange clears the request.
    if (!running && std::exchange(closeAfterExport, false))
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TarnMainWindow::quit()
{
    // Quits only if the close was accepted, so a running export or unsaved changes the user keeps
    // leave the application running.
    if (close())
        QCoreApplication::quit();
}

void TarnMainWindow::closeEvent(QCloseEvent *event)
{
    if (exports->isRunning()) {
        // The export's worker may not stop at once: the window closes once it has.
        if (!closeAfterExport && exports->stopForClosing() && exports->isRunning())
            closeAfterExport = true;
        if (exports->isRunning()) {
            event->ignore();
            return;
        }
    }
    // May ask whether to save changes; a refusal keeps the window open.
    if (!files->mayClose()) {
        event->ignore();
        return;
    }
    // Geometry is stored only for a close that goes through.
    QSettings().setValue(geometryKey, saveGeometry());
    event->accept();
}

bool TarnMainWindow::restoreRememberedGeometry()
{
    // False when nothing was stored or the stored data cannot be restored.
    return restoreGeometry(QSettings().value(geometryKey).toByteArray());
}

void TarnMainWindow::showAbout()
{
    // The build's TARN_VERSION and the Qt runtime's version fill the heading and the list.
    QMessageBox::about(
        this, QStringLiteral("About Tarn"),
        QStringLiteral(
            "<h3>Tarn %1</h3><p>A flow map editor.</p>"
            "<p>Built with these libraries, under their licences:</p><ul>"
            "<li>Qt %2 (LGPL 3.0): <a href=\"https://www.qt.io/licensing/\">qt.io/licensing</a></li>"
            "<li>Qhull (the Qhull licence): <a href=\"http://www.qhull.org/COPYING.txt\">qhull.org</a></li>"
            "<li>OpenImageIO (Apache 2.0), with the libraries it loads for TGA, TIFF, OpenEXR, PSD and DDS "
            "files, among them OpenEXR (BSD 3-clause) and libtiff (libtiff licence)</li>"
            "<li>The GNU OpenMP runtime (GPL 3.0 with the GCC Runtime Library Exception)</li>"
            "<li>OpenGL through Mesa or the system's driver (Mesa: MIT)</li></ul>")
            .arg(QStringLiteral(TARN_VERSION), QString::fromLatin1(qVersion())));
}

void TarnMainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepts only drags that carry files FileCommands would open; any other drag is refused.
    if (!FileCommands::droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TarnMainWindow::openFiles(const QStringList &paths)
{
    files->openFiles(paths);
}

void TarnMainWindow::dropEvent(QDropEvent *event)
{
    // Only the files FileCommands accepts are opened; a drop with none is left unaccepted.
    const QStringList paths = FileCommands::droppedFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // Opened once the drop is over: opening may ask questions in message boxes.
    QTimer::singleShot(0, this, [this, paths] { openFiles(paths); });
}
