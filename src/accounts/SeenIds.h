// The unique ids of the messages seen at the last check of each account, kept between checks and
// between runs, so that new mail is what was not there before rather than a larger count.
//
// The file, "seen-ids" beside the settings, is text: a first line that names it, then one block
// per account, a line "account SERVER USER" (both percent-encoded, so that neither holds a blank)
// followed by that account's ids, one a line. Only the ids of the messages that were still on the
// server at the last check are kept, so the file grows with the mailboxes and not with time.
// It is replaced whole (a new file written beside it and renamed over it), mode 0600.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// A unique id as POP3 gives them: 1 to 70 characters from "!" to "~".
bool IsUniqueId(QByteArrayView id);

struct SeenIdsEntry {
    QString server;
    QString userName;
    QByteArrayList ids;
    bool operator==(const SeenIdsEntry &) const = default;
};

// The file's text and back. The reading is strict line by line and lenient as a whole: a line that
// is not of the form (an id out of bounds, an account line with blanks too many) is dropped, and
// so are ids before the first account line; the rest reads.
QByteArray SeenIdsText(const QList<SeenIdsEntry> &entries);
QList<SeenIdsEntry> ReadSeenIdsText(QByteArrayView text);

class SeenIdsFile {
public:
    // A file larger than this is not read (as if damaged): no account has that many messages.
    static constexpr qint64 kLargestFile = 64 * 1024 * 1024;

    // writes: whether Keep may write the file (`quenby --check` only reads it).
    SeenIdsFile(const QString &path, bool writes);

    // The ids seen at the last check of the account, or nothing when it was never checked with the
    // choice on (or the file could not be read).
    std::optional<QSet<QByteArray>> Seen(const QString &server, const QString &userName);
    // The ids the server holds now, kept in place of the account's old ones; the file is written at
    // once when they differ. False with the reason when it could not be written.
    bool Keep(const QString &server, const QString &userName, const QByteArrayList &ids, QString *why = nullptr);

    QString Path() const { return path_; }
    // Why the file could not be read, or empty.
    QString ReadProblem();

private:
    void Load();

    QString path_;
    bool writes_;
    bool loaded_ = false;
    bool usable_ = true; // false when the file is there but could not be read: it is left alone
    QString readProblem_;
    QList<SeenIdsEntry> entries_;
};
