// A configuration folder of the test's own in the place of the user's: from the moment it is made,
// XDG_CONFIG_HOME names a new, empty temporary folder, so that the user's settings, key file and
// trusted certificates are never read or touched. Made for each test function (in init) or once
// for the whole program; the folder goes with the object.
#pragma once

#include <QFile>
#include <QTemporaryDir>

class TemporaryConfigHome {
public:
    TemporaryConfigHome()
    {
        if (dir_.isValid())
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
    }
    TemporaryConfigHome(const TemporaryConfigHome &) = delete;
    TemporaryConfigHome &operator=(const TemporaryConfigHome &) = delete;

    bool IsValid() const { return dir_.isValid(); }
    QString Path() const { return dir_.path(); }
    QString FilePath(const QString &name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};
