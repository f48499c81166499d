// One running Quenby per user. A second start asks the running one to come to the front (or to show
// its Options window) and ends, instead of opening a second window whose settings would overwrite
// the first one's at exit.
#pragma once

#include <QObject>
#include <QString>

#include <QByteArray>

#include <functional>
#include <map>
#include <optional>

class QSocketNotifier;
class QWidget;

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Start {
        Alone,       // no other instance: this one runs (and listens for later starts, if it could)
        AnotherRuns, // another instance runs (and has been asked to come to the front): end this one
    };

    // The guard lives in the user's private runtime folder (RuntimeFolder()).
    explicit SingleInstance(QObject *parent = nullptr);
    // The guard in `folder`, a folder of the user's alone.
    explicit SingleInstance(const QString &folder, QObject *parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // What a later start asks of the running one.
    enum class Request {
        Front,   // come to the front
        Options, // show the Options window
    };

    // Call once at start-up, before the main window loads. It may wait a few seconds for another
    // start that is just now setting itself up. When another runs, it is asked for `request`.
    Start Claim(Request request = Request::Front);

    // What a later start asking for the status ("quenby --status") is answered, on one line: the
    // running side sends it without waiting and hangs up, so it must fit the socket's buffer
    // (kMostStatusAnswer bytes at most; a longer one is not sent).
    void SetStatusAnswer(std::function<QByteArray()> answer) { statusAnswer_ = std::move(answer); }
    static constexpr int kMostStatusAnswer = 64 * 1024;

    // Asks the running Quenby for its status without claiming anything: nothing when none
    // answers on the socket (none runs), else what it sent (empty when it sent nothing, as an
    // earlier Quenby does). Waits at most a couple of seconds.
    std::optional<QByteArray> AskStatus() const;

    // True when this instance listens for later starts.
    bool Listening() const;
    // Empty, or a sentence for the user: why this run is not guarded against a second one, why a
    // later start cannot bring it to the front, or why the running one could not be asked to.
    QString Problem() const { return problem_; }

    // The socket's path in the folder, or, when that path is too long for a local socket, a name in
    // the abstract namespace of local sockets.
    QString ServerName() const { return serverName_; }
    bool AbstractName() const { return abstract_; }
    QString LockPath() const;

    // $XDG_RUNTIME_DIR (made by the session for the user alone), or empty when there is none.
    static QString RuntimeFolder();

signals:
    // A later start asked this instance to show its window.
    void BringToFront();
    // A later start asked this instance to show its Options window.
    void ShowOptions();

private:
    Start TakeOver();
    bool AskRunningInstance(Request request) const;
    void TakeStart(int connection);
    enum class Asked { Front, Options, Status };
    static Asked ReadRequest(const char *request, qint64 got);
    void Answer(int connection, Asked asked);
    void AnswerPending(int connection);
    bool Listen(QString &why);
    void AcceptStarts();
    void StopListening();
    void CannotGuard(const QString &why);

    QString folder_;
    QString serverName_;
    bool abstract_ = false;
    int lockFd_ = -1;
    int listenFd_ = -1;
    QSocketNotifier *listenNotifier_ = nullptr;
    // Starts that have not said yet what they ask (an earlier Quenby says nothing at all); each is
    // answered when it speaks, hangs up, or after a moment.
    struct PendingStart {
        QSocketNotifier *notifier = nullptr;
        QObject *limit = nullptr;
    };
    std::map<int, PendingStart> pending_;
    QString problem_;
    std::function<QByteArray()> statusAnswer_;
};

// Shows the window, also when it is hidden in the tray or minimized, and brings it to the front.
void BringWindowToFront(QWidget *window);
