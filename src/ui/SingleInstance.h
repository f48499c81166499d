// One running Quenby per user. A second start asks the running one to come to the front and ends,
// instead of opening a second window whose settings would overwrite the first one's at exit.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Start {
        Alone,       // no other instance: this one runs (and listens for later starts, if it could)
        AnotherRuns, // another instance runs and has been asked to come to the front: end this one
    };

    // The default name is a socket in the user's private runtime folder.
    explicit SingleInstance(QObject *parent = nullptr);
    // `serverName` as QLocalServer takes it; an absolute path is used as the socket's path.
    explicit SingleInstance(const QString &serverName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Call once at start-up, before the main window loads.
    Start Claim();

    // True when this instance listens for later starts.
    bool Listening() const;
    QString ServerName() const { return serverName_; }

    // $XDG_RUNTIME_DIR/Quenby.instance (the folder is the user's alone).
    static QString DefaultServerName();

signals:
    // A later start asked this instance to show its window.
    void BringToFront();

private:
    bool AskRunningInstance() const;
    bool Listen();
    void AcceptStart();

    QString serverName_;
    QLocalServer *server_ = nullptr;
};

// Shows the window, also when it is hidden in the tray or minimized, and brings it to the front.
void BringWindowToFront(QWidget *window);
