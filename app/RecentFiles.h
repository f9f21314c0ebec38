#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QMenu;

// The files opened or saved last, newest first, kept between sessions, in a menu whose commands open them
// again as the File menu would (a file that has gone says so then, and leaves the menu); Clear Menu forgets
// them all.
class RecentFiles : public QObject
{
    Q_OBJECT

public:
    RecentFiles(QMenu *menu, QObject *parent);

    QStringList files() const { return paths; }
    void add(const QString &path);

    static constexpr int kept = 8;

signals:
    void openRequested(const QString &path);

private:
    void forget(const QString &path);
    void clear();
    void store();
    void rebuildMenu();

    QMenu *const menu;
    QStringList paths;
};
