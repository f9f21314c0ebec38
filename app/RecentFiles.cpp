#include "app/RecentFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

namespace {

const QString settingsKey = QStringLiteral("recentFiles");

} // namespace

RecentFiles::RecentFiles(QMenu *recentMenu, QObject *parent)
    : QObject(parent), menu(recentMenu), paths(QSettings().value(settingsKey).toStringList())
{
    paths = paths.mid(0, kept);
    rebuildMenu();
}

void RecentFiles::add(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    paths.removeAll(absolute);
    paths.prepend(absolute);
    paths = paths.mid(0, kept);
    store();
}

void RecentFiles::forget(const QString &path)
{
    paths.removeAll(path);
    store();
}

void RecentFiles::clear()
{
    paths.clear();
    store();
}

void RecentFiles::store()
{
    QSettings().setValue(settingsKey, paths);
    rebuildMenu();
}

void RecentFiles::rebuildMenu()
{
    menu->clear();
    for (int i = 0; i < paths.size(); ++i) {
        const QString path = paths.at(i);
        // The number is the mnemonic, so an "&" in a name must show as itself; the folder tells apart two
        // files of one name.
        const QFileInfo file(path);
        const QString shown = QStringLiteral("%1  (%2)")
                                  .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()))
                                  .replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction *open = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
        connect(open, &QAction::triggered, this, [this, path] {
            emit openRequested(path);
            // Opening has said the file is gone; the entry would only say it again.
            if (!QFileInfo::exists(path))
                forget(path);
        });
    }
    if (!paths.isEmpty())
        menu->addSeparator();
    QAction *clearMenu = menu->addAction(QStringLiteral("&Clear Menu"), this, &RecentFiles::clear);
    clearMenu->setEnabled(!paths.isEmpty());
}
