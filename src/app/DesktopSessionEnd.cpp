// Saving at logout. A signal handler may do almost nothing safely, so it only writes a byte into
// a socket pair; the UI thread sees the byte through a socket notifier and closes the window there.
#include "app/DesktopSessionEnd.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <atomic>
#include <utility>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP};

// The write end of the socket pair, for the handler; -1 while no DesktopSessionEnd catches signals.
std::atomic<int> signalWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free atomic");

struct sigaction previousActions[std::size(kEndSignals)];

extern "C" void OnEndSignal(int)
{
    const int savedErrno = errno;
    const int fd = signalWriteEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const char byte = 1;
        // Non-blocking: when the pair is full, a byte is waiting already and this one is not needed.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

DesktopSessionEnd::DesktopSessionEnd(QWidget *window, std::function<void()> saveSettings, QObject *parent)
    : QObject(parent), window_(window), saveSettings_(std::move(saveSettings))
{
    window->installEventFilter(this);
    if (qGuiApp) {
        // The session manager asks the program to save before the logout, which the user may
        // still cancel: the program must not end here (it is told to quit later, if the logout
        // goes on).
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { CommitData(); });
    }
    // Quitting without the window being closed (the session manager's "die", a quit() anywhere)
    // still runs the unload.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &DesktopSessionEnd::CloseWindowOnce);
    if (signalWriteEnd.load() < 0)
        InstallSignalHandlers();
}

DesktopSessionEnd::~DesktopSessionEnd()
{
    RemoveSignalHandlers();
    if (window_)
        window_->removeEventFilter(this);
}

void DesktopSessionEnd::InstallSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pipe_) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    signalWriteEnd.store(pipe_[1]);
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DesktopSessionEnd::SignalArrived);

    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
        ::sigaction(kEndSignals[i], nullptr, &previousActions[i]);
        // A signal the program was started to ignore (nohup) stays ignored.
        if (previousActions[i].sa_handler != SIG_IGN)
            ::sigaction(kEndSignals[i], &action, nullptr);
    }
}

void DesktopSessionEnd::RemoveSignalHandlers()
{
    if (!notifier_)
        return;
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &previousActions[i], nullptr);
    signalWriteEnd.store(-1);
    delete notifier_;
    notifier_ = nullptr;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    pipe_[0] = pipe_[1] = -1;
}

void DesktopSessionEnd::SignalArrived()
{
    char bytes[64];
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    EndProgram();
}

void DesktopSessionEnd::EndProgram()
{
    CloseWindowOnce();
    QCoreApplication::quit();
}

void DesktopSessionEnd::CommitData()
{
    // After the unload everything is saved already.
    if (!windowClosed_ && window_ && saveSettings_)
        saveSettings_();
}

void DesktopSessionEnd::CloseWindowOnce()
{
    if (windowClosed_ || !window_)
        return;
    windowClosed_ = true;
    // Closing a hidden window still delivers its close event, so the unload runs for a window
    // that waits in the tray as well.
    window_->close();
}

bool DesktopSessionEnd::eventFilter(QObject *watched, QEvent *event)
{
    // The window's closing never is refused, so a close event means its unload has run (or runs
    // now); a later signal must not run it a second time.
    if (watched == window_ && event->type() == QEvent::Close)
        windowClosed_ = true;
    return QObject::eventFilter(watched, event);
}
