// Saving at logout: when the desktop session ends the program (SIGTERM, SIGHUP, the session
// manager's request to save, or the application quitting), the main window is closed as if the
// user had closed it, so its unload runs and the settings are saved. The unload runs once.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QSocketNotifier;

class SessionEnd final : public QObject {
    Q_OBJECT

public:
    // Create it once the window has loaded. Only one may exist at a time: the signal handlers
    // belong to the whole process; a second one watches only the session manager and quitting.
    explicit SessionEnd(QWidget *window, QObject *parent = nullptr);
    ~SessionEnd() override;
    SessionEnd(const SessionEnd &) = delete;
    SessionEnd &operator=(const SessionEnd &) = delete;

    // True when SIGTERM and SIGHUP are being caught.
    bool CatchesSignals() const { return notifier_ != nullptr; }

    // Closes the window unless it has been closed already, then ends the event loop.
    void EndProgram();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void InstallSignalHandlers();
    void RemoveSignalHandlers();
    void SignalArrived();
    void CloseWindowOnce();

    QPointer<QWidget> window_;
    bool windowClosed_ = false;
    QSocketNotifier *notifier_ = nullptr;
    int pipe_[2] = {-1, -1};
};
