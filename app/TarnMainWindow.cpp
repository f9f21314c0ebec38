#include "app/TarnMainWindow.h"
#include "ui_TarnMainWindow.h"

#include "flowmap/Tarn_GLWidget.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QWidgetAction>

namespace {

// A disabled, italic line of text under an export command, saying what the method is good for.
QWidgetAction *makeDescription(QMenu *menu, const QString &text)
{
    auto *action = new QWidgetAction(menu);
    auto *label = new QLabel(text, menu);
    label->setStyleSheet(QStringLiteral("padding-left: 30px; font-style: italic;"));
    action->setEnabled(false);
    action->setDefaultWidget(label);
    return action;
}

} // namespace

TarnMainWindow::TarnMainWindow(QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TarnMainWindow>())
{
    ui->setupUi(this);

    scene = new QGraphicsScene(ui->graphicsView);
    ui->graphicsView->setScene(scene);
    ui->graphicsView->scene()->installEventFilter(this);
    ui->graphicsView->setRenderHint(QPainter::Antialiasing, true);

    connect(ui->action_Load_image, &QAction::triggered, this, &TarnMainWindow::loadImage);
    connect(ui->action_Save_flow_field, &QAction::triggered, this, &TarnMainWindow::saveFlowField);
    connect(ui->action_Export_flow_map, &QAction::triggered, this, &TarnMainWindow::exportFlowmap);
    connect(ui->action_Load_flow_field, &QAction::triggered, this, &TarnMainWindow::loadFlowField);
    connect(ui->action_New, &QAction::triggered, this, &TarnMainWindow::newFile);
    connect(ui->action_Quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    connect(ui->action_Export_flow_map_fast, &QAction::triggered, this, &TarnMainWindow::exportFlowmapFast);

    QMenu *exportMenu = ui->menuE_xport_flow_map;
    exportMenu->insertAction(
        ui->action_Export_flow_map,
        makeDescription(exportMenu, QStringLiteral("Quite fast and good quality, but might\n"
                                                   "have artifacts near sharp transitions.\n"
                                                   "Requires at least 10 points.")));
    exportMenu->insertAction(
        ui->actionExport_flow_map_AKIMA,
        makeDescription(exportMenu, QStringLiteral("Very fast, but quality can be an issue.")));
    exportMenu->addAction(makeDescription(
        exportMenu, QStringLiteral("Recommended for final output.\nBest quality, but slow.")));

    pixmapItem = new QGraphicsPixmapItem;
    scene->addItem(pixmapItem);
    pixmapItem->setZValue(-2.0);

    // The linear flow map's rasteriser draws only off-screen; the widget itself is never shown.
    glWidget = new Tarn_GLWidget(this);
    glWidget->setVisible(false);

    previewBtn = ui->previewBtn;
    ui->fileBtn->setMenu(ui->menu_File);
    ui->menuBar->setVisible(false);

    connect(previewBtn, &QPushButton::toggled, this, &TarnMainWindow::bigPreview);
    connect(ui->expAndSwitchBtn, &QPushButton::clicked, this, &TarnMainWindow::expAndSwitch);
    connect(ui->actionExport_flow_map_AKIMA, &QAction::triggered, this, &TarnMainWindow::exportFlowmapAkima);
}

TarnMainWindow::~TarnMainWindow() = default;

bool TarnMainWindow::event(QEvent *event)
{
    return QMainWindow::event(event);
}
