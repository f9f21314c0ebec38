#include "app/Preview.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <utility>

#include "document/FlowDocument.h"
#include "editing/SceneEditor.h"
#include "flowmap/FlowmapMethods.h"
#include "flowmap/LinearFlowmap.h"

Preview::Preview(tarn::FlowDocument *doc, SceneEditor *sceneEditor, QPushButton *previewButton,
                 std::shared_ptr<tarn::OffscreenRasteriser> linearRasteriser, QWidget *parentWindow)
    : QObject(parentWindow), document(doc), editor(sceneEditor), button(previewButton),
      rasteriser(std::move(linearRasteriser)), window(parentWindow)
{
    // The row keeps the height the thumbnail needs from the start, so the canvas does not move when the
    // first thumbnail appears.
    button->setIconSize(iconSize);
    QPixmap placeholder(iconSize);
    placeholder.fill(Qt::transparent);
    button->setIcon(QIcon(placeholder));
    button->setMinimumSize(button->sizeHint());
    button->setIcon(QIcon());
}

// A mouse release refreshes at once (refresh), which settles a refresh still to come.
void Preview::refreshSoon()
{
    if (stale)
        return;
    stale = true;
    QTimer::singleShot(0, this, [this] {
        if (stale)
            refresh();
    });
}

void Preview::refresh()
{
    stale = false;
    QPixmap map;
    if (document->background().isNull()) {
        // Without a background there is no map size: the thumbnail stays an empty frame.
        map = QPixmap(iconSize);
        map.fill(Qt::black);
    } else {
        const QSize size = document->background().size();
        const QVector<tarn::FlowArrow> &arrows = document->arrows();
        // The thumbnail has a pixel for each of the screen's device pixels, so it stays sharp on a
        // high-density screen.
        const qreal ratio = button->devicePixelRatio();
        tarn::FlowmapOptions options;
        options.outside = outside;
        const tarn::Result<QImage> result =
            button->isChecked()
                ? tarn::computeFlowmap(tarn::FlowmapMethod::Linear, arrows, size, rasteriser.get(), nullptr,
                                       options)
                : tarn::linearFlowmapThumbnail(*rasteriser, arrows, size, (QSizeF(iconSize) * ratio).toSize(),
                                               tarn::kTriangulationWaitMs, outside);
        if (result.ok()) {
            map = QPixmap::fromImage(result.value());
            if (!button->isChecked())
                map.setDevicePixelRatio(ratio);
        } else {
            QMessageBox::warning(window, result.failure().title, result.failure().text, QMessageBox::Ok,
                                 QMessageBox::NoButton);
        }
    }
    button->setIcon(QIcon(map));
    if (button->isChecked() && !document->background().isNull() && !map.isNull()) {
        editor->setPicture(map);
        pictureIsPreview = true;
    } else if (pictureIsPreview) {
        showBackground();
    }
}

void Preview::setOutside(tarn::OutsideRule rule)
{
    if (std::exchange(outside, rule) != rule)
        refresh();
}

void Preview::showBig(bool on)
{
    if (on)
        refresh();
    else
        showBackground();
}

void Preview::showBackground()
{
    editor->setPicture(QPixmap::fromImage(document->background()));
    pictureIsPreview = false;
}
