#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tarntest {

// A fresh, empty folder for every test function: call reset() from the test's init().
class TemporaryFolder
{
public:
    bool reset()
    {
        dir = std::make_unique<QTemporaryDir>();
        return dir->isValid();
    }
    QString path() const { return dir->path(); }
    QString filePath(const QString &name) const { return dir->filePath(name); }

private:
    std::unique_ptr<QTemporaryDir> dir;
};

} // namespace tarntest
