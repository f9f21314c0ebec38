#pragma once

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QVector>

#include <memory>

#include "flowmap/FlowSample.h"
#include "flowmap/FlowmapMethods.h"

class QGraphicsPixmapItem;
class QGraphicsScene;
class QPushButton;
class Tarn_FlowElement;
class Tarn_GLWidget;

namespace Ui {
class TarnMainWindow;
}

// The editor's one window: the button row, the graphics view whose scene holds the background image and the
// arrows, and the commands of the File menu. Its member operations are defined beside the subsystem they
// belong to: scene editing in editing/, flow field files in io/, the generators in flowmap/, the exports and
// the preview here in app/.
class TarnMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit TarnMainWindow(QWidget *parent = nullptr);
    ~TarnMainWindow() override;

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void loadImage();
    void saveFlowField();
    void exportFlowmap();
    void loadFlowField();
    void newFile();
    void exportFlowmapFast();
    void bigPreview(bool on);
    void expAndSwitch();
    void exportFlowmapAkima();

private:
    // The generators take the arrows from the scene and the size from the picture pixmapItem shows. On
    // failure they have already shown a warning, and the result says why.
    tarn::FlowmapResult generateFlowmap();
    tarn::FlowmapResult generateFlowmapFast();
    tarn::FlowmapResult generateFlowmapAkima();
    tarn::FlowmapResult generate(tarn::FlowmapMethod method);
    tarn::FlowmapResult computeAndWarn(tarn::FlowmapMethod method);

    void exportWith(tarn::FlowmapMethod method);
    void writeFlowmap(tarn::FlowmapMethod method, const QString &path);
    void updatePreview();
    void loadFlowFieldFile(const QString &path);

    // The flow element list: every arrow on the scene, oldest first.
    QList<Tarn_FlowElement *> flowElements() const;
    QVector<tarn::FlowArrow> flowArrows() const;
    Tarn_FlowElement *addFlowElement(const tarn::FlowArrow &arrow);
    void removeAllFlowElements();

    std::unique_ptr<Ui::TarnMainWindow> ui;
    QGraphicsScene *scene = nullptr;
    QGraphicsPixmapItem *pixmapItem = nullptr;
    Tarn_GLWidget *glWidget = nullptr;
    QPushButton *previewBtn = nullptr;
    QPixmap pixmap;
    QString lastExport;
};
