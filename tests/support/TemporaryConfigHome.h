// A configuration folder of the test's own in the place of the user's: from the moment it is made,
// XDG_CONFIG_HOME names a new, empty temporary folder, so that the user's settings, key file and
// trusted certificates are never read or touched. Made once for the whole program, or renewed for
// each test function (in init); the folder goes with the object.
#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <memory>

class TemporaryConfigHome {
public:
    TemporaryConfigHome() { Renew(); }
    TemporaryConfigHome(const TemporaryConfigHome &) = delete;
    TemporaryConfigHome &operator=(const TemporaryConfigHome &) = delete;

    // A new, empty folder in the place of the one before; false when none could be made.
    bool Renew()
    {
        auto next = std::make_unique<QTemporaryDir>();
        if (next->isValid())
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(next->path()));
        dir_ = std::move(next);
        return dir_->isValid();
    }
    bool IsValid() const { return dir_->isValid(); }
    QString Path() const { return dir_->path(); }
    QString FilePath(const QString &name) const { return dir_->filePath(name); }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};
