// What one IMAP reply says, read strictly from the bytes the framer hands over (one line with
// its literals, at most ReplyFramer::kLimit of it). Only what a check and push need is read:
// the tag and the status of a status reply, its response code, the capabilities, the count of
// a STATUS reply and of an EXISTS, the UIDs a mailbox is at, and the numbers a SEARCH found. Everything else of a reply is kept as its text and ignored.
// The reading never fails: what it cannot read is Kind::Unreadable, and nothing is taken from
// a reply that was cut at the bound but its first line's tag and status.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>

#include <optional>

struct ImapReply {
    enum class Kind {
        Unreadable,   // not an IMAP reply: no tag, "*" or "+" before a blank
        Tagged,       // "a1 OK ...": the end of the command a1
        Untagged,     // "* ...": a status (OK, NO, BAD, PREAUTH, BYE) or data
        Continuation, // "+ ...": the server waits for the rest of the command
    };
    enum class Status { None, Ok, No, Bad, Preauth, Bye };

    Kind kind = Kind::Unreadable;
    QByteArray tag;                 // Tagged only
    Status status = Status::None;   // Tagged, and Untagged status replies
    QByteArray code;                // the response code's word in capitals ("CAPABILITY", "UNAVAILABLE")
    QByteArray text;                // the human-readable text after the status and the code
    QByteArrayList capabilities;    // in capitals, from "* CAPABILITY ..." or a "[CAPABILITY ...]" code
    bool hasCapabilities = false;
    std::optional<qint32> exists;   // "* n EXISTS"
    bool isStatus = false;          // "* STATUS mailbox (...)"
    QByteArray mailbox;             // its mailbox name, unquoted
    std::optional<qint32> messages; // its MESSAGES count
    // Its UIDNEXT and UIDVALIDITY, or those of an "[UIDNEXT n]" or "[UIDVALIDITY n]" code.
    std::optional<quint32> uidNext;
    std::optional<quint32> uidValidity;
    bool isSearch = false;          // "* SEARCH n ..."
    bool foundRead = false;         // its numbers were read whole: found, in the order given
    QList<quint32> found;
    bool cut = false;               // the reply was longer than the bound

    bool Has(QByteArrayView capability) const;
};

// Reads one reply as the framer gave it, its line end included.
ImapReply ParseImapReply(QByteArrayView bytes, bool cut = false);

// A user name or password as one IMAP string: quoted where it can stand in quotes (printable
// ASCII, with " and \ escaped), else as a literal whose bytes follow its announcement. For a
// literal, announcement is "{n}" (or "{n+}" when nonSynchronising) and bytes the text itself.
struct ImapString {
    QByteArray quoted; // empty when a literal is needed
    QByteArray announcement;
    QByteArray bytes;
    bool IsLiteral() const { return quoted.isEmpty(); }
};
ImapString MakeImapString(const QByteArray &utf8, bool nonSynchronising);

// The login for the capabilities the server announced: LOGIN with quoted strings or literals (the
// literals sent at once with LITERAL+, else each after a continuation), or AUTHENTICATE PLAIN
// where LOGINDISABLED stands and AUTH=PLAIN is offered. first is the command without its tag;
// rest the pieces that go out one for each continuation. None where the server takes no
// password on this connection (LOGINDISABLED without AUTH=PLAIN).
struct ImapLogin {
    QByteArray first;
    QByteArrayList rest;
    bool possible = true;
    bool authenticate = false;
};
ImapLogin MakeImapLogin(const QByteArray &user, const QByteArray &password, const QByteArrayList &capabilities);
