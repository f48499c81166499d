// The real socket component with a log around it: what the program sent, in order with other
// events the test adds to the same log, and how many bytes the program has taken.
#pragma once

#include "platform/QtWinsock.h"

#include <QStringList>

class LoggingWinsock final : public Winsock {
    Q_OBJECT

public:
    QtWinsock inner;
    QStringList log;
    qint64 taken = 0;

    LoggingWinsock()
    {
        connect(&inner, &Winsock::ConnectEvent, this, &Winsock::ConnectEvent);
        connect(&inner, &Winsock::DataArrival, this, &Winsock::DataArrival);
        connect(&inner, &Winsock::CloseEvent, this, &Winsock::CloseEvent);
        connect(&inner, &Winsock::ErrorEvent, this, &Winsock::ErrorEvent);
        connect(&inner, &Winsock::SendComplete, this, &Winsock::SendComplete);
        connect(&inner, &Winsock::TlsStarted, this, &Winsock::TlsStarted);
    }

    qint16 State() const override { return inner.State(); }
    QString RemoteHost() const override { return inner.RemoteHost(); }
    void SetRemoteHost(const QString &host) override { inner.SetRemoteHost(host); }
    void Connect() override { inner.Connect(); }
    void SendData(const QByteArray &data) override
    {
        log << QStringLiteral("send ") + QString::fromUtf8(data).trimmed();
        inner.SendData(data);
    }
    QByteArray GetData() override
    {
        QByteArray data = inner.GetData();
        taken += data.size();
        return data;
    }
    void Close() override { inner.Close(); }
    void StartTls() override
    {
        log << QStringLiteral("starttls");
        inner.StartTls();
    }
};
