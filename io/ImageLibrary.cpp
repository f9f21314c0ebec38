#include "io/ImageLibrary.h"

#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

namespace tarn {

namespace {

struct LoadedModule
{
    const ImageLibrary *library = nullptr;
    QString error; // why there is no library
};

// The module beside the running program, where the build puts it next to tarn and tarn-bake; else where the
// build put it, for the tests, benchmarks and fuzzers that run from folders of their own.
QString modulePath()
{
    const QString besideProgram = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() +
                                  QLatin1Char('/') + QStringLiteral(TARN_IMAGE_MODULE_NAME);
    return QFileInfo::exists(besideProgram) ? besideProgram : QStringLiteral(TARN_IMAGE_MODULE_PATH);
}

LoadedModule loadModule()
{
    // The module stays loaded to the end: its libraries keep global state that must outlive every image.
    QLibrary module(modulePath());
    module.setLoadHints(QLibrary::PreventUnloadHint);
    if (!module.load())
        return {nullptr, module.errorString()};
    const auto entry =
        reinterpret_cast<TarnImageLibraryEntry>(module.resolve(QT_STRINGIFY(TARN_IMAGE_LIBRARY_ENTRY)));
    if (!entry)
        return {nullptr, module.errorString()};
    return {entry(), {}};
}

} // namespace

QString briefReason(const QString &reason, const QString &whenSilent)
{
    constexpr qsizetype keptLines = 2;
    constexpr qsizetype keptCharacters = 300;
    QStringList lines;
    for (const QString &line : reason.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    }
    if (lines.isEmpty())
        return whenSilent;
    QString brief = lines.mid(0, keptLines).join(QLatin1Char('\n'));
    if (brief.size() > keptCharacters)
        brief = brief.left(keptCharacters) + QStringLiteral("...");
    if (lines.size() > keptLines)
        brief += QStringLiteral("\n(and %L1 more lines like these)").arg(lines.size() - keptLines);
    return brief;
}

Result<const ImageLibrary *> imageLibrary(const QString &need)
{
    static const LoadedModule loaded = loadModule();
    if (!loaded.library)
        return Failure{{}, QStringLiteral("%1 needs Tarn's OpenImageIO module, which could not be loaded: %2")
                               .arg(need, loaded.error)};
    return loaded.library;
}

} // namespace tarn
