// Reading a file that the user, another program or an attacker may have put in place: the
// settings file, the cipher key file, the trusted certificates, the sound file. Whatever stands at
// the path, the read never blocks (a named pipe), never runs without end (a device such as
// /dev/zero) and never takes more memory than its bound (a file of gigabytes).
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

struct OutsideFile {
    bool found = false; // false: nothing stands at the path (no such file, or no such folder above it)
    QByteArray bytes;   // the whole file, when it was read
    // Empty when the file was read (or was not found); else why it was not, as a clause to follow
    // the file's name and a colon: "it is a named pipe, not a regular file", "it is larger than
    // 1 MB", or the system's own words ("Permission denied", "Too many levels of symbolic links").
    QString why;
    bool tooLarge = false; // refused for its size alone
    uid_t owner = 0; // the owner, the mode bits and the size of the regular file that was opened
    mode_t mode = 0;
    qint64 size = 0;

    bool read() const { return found && why.isEmpty(); }
};

// Opens the file at `path` without blocking (a symbolic link is followed to the file it leads to),
// takes it only when it is a regular file no larger than `limit` bytes, and reads it whole. Only
// the file that was opened is looked at, so a file swapped in between cannot slip through; one
// that grows while it is read is cut off at the bound and refused.
OutsideFile ReadOutsideFile(const QString &path, qint64 limit);

// The same checks without the read: whether a regular file that can be opened for reading stands
// at `path` (for a file that another part reads, the media player's sound). Empty when it does,
// else why not, as above; `found` says whether anything stands there at all.
OutsideFile LookAtOutsideFile(const QString &path);

// A bound as a figure for the messages: "64 MB", "1 MB", "1024 bytes".
QString SizeText(qint64 bytes);
