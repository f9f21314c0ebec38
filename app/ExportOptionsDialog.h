#pragma once

#include <QAction>
#include <QDialog>
#include <QSize>

#include <functional>

#include "flowmap/FlowmapOptions.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

// The export options the user can change: the Y convention, the map's size, its depth, tiling, speed
// from length and what the linear and cubic maps hold beyond the arrows' hull. The dialog edits one set of
// options; the action keeps the options the exports use, opens the dialog and remembers the options between
// sessions.
class ExportOptionsDialog : public QDialog
{
    Q_OBJECT

public:
    // The background's size is what "Background's size" means, and where a custom size starts.
    ExportOptionsDialog(const tarn::FlowmapOptions &options, QSize backgroundSize, QWidget *parent = nullptr);

    tarn::FlowmapOptions options() const;

private:
    void updateEnabled();

    QComboBox *yConvention = nullptr;
    QCheckBox *customSize = nullptr;
    QSpinBox *outputWidth = nullptr;
    QSpinBox *outputHeight = nullptr;
    QComboBox *depth = nullptr;
    QCheckBox *tile = nullptr;
    QComboBox *speed = nullptr;
    QDoubleSpinBox *speedLength = nullptr;
    QComboBox *outside = nullptr;
};

class ExportOptionsAction : public QAction
{
    Q_OBJECT

public:
    // Reads the remembered options. backgroundSize says how large the current background is.
    ExportOptionsAction(std::function<QSize()> backgroundSize, QWidget *window);

    const tarn::FlowmapOptions &options() const { return current; }
    // The depth chosen with the type of an export's file, kept as the other options are.
    void setDepth(tarn::FlowmapDepth depth);

    static tarn::FlowmapOptions readSettings();
    static void writeSettings(const tarn::FlowmapOptions &options);

signals:
    // The dialog was accepted: the exports, and the views that show what they make, use these from now on.
    void optionsChanged(const tarn::FlowmapOptions &options);

private:
    void edit();

    std::function<QSize()> sizeOfBackground;
    QWidget *dialogParent;
    tarn::FlowmapOptions current;
};
