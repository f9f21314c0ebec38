/*
 * Wraps QFileDialog for the editor's open, image and export dialogs. Every public function goes
 * through runDialog, which builds a Qt dialog, opens it at the start path, lets the caller adjust
 * it just before exec, and returns the chosen path together with the name filter in force when it
 * was accepted. The image dialog sets the name filters of the dialog's own file system model so
 * that its list follows patterns in either case. The export dialog keeps the file name's suffix in
 * step with the chosen type and reads the depth back from the accepted filter through
 * exportFileTypes.
 */
#include "app/ImageFileDialog.h"

#include <QFileInfo>
#include <QFileSystemModel>

#include <algorithm>
#include <functional>

namespace tarn {

namespace {

// What runDialog hands back; an empty path means the dialog was cancelled or accepted with nothing
// selected.
struct DialogAnswer
{
    QString path;
    QString filter; // the name filter chosen when the dialog was accepted
};

DialogAnswer runDialog(QWidget *parent, const QString &caption, const QString &filter,
                       QFileDialog::AcceptMode mode, const QString &startPath, const QString &defaultSuffix,
                       const std::function<void(QFileDialog &)> &adjust)
{
    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(mode);
    // An open dialog asks for a file that exists; a save dialog takes any name, and the dialog
    // itself asks before one is replaced.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The Qt dialog rather than the platform's: askImageFileName finds the dialog's
    // QFileSystemModel among its children, and a native dialog has no such child.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(filter);
    if (mode == QFileDialog::AcceptSave)
        dialog.setDefaultSuffix(defaultSuffix);
    // A folder opens as itself; a file opens its folder and suggests its name, except that an open
    // dialog suggests only a file that exists. Example: "/maps/new.png", not yet written, opens
    // /maps, and only a save dialog suggests "new.png".
    const QFileInfo start(startPath);
    if (!startPath.isEmpty() && start.isDir()) {
        dialog.setDirectory(startPath);
    } else if (!startPath.isEmpty()) {
        dialog.setDirectory(start.absolutePath());
        if (mode == QFileDialog::AcceptSave || start.exists())
            dialog.selectFile(start.fileName());
    }
    // The caller's changes come after the defaults above, so they can select another filter or
    // replace what was set.
    if (adjust)
        adjust(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog.selectedFiles().constFirst();
    // A save answer gets the default suffix as it stands on acceptance, which the export dialog
    // changes whenever a filter is chosen; withDefaultSuffix leaves alone a name that already has
    // a suffix.
    return {mode == QFileDialog::AcceptSave ? withDefaultSuffix(chosen, dialog.defaultSuffix()) : chosen,
            dialog.selectedNameFilter()};
}

// Each pattern in lower and in upper case: {"*.png"} gives {"*.png", "*.PNG"}.
QStringList inEitherCase(const QStringList &patterns)
{
    QStringList both;
    for (const QString &pattern : patterns)
        both << pattern.toLower() << pattern.toUpper();
    return both;
}

} // namespace

QString askFileName(QWidget *parent, const QString &caption, const QString &filter,
                    QFileDialog::AcceptMode mode, const QString &startPath, const QString &defaultSuffix)
{
    return runDialog(parent, caption, filter, mode, startPath, defaultSuffix, {}).path;
}

QString askImageFileName(QWidget *parent, const QString &caption, const QString &startPath)
{
    const QStringList everyPattern{QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                   QStringLiteral("*.tga"), QStringLiteral("*.tif"), QStringLiteral("*.tiff"),
                                   QStringLiteral("*.exr"), QStringLiteral("*.psd"), QStringLiteral("*.dds")};
    const QString all = QStringLiteral("All supported images (%1)").arg(everyPattern.join(QLatin1Char(' ')));
    // The offer lambda compares the chosen filter with this exact text, so it must stay identical
    // to its entry in filters.
    const QString images = QStringLiteral("Images (*.png; *.jpg)");
    const QStringList filters = {all,
                                 images,
                                 QStringLiteral("TGA (*.tga)"),
                                 QStringLiteral("TIFF (*.tif *.tiff)"),
                                 QStringLiteral("OpenEXR (*.exr)"),
                                 QStringLiteral("Photoshop (*.psd)"),
                                 QStringLiteral("DDS (*.dds)")};
    return runDialog(
               parent, caption, filters.join(QLatin1String(";;")), QFileDialog::AcceptOpen, startPath,
               QString(),
               [&](QFileDialog &dialog) {
                   // The model behind the dialog's file list; its name filters decide which files
                   // the list shows.
                   auto *model = dialog.findChild<QFileSystemModel *>();
                   // Captures copies of the strings, so the connection made below holds its own.
                   // Only the images and the all filters get patterns of their own here.
                   const auto offer = [model, all, images, everyPattern](const QString &filter) {
                       if (filter == images)
                           model->setNameFilters(inEitherCase(
                               {QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}));
                       else if (filter == all)
                           model->setNameFilters(inEitherCase(everyPattern));
                   };
                   // The first filter is in force before any filterSelected signal, so its
                   // patterns are set at once.
                   offer(all);
                   // The model is the context object, so the connection ends with the model.
                   QObject::connect(&dialog, &QFileDialog::filterSelected, model, offer);
               })
        .path;
}

// Built once, on the first call; the order is the order of the export dialog's filters. Pairs of
// types share suffixes and differ only in depth, so a suffix alone never picks a depth.
const QVector<ExportFileType> &exportFileTypes()
{
    static const QStringList png{QStringLiteral("png")};
    static const QStringList tiff{QStringLiteral("tif"), QStringLiteral("tiff")};
    static const QStringList exr{QStringLiteral("exr")};
    static const QVector<ExportFileType> types{
        {QStringLiteral("PNG 8-bit (*.png)"), png, FlowmapDepth::Bits8},
        {QStringLiteral("PNG 16-bit (*.png)"), png, FlowmapDepth::Bits16},
        {QStringLiteral("JPEG 8-bit (*.jpg *.jpeg)"),
         {QStringLiteral("jpg"), QStringLiteral("jpeg")},
         FlowmapDepth::Bits8},
        {QStringLiteral("TGA 8-bit (*.tga)"), {QStringLiteral("tga")}, FlowmapDepth::Bits8},
        {QStringLiteral("TIFF 8-bit (*.tif *.tiff)"), tiff, FlowmapDepth::Bits8},
        {QStringLiteral("TIFF 16-bit (*.tif *.tiff)"), tiff, FlowmapDepth::Bits16},
        {QStringLiteral("OpenEXR half (*.exr)"), exr, FlowmapDepth::Half},
        {QStringLiteral("OpenEXR float (*.exr)"), exr, FlowmapDepth::Float},
    };
    return types;
}

namespace {

bool hasSuffixOf(const QString &name, const ExportFileType &type)
{
    // Only the last suffix counts, in lower case: "map.TIFF" matches both TIFF types, and
    // "map.tar.gz" is checked as "gz".
    return type.suffixes.contains(QFileInfo(name).suffix().toLower());
}

// The name with the type's suffix in place of any other; a name without a suffix stays without one.
QString withSuffixOf(const QString &name, const ExportFileType &type)
{
    const QFileInfo file(name);
    if (file.suffix().isEmpty() || hasSuffixOf(name, type))
        return name;
    // Only the part after the last dot is replaced: "flow.jpg" for a PNG type keeps "flow." and
    // becomes "flow.png".
    return name.left(name.size() - file.suffix().size()) + type.suffixes.constFirst();
}

} // namespace

ExportFileChoice askExportFile(QWidget *parent, const QString &caption, const QString &startPath,
                               FlowmapDepth depth)
{
    const QVector<ExportFileType> &types = exportFileTypes();
    const auto atDepth = [depth](const ExportFileType &type) { return type.depth == depth; };
    // The first type is the one at the requested depth with startPath's suffix ("out.tif" at
    // Bits16 picks TIFF 16-bit); failing that, the first at that depth (PNG 16-bit for Bits16);
    // failing that, the first of all.
    auto first = std::find_if(types.begin(), types.end(), [&](const ExportFileType &type) {
        return atDepth(type) && hasSuffixOf(startPath, type);
    });
    if (first == types.end())
        first = std::find_if(types.begin(), types.end(), atDepth);
    if (first == types.end())
        first = types.begin();
    QStringList filters;
    for (const ExportFileType &type : types)
        filters << type.filter;
    // A folder opens as it is; a file's name gets the first type's suffix, so the suggested name
    // agrees with the filter selected.
    const QString start = QFileInfo(startPath).isDir() ? startPath : withSuffixOf(startPath, *first);
    const DialogAnswer answer = runDialog(
        parent, caption, filters.join(QLatin1String(";;")), QFileDialog::AcceptSave, start,
        first->suffixes.constFirst(), [&](QFileDialog &dialog) {
            dialog.selectNameFilter(first->filter);
            QObject::connect(
                &dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &types](const QString &f) {
                    const auto type =
                        std::find_if(types.begin(), types.end(),
                                     [&f](const ExportFileType &each) { return each.filter == f; });
                    if (type == types.end())
                        return;
                    // A new filter changes both the suffix a bare name will get and the suffix of
                    // the name already chosen: picking "OpenEXR half" while "flow.png" is selected
                    // shows "flow.exr".
                    dialog.setDefaultSuffix(type->suffixes.constFirst());
                    const QStringList names = dialog.selectedFiles();
                    // A folder selected while browsing keeps its name.
                    if (!names.isEmpty() && !QFileInfo(names.constFirst()).isDir())
                        dialog.selectFile(withSuffixOf(QFileInfo(names.constFirst()).fileName(), *type));
                });
        });
    if (answer.path.isEmpty())
        return {QString(), depth};
    const auto chosen = std::find_if(types.begin(), types.end(), [&answer](const ExportFileType &type) {
        return type.filter == answer.filter;
    });
    // The accepted filter gives its depth only when the name carries one of its suffixes: "a.exr"
    // under "OpenEXR float" gives Float, while "a.png" under it keeps the given depth. A bare name
    // has already had the filter's suffix added by runDialog, so it takes the filter's depth.
    return {answer.path, chosen != types.end() && hasSuffixOf(answer.path, *chosen) ? chosen->depth : depth};
}

QString withDefaultSuffix(const QString &path, const QString &suffix)
{
    // An empty path stays empty, so a cancelled answer is never turned into ".suffix"; a name with
    // any suffix of its own, even "map.v2", is returned unchanged.
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}

} // namespace tarn
