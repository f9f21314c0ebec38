/*
 * Builds the export options dialog from a FlowmapOptions value and reads the edited value back
 * from its widgets. The action keeps the options that exports use, opens the dialog, and saves the
 * options to QSettings. Each combo box's index is cast straight to and from its enum, so the items
 * must stay in the enums' order. The settings store each choice as the key at the same index in
 * depthKeys, speedKeys or outsideRuleNames(). edit() changes the options only when the dialog is
 * accepted, then saves them and emits optionsChanged; setDepth saves without emitting.
 */
#include "app/ExportOptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>

#include <cmath>

namespace {

// The largest side a custom size may have: the image writers' limit, far beyond any texture.
constexpr int largestSide = 32768;
// Where the options carry no positive speed length, the length box starts at 64 px.
constexpr double defaultSpeedLength = 64;

// The settings' names for the choices; the combo boxes list them in the same order.
const QStringList depthKeys{QStringLiteral("8"), QStringLiteral("16"), QStringLiteral("half"),
                            QStringLiteral("float")};
const QStringList speedKeys{QStringLiteral("off"), QStringLiteral("longest"), QStringLiteral("length")};

const QString group = QStringLiteral("export");

// A key missing from the list gives index 0, the first choice: a depth saved as an unknown string,
// or not saved at all, reads as 8-bit.
int indexOf(const QStringList &keys, const QString &key)
{
    return std::max(0, int(keys.indexOf(key)));
}

} // namespace

ExportOptionsDialog::ExportOptionsDialog(const tarn::FlowmapOptions &options, QSize backgroundSize,
                                         QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Export Options"));
    auto *form = new QFormLayout;

    yConvention = new QComboBox(this);
    yConvention->setObjectName(QStringLiteral("yConvention"));
    yConvention->addItems({QStringLiteral("Y down"), QStringLiteral("Y up")});
    yConvention->setToolTip(QStringLiteral("Y down: green grows down the image, as on screen and in "
                                           "DirectX-style UVs.\nY up: green grows up the image, as in "
                                           "OpenGL and Unity, with the origin at the bottom left."));
    // Index 1 is the second item, "Y up", so the bool maps to the combo box directly.
    yConvention->setCurrentIndex(options.yUp ? 1 : 0);
    form->addRow(QStringLiteral("Y convention:"), yConvention);

    // An empty outputSize means the background's size; the spin boxes still start from a real
    // size, so checking the box begins from the background's width and height.
    const QSize startSize = options.outputSize.isEmpty() ? backgroundSize : options.outputSize;
    customSize = new QCheckBox(QStringLiteral("Other size:"), this);
    customSize->setObjectName(QStringLiteral("customSize"));
    customSize->setChecked(!options.outputSize.isEmpty());
    const auto sideBox = [this](const char *name, int value) {
        auto *box = new QSpinBox(this);
        box->setObjectName(QLatin1String(name));
        box->setRange(1, largestSide);
        box->setSuffix(QStringLiteral(" px"));
        // A side of 0 or less, as from an empty background, starts at 1024 px instead of the spin
        // box's minimum of 1.
        box->setValue(value > 0 ? value : 1024);
        return box;
    };
    outputWidth = sideBox("outputWidth", startSize.width());
    outputHeight = sideBox("outputHeight", startSize.height());
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(customSize);
    sizeRow->addWidget(outputWidth);
    sizeRow->addWidget(new QLabel(QStringLiteral("x"), this));
    sizeRow->addWidget(outputHeight);
    form->addRow(QStringLiteral("Size:"), sizeRow);
    form->addRow(QString(),
                 new QLabel(QStringLiteral("Unchecked, the map has the background's size."), this));

    depth = new QComboBox(this);
    depth->setObjectName(QStringLiteral("depth"));
    depth->addItems({QStringLiteral("8-bit"), QStringLiteral("16-bit (PNG, TIFF)"),
                     QStringLiteral("Half float (EXR)"), QStringLiteral("Float (EXR)")});
    // Works only while the items follow FlowmapDepth's order; options() casts the index back the
    // same way.
    depth->setCurrentIndex(int(options.depth));
    form->addRow(QStringLiteral("Depth:"), depth);

    tile = new QCheckBox(QStringLiteral("Seamless tiling"), this);
    tile->setObjectName(QStringLiteral("tile"));
    tile->setToolTip(QStringLiteral("The map wraps around its edges, so that it tiles like the texture it "
                                    "drives."));
    tile->setChecked(options.tile);
    form->addRow(QString(), tile);

    speed = new QComboBox(this);
    speed->setObjectName(QStringLiteral("speed"));
    speed->addItems({QStringLiteral("Off: every arrow has speed 1"),
                     QStringLiteral("The longest arrow is speed 1"),
                     QStringLiteral("An arrow this long is speed 1:")});
    speed->setCurrentIndex(int(options.speed));
    speedLength = new QDoubleSpinBox(this);
    speedLength->setObjectName(QStringLiteral("speedLength"));
    // The lower bound keeps any length the user can enter positive, which readSettings demands of
    // a FromLength rule.
    speedLength->setRange(0.01, 1e6);
    speedLength->setSuffix(QStringLiteral(" px"));
    // options() and readSettings leave speedLength at 0 unless the rule is FromLength, so under
    // the other rules the box starts at 64 px.
    speedLength->setValue(options.speedLength > 0 ? options.speedLength : defaultSpeedLength);
    auto *speedRow = new QHBoxLayout;
    speedRow->addWidget(speed);
    speedRow->addWidget(speedLength);
    form->addRow(QStringLiteral("Speed from length:"), speedRow);

    // In the order of the rules' names.
    outside = new QComboBox(this);
    outside->setObjectName(QStringLiteral("outside"));
    outside->addItems({QStringLiteral("Classic: black (linear), extrapolated (cubic)"),
                       QStringLiteral("Extend: the map continued from the arrows"),
                       QStringLiteral("Still: no flow")});
    outside->setToolTip(QStringLiteral(
        "What the linear and cubic maps hold beyond the outermost arrows, where a shader still reads them.\n"
        "Extend also keeps the cubic map's directions at most 1 long without turning them.\n"
        "The natural-neighbour maps always cover the whole map."));
    outside->setCurrentIndex(int(options.outside));
    form->addRow(QStringLiteral("Outside the arrows:"), outside);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(customSize, &QCheckBox::toggled, this, &ExportOptionsDialog::updateEnabled);
    connect(speed, &QComboBox::currentIndexChanged, this, &ExportOptionsDialog::updateEnabled);
    // Called once here because the check box and the speed combo box were set above, before these
    // connections existed, and their first state must already enable or disable the controls they
    // govern.
    updateEnabled();
}

void ExportOptionsDialog::updateEnabled()
{
    outputWidth->setEnabled(customSize->isChecked());
    outputHeight->setEnabled(customSize->isChecked());
    speedLength->setEnabled(speed->currentIndex() == int(tarn::SpeedRule::FromLength));
}

// Built from fresh options, so outputSize stays empty while the size box is unchecked, and
// speedLength keeps its default unless the rule is FromLength; a length typed under another rule
// is dropped.
tarn::FlowmapOptions ExportOptionsDialog::options() const
{
    tarn::FlowmapOptions options;
    options.yUp = yConvention->currentIndex() == 1;
    if (customSize->isChecked())
        options.outputSize = QSize(outputWidth->value(), outputHeight->value());
    options.depth = tarn::FlowmapDepth(depth->currentIndex());
    options.tile = tile->isChecked();
    options.speed = tarn::SpeedRule(speed->currentIndex());
    if (options.speed == tarn::SpeedRule::FromLength)
        options.speedLength = speedLength->value();
    options.outside = tarn::OutsideRule(outside->currentIndex());
    return options;
}

// The remembered options are read once, here; from then on current is the working copy, and the
// settings are written whenever it changes.
ExportOptionsAction::ExportOptionsAction(std::function<QSize()> backgroundSize, QWidget *window)
    : QAction(QStringLiteral("Export Options..."), window), sizeOfBackground(std::move(backgroundSize)),
      dialogParent(window), current(readSettings())
{
    setObjectName(QStringLiteral("actionExportOptions"));
    connect(this, &QAction::triggered, this, &ExportOptionsAction::edit);
}

void ExportOptionsAction::edit()
{
    // The background's size is asked for each time the dialog opens, so the size boxes follow
    // whatever background is loaded now.
    ExportOptionsDialog dialog(current, sizeOfBackground(), dialogParent);
    // A rejected dialog leaves current and the settings untouched and emits nothing.
    if (dialog.exec() != QDialog::Accepted)
        return;
    current = dialog.options();
    writeSettings(current);
    emit optionsChanged(current);
}

void ExportOptionsAction::setDepth(tarn::FlowmapDepth depth)
{
    // An unchanged depth writes nothing. A changed one is saved for later sessions but, unlike an
    // accepted dialog, emits no optionsChanged.
    if (current.depth == depth)
        return;
    current.depth = depth;
    writeSettings(current);
}

// Anything unreadable in the settings reads as the default: a map as it always was.
tarn::FlowmapOptions ExportOptionsAction::readSettings()
{
    QSettings settings;
    settings.beginGroup(group);
    tarn::FlowmapOptions options;
    options.yUp = settings.value(QStringLiteral("yUp"), false).toBool();
    const QSize size(settings.value(QStringLiteral("width"), 0).toInt(),
                     settings.value(QStringLiteral("height"), 0).toInt());
    // A stored size is used only when both sides lie in 1 to 32768, the spin boxes' range. For
    // example, 0 x 512 or 40000 x 1024 leaves outputSize empty, which means the background's size.
    if (size.width() > 0 && size.height() > 0 && size.width() <= largestSide && size.height() <= largestSide)
        options.outputSize = size;
    options.depth =
        tarn::FlowmapDepth(indexOf(depthKeys, settings.value(QStringLiteral("depth")).toString()));
    options.tile = settings.value(QStringLiteral("tile"), false).toBool();
    options.speed = tarn::SpeedRule(indexOf(speedKeys, settings.value(QStringLiteral("speed")).toString()));
    options.speedLength = settings.value(QStringLiteral("speedLength"), 0.0).toDouble();
    // A FromLength rule needs a positive, finite length. A stored speed of "length" with
    // speedLength -3 or NaN reads as Unit with length 0, so options() and the dialog never see an
    // unusable length.
    if (options.speed == tarn::SpeedRule::FromLength &&
        !(options.speedLength > 0 && std::isfinite(options.speedLength))) {
        options.speed = tarn::SpeedRule::Unit;
        options.speedLength = 0;
    }
    options.outside = tarn::OutsideRule(
        indexOf(tarn::outsideRuleNames(), settings.value(QStringLiteral("outside")).toString()));
    return options;
}

void ExportOptionsAction::writeSettings(const tarn::FlowmapOptions &options)
{
    QSettings settings;
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("yUp"), options.yUp);
    // 0 stands for no custom size, and readSettings turns it back into an empty outputSize.
    settings.setValue(QStringLiteral("width"),
                      options.outputSize.width() > 0 ? options.outputSize.width() : 0);
    settings.setValue(QStringLiteral("height"),
                      options.outputSize.height() > 0 ? options.outputSize.height() : 0);
    // Each enum value is written as the key at its index, so every value of FlowmapDepth,
    // SpeedRule and OutsideRule needs an entry at that position in its list.
    settings.setValue(QStringLiteral("depth"), depthKeys.at(int(options.depth)));
    settings.setValue(QStringLiteral("tile"), options.tile);
    settings.setValue(QStringLiteral("speed"), speedKeys.at(int(options.speed)));
    settings.setValue(QStringLiteral("speedLength"), options.speedLength);
    settings.setValue(QStringLiteral("outside"), tarn::outsideRuleNames().at(int(options.outside)));
}
