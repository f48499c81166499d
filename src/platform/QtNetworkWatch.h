// The network watch on Qt: reachability from QNetworkInformation's NetworkManager backend, the
// wake from suspend from logind's PrepareForSleep signal on the system bus.
#pragma once

#include "platform/NetworkWatch.h"

#include <QNetworkInformation>
#include <QString>

class QtNetworkWatch final : public NetworkWatch {
    Q_OBJECT

public:
    explicit QtNetworkWatch(QObject *parent = nullptr);

    bool Known() const override { return known_; }
    bool Online() const override { return online_; }
    bool ResumeKnown() const override { return resumeKnown_; }

    // The reachability backend in use, empty when there is none (for the log and the tests).
    QString BackendName() const { return backend_; }

private slots:
    void OnPrepareForSleep(bool sleeping);

private:
    void OnReachability(QNetworkInformation::Reachability reachability);

    QString backend_;
    bool known_ = false;
    bool online_ = true;
    bool definite_ = false; // the backend has said connected or disconnected at least once
    bool resumeKnown_ = false;
};
