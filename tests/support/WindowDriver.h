#pragma once

// Drives the real main window the way a user does: through its widgets, menus and the mouse on the view.

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include "app/ExportCommands.h"
#include "app/ExportProgress.h"
#include "app/TarnMainWindow.h"
#include "document/FlowDocument.h"
#include "editing/SceneEditor.h"
#include "editing/Tarn_FlowElement.h"
#include "editing/Tarn_FlowElementHandle.h"
#include "support/ViewMouse.h"

namespace tarntest {

class WindowDriver
{
public:
    WindowDriver()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the main window was not shown");
    }

    QGraphicsView *view() const { return window.findChild<QGraphicsView *>(QStringLiteral("graphicsView")); }
    QGraphicsScene *scene() const { return view()->scene(); }
    QGraphicsPixmapItem *pixmapItem() const
    {
        for (QGraphicsItem *item : scene()->items())
            if (auto *pixmap = qgraphicsitem_cast<QGraphicsPixmapItem *>(item))
                return pixmap;
        return nullptr;
    }
    tarn::FlowDocument *document() const { return window.document(); }
    // The arrows on show, in drawing order.
    QList<Tarn_FlowElement *> elements() const { return window.sceneEditor()->elements(); }
    QPushButton *button(const char *name) const
    {
        return window.findChild<QPushButton *>(QLatin1String(name));
    }
    QAction *action(const char *name) const { return window.findChild<QAction *>(QLatin1String(name)); }

    // Exports run on a worker thread while the window goes on.
    bool exportRunning() const { return window.findChild<ExportCommands *>()->isRunning(); }
    // Waits until the export started, if any, has ended and been reported.
    void waitForExport() const { QTRY_VERIFY_WITH_TIMEOUT(!exportRunning(), exportTimeoutMs); }
    // The running export's line in the status bar, with its Cancel button.
    ExportProgress *exportProgress() const { return window.findChild<ExportProgress *>(); }
    QPushButton *cancelExportButton() const { return button("cancelExportButton"); }

    // Gives the document a background of the given size, as loading an image without a companion does.
    void setBackground(QSize size, QColor colour = Qt::darkCyan)
    {
        QImage background(size, QImage::Format_RGB32);
        background.fill(colour);
        tarn::DocumentContent content = document()->snapshot();
        content.background = background;
        document()->replace(content, QStringLiteral("Load image"), false);
        QCoreApplication::processEvents(); // the queued preview refresh
    }

    // Arrows on a jittered grid: distinct midpoints, not on one line, no press on an earlier handle.
    void drawSpreadArrows(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QPointF start(20 + 45 * (i % 6) + 9 * (i % 3), 20 + 50 * (i / 6) + 11 * (i % 4));
            drag(start, start + QPointF(12 - 5 * (i % 4), 9 - 6 * (i % 3)));
        }
    }

    QPoint toView(QPointF scenePoint) const { return mouse().toView(scenePoint); }
    void press(Qt::MouseButton button, QPointF at) { mouse().press(button, at); }
    void move(QPointF to) { mouse().move(to); }
    void release(Qt::MouseButton button, QPointF at) { mouse().release(button, at); }
    void drag(QPointF from, QPointF to) { mouse().drag(from, to); }
    void click(QPointF at, Qt::KeyboardModifiers modifiers = {}) { mouse().click(at, modifiers); }
    // A key typed on the canvas; the window's keys work only while it is the active window.
    void key(int key, Qt::KeyboardModifiers modifiers = {})
    {
        if (!window.isActiveWindow()) {
            window.activateWindow();
            if (!QTest::qWaitForWindowActive(&window))
                qWarning("the main window could not be made active");
        }
        QTest::keyClick(view()->viewport(), Qt::Key(key), modifiers);
    }

private:
    // The window reads and writes settings (recent files, its geometry, the export options): the tests'
    // own, never the user's. Set before the window is made.
    struct TestSettings
    {
        TestSettings() { QStandardPaths::setTestModeEnabled(true); }
    } testSettings;

public:
    TarnMainWindow window;

private:
    ViewMouse mouse() const { return ViewMouse(view()); }
    // Far beyond any export the tests start, on a busy machine.
    static constexpr int exportTimeoutMs = 120000;
};

} // namespace tarntest
