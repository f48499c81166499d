// The unique ids of the messages seen at the last check of each account, kept between checks and
// between runs, so that new mail is what was not there before rather than a larger count.
//
// The file, "seen-ids" beside the settings, is text: a first line that names it, then one block
// per account, a line "account SERVER USER" (both percent-encoded, so that neither holds a blank)
// followed by that account's ids, one a line. Only the ids of the messages that were still on the
// server at the last check are kept, so the file grows with the mailboxes and not with time.
// It is replaced whole (a new file written beside it and renamed over it), mode 0600.
//
// An IMAP account's block holds one line "imap UIDVALIDITY UIDNEXT MESSAGES" instead of ids: its
// server numbers the messages of a mailbox in the order they arrive and never gives a number
// twice while UIDVALIDITY stays, so "every UID below UIDNEXT" names exactly the messages there
// at the last check, whatever was deleted since. The line holds blanks, which no POP3 id does:
// a reading that knows only ids drops it, and a block without it is an IMAP account never seen.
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

// What an IMAP mailbox's STATUS said at the last check: the UIDs seen are those below uidNext.
struct ImapMailboxMark {
    quint32 uidValidity = 0;
    quint32 uidNext = 0;
    qint32 messages = 0;
    bool operator==(const ImapMailboxMark &) const = default;
};

struct SeenIdsEntry {
    QString server;
    QString userName;
    QByteArrayList ids;
    std::optional<ImapMailboxMark> imap;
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
    // The same for an IMAP account: its mailbox's mark at the last check, and the mark kept.
    std::optional<ImapMailboxMark> ImapMark(const QString &server, const QString &userName);
    bool KeepImapMark(const QString &server, const QString &userName, const ImapMailboxMark &mark,
                      QString *why = nullptr);

    QString Path() const { return path_; }
    // Why the file could not be read, or empty.
    QString ReadProblem();

private:
    void Load();
    SeenIdsEntry *Find(const QString &server, const QString &userName);
    // Writes the file after an entry changed; false with the reason where it could not be.
    bool Write(QString *why);

    QString path_;
    bool writes_;
    bool loaded_ = false;
    bool usable_ = true; // false when the file is there but could not be read: it is left alone
    QString readProblem_;
    QList<SeenIdsEntry> entries_;
};
