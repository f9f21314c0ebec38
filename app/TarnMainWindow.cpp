#include "app/TarnMainWindow.h"
#include "ui_TarnMainWindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <cmath>
#include <utility>

#include "app/ArrowTools.h"
#include "app/EditAndViewToolBar.h"
#include "app/ExportCommands.h"
#include "app/FileCommands.h"
#include "app/FlowViewMode.h"
#include "app/Preview.h"
#include "document/FlowDocument.h"
#include "editing/CanvasView.h"
#include "editing/SceneEditor.h"
#include "flowmap/OffscreenRasteriser.h"

TarnMainWindow::TarnMainWindow(QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TarnMainWindow>())
{
    ui->setupUi(this);
    productBanner = windowTitle();
    ui->fileBtn->setMenu(ui->menu_File);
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
    exports = new ExportCommands(this, doc, ui->menuE_xport_flow_map, rasteriser);
    preview = new Preview(doc, editor, ui->previewBtn, rasteriser, this);

    connect(ui->action_New, &QAction::triggered, files, &FileCommands::newFile);
    connect(ui->action_Load_image, &QAction::triggered, files, &FileCommands::loadImage);
    connect(ui->action_Load_flow_field, &QAction::triggered, files, &FileCommands::loadFlowField);
    connect(ui->action_Save_flow_field, &QAction::triggered, files, &FileCommands::saveFlowField);
    connect(ui->action_Quit, &QAction::triggered, this, &TarnMainWindow::quit);
    connect(ui->expAndSwitchBtn, &QPushButton::clicked, exports, &ExportCommands::repeatLastExport);
    connect(exports, &ExportCommands::runningChanged, this, &TarnMainWindow::exportRunningChanged);
    connect(ui->previewBtn, &QPushButton::toggled, preview, &Preview::showBig);
    connect(files, &FileCommands::documentReplaced, preview, &Preview::refresh);

    // The scene shows the document.
    connect(doc, &tarn::FlowDocument::arrowInserted, editor,
            [this](int index) { editor->insertArrow(index, doc->arrows().at(index)); });
    connect(doc, &tarn::FlowDocument::arrowRemoved, editor, &SceneEditor::removeArrow);
    connect(doc, &tarn::FlowDocument::arrowChanged, editor,
            [this](int index) { editor->setArrow(index, doc->arrows().at(index)); });
    connect(doc, &tarn::FlowDocument::arrowsInserted, editor, [this](const QVector<int> &indices) {
        QVector<tarn::FlowArrow> inserted;
        for (int index : indices)
            inserted.append(doc->arrows().at(index));
        editor->insertArrows(indices, inserted);
    });
    connect(doc, &tarn::FlowDocument::contentReplaced, editor, [this] { editor->setArrows(doc->arrows()); });
    connect(doc, &tarn::FlowDocument::backgroundChanged, this, &TarnMainWindow::showNewBackground);
    connect(doc, &tarn::FlowDocument::arrowsEdited, this, &TarnMainWindow::updateArrowCount);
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
    connect(editor, &SceneEditor::mouseReleased, preview, &Preview::refresh);
    connect(editor, &SceneEditor::cursorMoved, this, &TarnMainWindow::showCursorPosition);
    connect(canvas, &CanvasView::zoomChanged, editor, &SceneEditor::setViewScale);
    connect(canvas, &CanvasView::zoomChanged, this, &TarnMainWindow::showZoom);

    createFileShortcuts();
    addToolBar(makeEditAndViewToolBar(this, doc->undoStack(), canvas));
    addToolBar((new ArrowTools(this, doc, editor, canvas))->toolBar());
    addToolBarBreak();
    addToolBar((new FlowViewMode(this, doc, editor, canvas, ui->previewBtn))->toolBar());
    createStatusBarLabels();

    // Files dropped anywhere on the window open as the File menu would open them.
    setAcceptDrops(true);
    canvas->setAcceptDrops(false);
    canvas->viewport()->setAcceptDrops(false);

    if (const QScreen *screen = this->screen()) {
        const QSize room = screen->availableGeometry().size();
        resize(room.width() * 4 / 5, room.height() * 4 / 5);
    }
    canvas->setFocus();
    updateTitle();
}

TarnMainWindow::~TarnMainWindow() = default;

// The File menu's commands get the platform's standard keys; the window carries them so that they work while
// the menu bar stays hidden.
void TarnMainWindow::createFileShortcuts()
{
    ui->action_New->setShortcut(QKeySequence::New);
    ui->action_Load_image->setShortcut(QKeySequence::Open);
    ui->action_Save_flow_field->setShortcut(QKeySequence::Save);
    ui->action_Quit->setShortcut(QKeySequence::Quit);
    addActions({ui->action_New, ui->action_Load_image, ui->action_Save_flow_field, ui->action_Quit});
}

void TarnMainWindow::createStatusBarLabels()
{
    positionLabel = new QLabel(this);
    arrowCountLabel = new QLabel(this);
    zoomLabel = new QLabel(this);
    statusBar()->addPermanentWidget(positionLabel);
    statusBar()->addPermanentWidget(arrowCountLabel);
    statusBar()->addPermanentWidget(zoomLabel);
    updateArrowCount();
    showZoom(canvas->zoom());
}

void TarnMainWindow::updateTitle()
{
    const QString file = FileCommands::documentFile(*doc);
    const QString name = file.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(file).fileName();
    setWindowTitle(QStringLiteral("%1[*] - %2").arg(name, productBanner));
    setWindowModified(doc->isModified());
}

void TarnMainWindow::updateArrowCount()
{
    const qsizetype count = doc->arrows().size();
    arrowCountLabel->setText(count == 1 ? QStringLiteral("1 arrow") : QStringLiteral("%1 arrows").arg(count));
}

void TarnMainWindow::showCursorPosition(const QPointF &scenePoint)
{
    positionLabel->setText(QStringLiteral("%1, %2")
                               .arg(qint64(std::floor(scenePoint.x())))
                               .arg(qint64(std::floor(scenePoint.y()))));
}

void TarnMainWindow::showZoom(qreal zoom)
{
    zoomLabel->setText(QStringLiteral("%1 %").arg(qRound(zoom * 100)));
}

// A new background is shown whole: at 100 % when it fits, otherwise zoomed out to fit the window.
void TarnMainWindow::showNewBackground()
{
    preview->showBackground();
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
    if (!running && std::exchange(closeAfterExport, false))
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TarnMainWindow::quit()
{
    if (close())
        QCoreApplication::quit();
}

void TarnMainWindow::closeEvent(QCloseEvent *event)
{
    if (exports->isRunning()) {
        // The export's worker may not stop at once: the window closes once it has.
        closeAfterExport = true;
        exports->cancel();
        event->ignore();
        return;
    }
    if (!files->mayClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void TarnMainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!FileCommands::droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TarnMainWindow::openFiles(const QStringList &paths)
{
    files->openFiles(paths);
}

void TarnMainWindow::dropEvent(QDropEvent *event)
{
    const QStringList paths = FileCommands::droppedFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // Opened once the drop is over: opening may ask questions in message boxes.
    QTimer::singleShot(0, this, [this, paths] { openFiles(paths); });
}
