// Saving at logout. When the desktop session ends the program (SIGTERM, SIGHUP, or the application
// quitting), the main window is closed as if the user had closed it, so its unload runs and the
// settings are saved; the unload runs once. The session manager's request to save, which comes
// before a logout the user may still cancel, saves the settings and leaves the program running.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QSocketNotifier;

class DesktopSessionEnd final : public QObject {
    Q_OBJECT

public:
    // Create it once the window has loaded; `saveSettings` is the unload's own save. Only one may
    // catch the signals at a time (they belong to the whole process); a second one watches only the
    // session manager and quitting.
    explicit DesktopSessionEnd(QWidget *window, std::function<void()> saveSettings = {}, QObject *parent = nullptr);
    ~DesktopSessionEnd() override;
    DesktopSessionEnd(const DesktopSessionEnd &) = delete;
    DesktopSessionEnd &operator=(const DesktopSessionEnd &) = delete;

    // True when SIGTERM and SIGHUP are being caught.
    bool CatchesSignals() const { return notifier_ != nullptr; }

    // Closes the window unless it has been closed already, then ends the event loop.
    void EndProgram();
    // The session manager's request to save: the settings are saved, and the program runs on.
    void CommitData();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void InstallSignalHandlers();
    void RemoveSignalHandlers();
    void SignalArrived();
    void CloseWindowOnce();

    QPointer<QWidget> window_;
    std::function<void()> saveSettings_;
    bool windowClosed_ = false;
    QSocketNotifier *notifier_ = nullptr;
    int pipe_[2] = {-1, -1};
};
