/*
 * Tests for the export options dialog and for how the exports apply its options, driven through a
 * real window by WindowDriver. Each test starts from cleared settings and an empty temporary
 * folder, sets options by filling the dialog's named widgets, and reads them back by opening the
 * dialog again and cancelling it. Files written by the exports are compared with the library's own
 * map for the same arrows, size and options. Expected maps are computed from the window's current
 * arrows, so they must be computed after any edits and before any later change.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSettings>
#include <QSpinBox>

#include "support/ModalDialogs.h"
#include "support/TemporaryFolder.h"
#include "support/WindowDriver.h"

#include "app/ExportOptionsDialog.h"
#include "app/FlowViewMode.h"
#include "editing/FlowView.h"
#include "flowmap/FlowmapMethods.h"

using namespace tarntest;
using tarn::FlowmapMethod;

// Declared as a metatype so it can serve as the type of a QTest data column.
Q_DECLARE_METATYPE(tarn::OutsideRule)

namespace {

// What the user sets in the dialog; the widgets are found by name, as the user finds them by their labels.
void setInDialog(ExportOptionsDialog *dialog, const tarn::FlowmapOptions &options)
{
    // Takes the combo's items to be Y down at index 0 and Y up at index 1.
    dialog->findChild<QComboBox *>(QStringLiteral("yConvention"))->setCurrentIndex(options.yUp ? 1 : 0);
    // An empty output size stands for the background's size, so the custom-size box is ticked only
    // for a non-empty one, and width and height are set only then.
    dialog->findChild<QCheckBox *>(QStringLiteral("customSize"))->setChecked(!options.outputSize.isEmpty());
    if (!options.outputSize.isEmpty()) {
        dialog->findChild<QSpinBox *>(QStringLiteral("outputWidth"))->setValue(options.outputSize.width());
        dialog->findChild<QSpinBox *>(QStringLiteral("outputHeight"))->setValue(options.outputSize.height());
    }
    // Depth, speed and outside rule are chosen by their enum value as the combo index, so the
    // combos' items must stay in enum order.
    dialog->findChild<QComboBox *>(QStringLiteral("depth"))->setCurrentIndex(int(options.depth));
    dialog->findChild<QCheckBox *>(QStringLiteral("tile"))->setChecked(options.tile);
    dialog->findChild<QComboBox *>(QStringLiteral("speed"))->setCurrentIndex(int(options.speed));
    // The length is set only for the FromLength rule; for any other rule the spin box keeps the
    // value it already shows.
    if (options.speed == tarn::SpeedRule::FromLength)
        dialog->findChild<QDoubleSpinBox *>(QStringLiteral("speedLength"))->setValue(options.speedLength);
    dialog->findChild<QComboBox *>(QStringLiteral("outside"))->setCurrentIndex(int(options.outside));
}

// Field-by-field comparison of the seven options the dialog edits; an option missing here would
// let the round-trip checks pass without testing it.
bool sameOptions(const tarn::FlowmapOptions &a, const tarn::FlowmapOptions &b)
{
    return a.yUp == b.yUp && a.outputSize == b.outputSize && a.depth == b.depth && a.tile == b.tile &&
           a.speed == b.speed && a.speedLength == b.speedLength && a.outside == b.outside;
}

} // namespace

// The export options: set in their dialog from the export menu, used by the exports and by Repeat Last
// Export as they were at the export, and remembered between sessions.
class TestExportOptions : public QObject
{
    Q_OBJECT

private slots:
    // The settings live in the test's own place, never the user's, and start empty for every test.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        QSettings().clear();
        // Each test gets an empty folder, so the checks on which files exist see only this test's
        // output.
        QVERIFY(folder.reset());
    }
    void cleanupTestCase() { QSettings().clear(); }

    void dialogStartsAtTodaysMaps();
    void exportUsesTheOptions_data();
    void exportUsesTheOptions();
    void optionsAreRememberedBetweenSessions();
    void cancelledDialogChangesNothing();
    void repeatUsesTheOptionsOfTheLastExport();
    void deepExportKeepsItsDepth();
    void depthTheFormatCannotHoldWarnsAndWritesNothing();
    void previewAndFlowViewFollowTheOutsideRule_data();
    void previewAndFlowViewFollowTheOutsideRule();

private:
    QString path(const QString &name) const { return folder.filePath(name); }
    // The library's map of the window's arrows and background, at the map's own depth.
    static QImage libraryMap(const WindowDriver &driver, FlowmapMethod method,
                             const tarn::FlowmapOptions &options)
    {
        // Arrows come from the scene's elements and the size from the document's background; the
        // options, including any custom output size, are passed on so the library does the
        // resizing.
        QVector<tarn::FlowArrow> arrows;
        for (const Tarn_FlowElement *element : driver.elements())
            arrows.append(element->arrow());
        return tarn::computeFlowmap(method, arrows, driver.document()->background().size(), nullptr, nullptr,
                                    options)
            .value();
    }
    static QImage expected(const WindowDriver &driver, FlowmapMethod method,
                           const tarn::FlowmapOptions &options)
    {
        // Converted to ARGB32 so it compares pixel by pixel with a written file read back through
        // written().
        return libraryMap(driver, method, options).convertToFormat(QImage::Format_ARGB32);
    }
    static QImage written(const QString &file) { return QImage(file).convertToFormat(QImage::Format_ARGB32); }
    // Opens the dialog from the export menu, lets answer() fill it in, and accepts it (or cancels it).
    static void editOptions(WindowDriver &driver, std::function<void(ExportOptionsDialog *)> answer,
                            bool accept = true)
    {
        bool shown = false;
        // The handler must be registered before the trigger, because the modal dialog runs inside
        // trigger() and nothing else could answer it until it closes.
        whenModal<ExportOptionsDialog>([&](ExportOptionsDialog *dialog) {
            shown = true;
            answer(dialog);
            // Accepting stores the dialog's options; rejecting leaves the stored ones unchanged,
            // which cancelledDialogChangesNothing relies on.
            accept ? dialog->accept() : dialog->reject();
        });
        driver.action("actionExportOptions")->trigger();
        // Fails if the action opened no dialog at all.
        QVERIFY(shown);
    }
    static void setOptions(WindowDriver &driver, const tarn::FlowmapOptions &options)
    {
        editOptions(driver, [&](ExportOptionsDialog *dialog) { setInDialog(dialog, options); });
    }
    static tarn::FlowmapOptions shownOptions(WindowDriver &driver)
    {
        tarn::FlowmapOptions shown;
        editOptions(
            driver, [&](ExportOptionsDialog *dialog) { shown = dialog->options(); }, false);
        return shown;
    }
    static void exportTo(WindowDriver &driver, const char *action, const QString &file)
    {
        // Queued before the trigger because the save dialog opens inside it.
        answerNextFileDialog(file);
        driver.action(action)->trigger();
        driver.waitForExport();
    }
    static void repeat(WindowDriver &driver)
    {
        QTest::mouseClick(driver.button("expAndSwitchBtn"), Qt::LeftButton);
        // The button is the one for Repeat Last Export; the export finishes asynchronously, so the
        // written file is read only after waiting.
        driver.waitForExport();
    }

    tarntest::TemporaryFolder folder;
};

void TestExportOptions::dialogStartsAtTodaysMaps()
{
    WindowDriver driver;
    driver.setBackground(QSize(160, 120));
    // With no stored settings the dialog shows default-constructed options.
    QVERIFY(sameOptions(shownOptions(driver), tarn::FlowmapOptions()));
    bool checked = false;
    editOptions(
        driver,
        [&](ExportOptionsDialog *dialog) {
            // A custom size starts at the background's.
            auto *width = dialog->findChild<QSpinBox *>(QStringLiteral("outputWidth"));
            auto *height = dialog->findChild<QSpinBox *>(QStringLiteral("outputHeight"));
            QCOMPARE(QSize(width->value(), height->value()), QSize(160, 120));
            // The custom size is off by default, so its spin boxes are disabled though already
            // filled in.
            QVERIFY(!width->isEnabled());
            // The length is disabled unless the speed rule is FromLength, which the defaults don't
            // choose.
            QVERIFY(!dialog->findChild<QDoubleSpinBox *>(QStringLiteral("speedLength"))->isEnabled());
            checked = true;
        },
        false);
    QVERIFY(checked);
}

void TestExportOptions::exportUsesTheOptions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<char>("method");
    QTest::addColumn<tarn::FlowmapOptions>("options");
    // Starts from the defaults and applies one change, so each row differs from the defaults only
    // in the fields it names.
    const auto with = [](auto change) {
        tarn::FlowmapOptions options;
        change(options);
        return options;
    };
    QTest::newRow("natural neighbour, Y up")
        << "action_Export_flow_map" << char(FlowmapMethod::Natural) << with([](auto &o) { o.yUp = true; });
    QTest::newRow("linear, half size") << "action_Export_flow_map_fast" << char(FlowmapMethod::Linear)
                                       << with([](auto &o) { o.outputSize = QSize(80, 60); });
    QTest::newRow("cubic, tiled") << "actionExport_flow_map_AKIMA" << char(FlowmapMethod::Cubic)
                                  << with([](auto &o) { o.tile = true; });
    QTest::newRow("linear, still beyond the hull")
        << "action_Export_flow_map_fast" << char(FlowmapMethod::Linear)
        << with([](auto &o) { o.outside = tarn::OutsideRule::Still; });
    QTest::newRow("cubic, extended beyond the hull")
        << "actionExport_flow_map_AKIMA" << char(FlowmapMethod::Cubic)
        << with([](auto &o) { o.outside = tarn::OutsideRule::Extend; });
    QTest::newRow("natural neighbour, speed from the longest arrow")
        << "action_Export_flow_map" << char(FlowmapMethod::Natural)
        << with([](auto &o) { o.speed = tarn::SpeedRule::FromLongest; });
    QTest::newRow("linear, speed 1 at 9.5 pixels, Y up, larger")
        << "action_Export_flow_map_fast" << char(FlowmapMethod::Linear) << with([](auto &o) {
               o.speed = tarn::SpeedRule::FromLength;
               o.speedLength = 9.5;
               o.yUp = true;
               o.outputSize = QSize(200, 130);
           });
}

void TestExportOptions::exportUsesTheOptions()
{
    QFETCH(QString, action);
    QFETCH(char, method);
    QFETCH(tarn::FlowmapOptions, options);
    WindowDriver driver;
    driver.setBackground(QSize(160, 120));
    driver.drawSpreadArrows(12);
    setOptions(driver, options);
    // Reading the options back checks that the dialog round-trips every field before the export
    // uses them.
    QVERIFY(sameOptions(shownOptions(driver), options));
    exportTo(driver, qPrintable(action), path("map.png"));
    const QImage image = written(path("map.png"));
    // An empty output size means the map takes the background's size, 160 by 120 here.
    QCOMPARE(image.size(), options.outputSize.isEmpty() ? QSize(160, 120) : options.outputSize);
    QCOMPARE(image, expected(driver, FlowmapMethod(method), options));
    // Checks that the option really changes this map, or the comparison above could pass with the
    // option ignored.
    QVERIFY(image != expected(driver, FlowmapMethod(method), {}));
}

void TestExportOptions::optionsAreRememberedBetweenSessions()
{
    tarn::FlowmapOptions options;
    options.yUp = true;
    options.outputSize = QSize(64, 48);
    options.tile = true;
    options.speed = tarn::SpeedRule::FromLength;
    options.speedLength = 12.25;
    options.outside = tarn::OutsideRule::Extend;
    {
        // The first window is destroyed at the end of this block, ending its session; the second
        // can get the options only from the stored settings.
        WindowDriver first;
        setOptions(first, options);
    }
    WindowDriver second;
    QVERIFY(sameOptions(shownOptions(second), options));
    second.setBackground(QSize(160, 120));
    second.drawSpreadArrows(12);
    exportTo(second, "action_Export_flow_map", path("remembered.png"));
    QCOMPARE(written(path("remembered.png")), expected(second, FlowmapMethod::Natural, options));
}

void TestExportOptions::cancelledDialogChangesNothing()
{
    WindowDriver driver;
    editOptions(
        driver,
        [](ExportOptionsDialog *dialog) {
            tarn::FlowmapOptions options;
            options.yUp = true;
            setInDialog(dialog, options);
        },
        false);
    QVERIFY(sameOptions(shownOptions(driver), tarn::FlowmapOptions()));
    // Cancelling stored nothing, not even the one key the dialog had been given.
    QVERIFY(!QSettings().contains(QStringLiteral("export/yUp")));
}

void TestExportOptions::repeatUsesTheOptionsOfTheLastExport()
{
    WindowDriver driver;
    driver.setBackground(QSize(160, 120));
    driver.drawSpreadArrows(12);
    tarn::FlowmapOptions yUp;
    yUp.yUp = true;
    setOptions(driver, yUp);
    exportTo(driver, "action_Export_flow_map", path("up.png"));
    // Options go back to the defaults after the export; the repeat must still use the Y-up options
    // recorded with the last export.
    setOptions(driver, tarn::FlowmapOptions());
    QVERIFY(QFile::remove(path("up.png")));
    repeat(driver);
    QCOMPARE(written(path("up.png")), expected(driver, FlowmapMethod::Natural, yUp));
}

// A 16-bit export is the library's 16-bit map, not an 8-bit one widened.
void TestExportOptions::deepExportKeepsItsDepth()
{
    WindowDriver driver;
    driver.setBackground(QSize(40, 30));
    driver.drawSpreadArrows(5);
    tarn::FlowmapOptions deep;
    deep.depth = tarn::FlowmapDepth::Bits16;
    setOptions(driver, deep);
    exportTo(driver, "action_Export_flow_map", path("deep.png"));
    const QImage image(path("deep.png"));
    // RGBA64 shows the file holds 16 bits per channel.
    QCOMPARE(image.format(), QImage::Format_RGBA64);
    // Compared unconverted, so every 16-bit value must match the library's, which an 8-bit map
    // widened to 16 bits would not do.
    QCOMPARE(image, libraryMap(driver, FlowmapMethod::Natural, deep));
}

void TestExportOptions::depthTheFormatCannotHoldWarnsAndWritesNothing()
{
    WindowDriver driver;
    driver.setBackground(QSize(40, 30));
    driver.drawSpreadArrows(3);
    tarn::FlowmapOptions deep;
    deep.depth = tarn::FlowmapDepth::Bits16;
    setOptions(driver, deep);
    const auto box = acceptNextMessageBox();
    // A JPEG can't hold 16 bits, so the export is refused and the file is never created.
    exportTo(driver, "action_Export_flow_map", path("deep.jpg"));
    // The warning comes after the export has run, so the check retries until it shows.
    QTRY_VERIFY(box->shown);
    QCOMPARE(box->title, QStringLiteral("Save flowmap"));
    QVERIFY2(box->text.contains(QLatin1String("Nothing was written")), qPrintable(box->text));
    QVERIFY(!QFileInfo::exists(path("deep.jpg")));
}

void TestExportOptions::previewAndFlowViewFollowTheOutsideRule_data()
{
    QTest::addColumn<tarn::OutsideRule>("outside");
    QTest::newRow("extend") << tarn::OutsideRule::Extend;
    QTest::newRow("still") << tarn::OutsideRule::Still;
}

// What the artist sees is what is exported: the big preview and the flow view's linear map change with the
// option, beyond the arrows as inside.
void TestExportOptions::previewAndFlowViewFollowTheOutsideRule()
{
    QFETCH(tarn::OutsideRule, outside);
    WindowDriver driver;
    driver.setBackground(QSize(300, 200));
    driver.drawSpreadArrows(12);
    // With the preview on, the pixmap item shows the linear map in place of the background.
    driver.button("previewBtn")->setChecked(true);
    tarn::FlowmapOptions options;
    options.outside = outside;
    setOptions(driver, options);
    QCOMPARE(driver.pixmapItem()->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
             expected(driver, FlowmapMethod::Linear, options));
    // Checks that the rule changes the map for this layout of arrows, so the preview comparison
    // can tell the rules apart.
    QVERIFY(expected(driver, FlowmapMethod::Linear, options) != expected(driver, FlowmapMethod::Linear, {}));

    auto *mode = driver.window.findChild<FlowViewMode *>();
    auto *method = driver.window.findChild<QComboBox *>(QStringLiteral("flowMethod"));
    // The method combo's items carry the method's enum value as their data.
    method->setCurrentIndex(method->findData(int(FlowmapMethod::Linear)));
    driver.action("actionShowFlowView")->trigger();
    // The flow view computes its maps off the event loop; its map is read only once they are idle.
    QTRY_VERIFY(mode->maps()->isIdle());
    QCOMPARE(mode->view()->flowmap().convertToFormat(QImage::Format_ARGB32),
             expected(driver, FlowmapMethod::Linear, options));
}

QTEST_MAIN(TestExportOptions)
#include "tst_exportoptions.moc"
