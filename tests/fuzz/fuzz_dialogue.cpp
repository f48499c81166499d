// libFuzzer target: one check driven through the socket double by the fuzzer's bytes, read as a
// string of events as the real socket component, the timers and the user could raise them:
//   S  StartCheck          B  the check button       X  the cancel button
//   C  the connect event   P  the socket goes from the name lookup to connecting
//   A n bytes...  an arrival of the n bytes that follow
//   L b n         an arrival of n KiB of the byte b (long lines, floods)
//   Z  the server's close  E  an error (a refused connection, a reset)
//   T  a tick of Timer2    R  the reply limit runs out    Q  the quit limit runs out
//   O  the user closes the open box (while one is open, the events that follow are raised inside
//      it, as a real box's event loop delivers them; the user's own requests cannot come then)
// Any other byte is skipped. After every event the check must hold together: memory bounded by
// the framing, at most one box open, nothing sent but the four commands, no timer left running
// for a closed socket, counts never negative.
#include "fuzz/FuzzCheck.h"
#include "session/CheckSession.h"
#include "common/ReplyFramer.h"
#include "support/FakeWinsock.h"
#include "support/FixedClock.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

class Driver {
public:
    Driver(const uint8_t *data, size_t size) : at_(data), end_(data + size)
    {
        QObject::connect(&check_, &CheckSession::ShowBox, [this] { InBox(); });
        QObject::connect(&check_, &CheckSession::ShowReply, [](const QString &text) {
            FUZZ_CHECK(text.size() <= ReplyFramer::kLimit + 200); // a reply, or a line of our own
        });
    }

    void Run()
    {
        while (at_ < end_) {
            Step(false);
            Holds();
        }
    }

private:
    bool More() const { return at_ < end_; }
    uint8_t Next() { return More() ? *at_++ : 0; }

    // One event; inside a box only what the event loop can deliver there. Returns false when the
    // event closes the box.
    bool Step(bool inBox)
    {
        const CheckAccount account{QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw")};
        const qint16 state = socket_.state;
        switch (Next()) {
        case 'S':
            if (!inBox)
                check_.StartCheck(account);
            break;
        case 'B':
            if (!inBox)
                check_.Butn_Check_Click(account);
            break;
        case 'X':
            if (!inBox)
                check_.Butn_Cancel_Click();
            break;
        case 'C':
            if (state == Winsock::ResolvingHost || state == Winsock::HostResolved || state == Winsock::Connecting ||
                state == Winsock::ConnectionPending)
                socket_.RaiseConnect();
            break;
        case 'P':
            if (state == Winsock::ResolvingHost)
                socket_.state = Winsock::Connecting;
            break;
        case 'A': {
            const size_t n = qMin<size_t>(Next(), size_t(end_ - at_));
            const QByteArray bytes(reinterpret_cast<const char *>(at_), qsizetype(n));
            at_ += n;
            Arrive(bytes);
            break;
        }
        case 'L': {
            const char byte = char(Next());
            Arrive(QByteArray(qsizetype(Next()) * 1024, byte));
            break;
        }
        case 'Z':
            if (state == Winsock::Connected)
                socket_.RaiseServerClose();
            break;
        case 'E':
            if (state != Winsock::Closed && state != Winsock::Failed && state != Winsock::Closing)
                socket_.RaiseError(5, QStringLiteral("broke off"));
            break;
        case 'T':
            if (check_.Timer2().isActive())
                check_.Timer2_Timer();
            break;
        case 'R':
            if (check_.ReplyTimer().isActive())
                check_.ReplyTimer_Timer();
            break;
        case 'Q':
            if (check_.QuitTimer().isActive())
                check_.QuitTimer_Timer();
            break;
        case 'O':
            return !inBox;
        default:
            break;
        }
        return true;
    }

    void Arrive(const QByteArray &bytes)
    {
        if (socket_.state != Winsock::Connected || bytes.isEmpty())
            return;
        socket_.Arrive(bytes);
        FUZZ_CHECK(socket_.waiting.isEmpty()); // every arrival is taken from the socket
    }

    // A box is open: the events that follow come inside it, until the user closes it.
    void InBox()
    {
        FUZZ_CHECK(boxesOpen_ == 0);
        ++boxesOpen_;
        while (More() && Step(true))
            FUZZ_CHECK(check_.Replies().Pending() <= ReplyFramer::kLimit);
        --boxesOpen_;
    }

    void Holds()
    {
        FUZZ_CHECK(boxesOpen_ == 0);
        FUZZ_CHECK(check_.Replies().Pending() <= ReplyFramer::kLimit);
        FUZZ_CHECK(check_.MsgCount() >= 0 && check_.LastCount() >= 0);
        for (const QByteArray &line : std::as_const(socket_.sent))
            FUZZ_CHECK(line == "USER bob\r\n" || line == "pass pw\r\n" || line == "stat\r\n" || line == "quit\r\n");
        if (socket_.state == Winsock::Closed) {
            FUZZ_CHECK(check_.SessionState() == CheckState::Disconnect);
            FUZZ_CHECK(!check_.Timer2().isActive() && !check_.ReplyTimer().isActive() &&
                       !check_.QuitTimer().isActive());
            FUZZ_CHECK(check_.Replies().Pending() == 0);
        }
        if (check_.Timer2().isActive())
            FUZZ_CHECK(check_.SessionState() == CheckState::WaitConnect);
    }

    const uint8_t *at_;
    const uint8_t *end_;
    FakeWinsock socket_;
    FixedClock clock_;
    CheckSession check_{socket_, clock_};
    int boxesOpen_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The check's timers need an application; they never run here, the input raises them.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Driver(data, size).Run();
    return 0;
}
