// Readings of the POP3 replies beyond the plain "+OK": the codes a server puts at the start of a
// refusal to say why it refused, the list of capabilities, and the list of unique ids. The
// server's text is untrusted: each reading is strict where it matters and bounded.
#pragma once

#include "accounts/SeenIds.h" // IsUniqueId

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QStringView>

#include <optional>

// Why the server refused, where the refusal says so in a code right after "-ERR ".
enum class RefusalCode {
    None,       // no code, or one that says nothing more than a plain refusal ([AUTH], unknown)
    InUse,      // [IN-USE]: another program has the mailbox open
    LoginDelay, // [LOGIN-DELAY]: the last login was too recent
    SysTemp,    // [SYS/TEMP]: a problem on the server that should pass
    SysPerm,    // [SYS/PERM]: a problem on the server that will not pass by itself
};

// The code a refusal begins with ("-ERR" itself in capitals, as every refusal is read). Codes are
// read without regard to case, and a code with more levels than we know ("[SYS/TEMP/QUOTA]")
// counts as the one it extends.
RefusalCode RefusalCodeOf(QStringView reply);

// What the capability list said that the check uses.
struct Capabilities {
    bool pipelining = false;
    std::optional<qint64> loginDelaySeconds; // LOGIN-DELAY n, at most kLongestLoginDelay
    bool operator==(const Capabilities &) const = default;
};
// A server that asks for more than a day between logins is taken to ask for a day: the user's own
// check still goes, and a scheduled one comes at least once a day.
inline constexpr qint64 kLongestLoginDelay = 24 * 60 * 60;

// The capability lines between "+OK" and the ".", each without its line end.
Capabilities ReadCapabilities(const QByteArrayList &lines);

// One line of the unique-id list ("3 QhdPYR:00WBw1Ph7x7" with or without its line end): the id,
// or nothing when the line is not of that form.
std::optional<QByteArray> UniqueIdOfLine(QByteArrayView line);

// A line without its CR LF (or LF).
QByteArrayView WithoutLineEnd(QByteArrayView line);
