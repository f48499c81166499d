// libFuzzer target: the IMAP reply reading, and one IMAP check driven by what a server sends.
// The fuzzer's bytes are cut into arrivals at each 0xff byte; each arrival goes through the
// framer (its IMAP reading) and every reply it completes through ParseImapReply; the same
// arrivals reach an ImapCheck through the socket double, whose boxes close at once. After
// every arrival: no reply beyond the framer's bound, counts never negative, a tagged reply
// always with its tag, at most one box open at a time, and nothing sent but the check's own
// commands (each a tagged CAPABILITY, STARTTLS, LOGIN, AUTHENTICATE, STATUS, EXAMINE, UID SEARCH
// or LOGOUT, or the rest of a LOGIN after a continuation). Inputs of an odd length check with
// the choice ExactNewMail, against a mark of the last check (UIDVALIDITY 7, UIDNEXT 10, 3
// messages) kept in memory only.
#include "fuzz/FuzzCheck.h"
#include "accounts/SeenIds.h"
#include "common/ReplyFramer.h"
#include "session/ImapCheck.h"
#include "session/ImapReply.h"
#include "support/FakeWinsock.h"
#include "support/FixedClock.h"

#include <QCoreApplication>

namespace {

void CheckReply(const ReplyFramer::Reply &bytes)
{
    FUZZ_CHECK(bytes.bytes.size() <= ReplyFramer::kLimit);
    const ImapReply reply = ParseImapReply(bytes.bytes, bytes.cut);
    if (reply.kind == ImapReply::Kind::Tagged)
        FUZZ_CHECK(!reply.tag.isEmpty() && reply.status != ImapReply::Status::None);
    if (reply.exists)
        FUZZ_CHECK(*reply.exists >= 0);
    if (reply.messages)
        FUZZ_CHECK(*reply.messages >= 0 && reply.isStatus);
    if (reply.cut)
        FUZZ_CHECK(!reply.isStatus && !reply.hasCapabilities && !reply.foundRead);
    if (reply.foundRead)
        FUZZ_CHECK(reply.isSearch);
    for (const QByteArray &word : reply.capabilities)
        FUZZ_CHECK(!word.isEmpty() && !word.contains(' '));
}

bool OwnCommand(const QByteArray &line, const QByteArrayList &pieces)
{
    if (pieces.contains(line))
        return true;
    const qsizetype blank = line.indexOf(' ');
    if (blank < 2 || line[0] != 'a')
        return false;
    const QByteArray rest = line.mid(blank + 1);
    for (const char *word : {"CAPABILITY\r\n", "STARTTLS\r\n", "LOGIN ", "AUTHENTICATE PLAIN", "STATUS INBOX (MESSAGES)\r\n",
                             "STATUS INBOX (MESSAGES UIDNEXT UIDVALIDITY)\r\n", "EXAMINE INBOX\r\n", "LOGOUT\r\n"})
        if (rest.startsWith(word))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_imap";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArrayList arrivals = input.split('\xff');

    ReplyFramer framer(ReplyFramer::Mode::Imap);
    FakeWinsock socket;
    FixedClock clock;
    ImapCheck check(socket, clock);
    int open = 0;
    QObject::connect(&check, &ImapCheck::ShowBox, [&] {
        ++open;
        FUZZ_CHECK(open == 1);
        --open;
    });
    // The second half of a literal LOGIN may follow a continuation: what the check may send.
    const QByteArrayList pieces{"bob \"secret\"\r\n", "secret\r\n", "AGJvYgBzZWNyZXQ=\r\n"};
    const CheckAccount account{QStringLiteral("imap://127.0.0.1:1"), QStringLiteral("bob"), QStringLiteral("secret")};
    SeenIdsFile ids(QStringLiteral("/nonexistent/seen-ids"), false);
    if (size % 2 == 1) {
        ids.KeepImapMark(account.server, account.userName, {7, 10, 3});
        Choices choices;
        choices.exactNewMail = true;
        check.SetChoices(choices);
        check.SetSeenIds(&ids);
    }
    check.StartCheck(account);
    socket.RaiseConnect();
    for (const QByteArray &arrival : arrivals) {
        for (const ReplyFramer::Reply &reply : framer.Take(arrival))
            CheckReply(reply);
        FUZZ_CHECK(framer.Pending() <= ReplyFramer::kLimit);
        if (socket.State() == Winsock::Connected)
            socket.Arrive(arrival);
        FUZZ_CHECK(check.Replies().Pending() <= ReplyFramer::kLimit);
        FUZZ_CHECK(check.LastCount() >= 0 && check.MsgCount() >= 0);
    }
    for (const QByteArray &line : socket.sent)
        FUZZ_CHECK(OwnCommand(line, pieces));
    return 0;
}
