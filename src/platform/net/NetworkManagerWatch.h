// The network watch on Qt D-Bus: reachability from NetworkManager's State on the system bus, the
// wake from suspend from logind's PrepareForSleep signal.
#pragma once

#include "platform/NetworkWatch.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

class NetworkManagerWatch final : public NetworkWatch {
    Q_OBJECT

public:
    explicit NetworkManagerWatch(QObject *parent = nullptr);

    bool Known() const override { return known_; }
    bool Online() const override { return online_; }
    bool ResumeKnown() const override { return resumeKnown_; }

    // Where reachability comes from, empty when from nowhere (for the log and the tests).
    QString BackendName() const { return backend_; }

private slots:
    void OnPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void OnPrepareForSleep(bool sleeping);

private:
    // Takes NetworkManager's state in; true when Online() has changed with it.
    bool TakeState(uint state);

    QString backend_;
    bool known_ = false;
    bool online_ = true;
    bool definite_ = false; // NetworkManager has said connected or disconnected at least once
    bool resumeKnown_ = false;
};
