// A socket double: its State is whatever the test sets, it records what the program asks of it,
// and the test raises its events by hand. Given a call log, it writes each call the program makes
// into it ("socket RemoteHost=HOST", "socket Connect", "socket send LINE", "socket Close").
#pragma once

#include "platform/Winsock.h"
#include "support/CallLog.h"

#include <QByteArrayList>

class FakeWinsock final : public Winsock {
    Q_OBJECT

public:
    explicit FakeWinsock(CallLog *callLog = nullptr) : log(callLog) {}

    CallLog *log;
    qint16 state = Closed;
    QString remoteHost;
    QByteArrayList sent; // what went out: only while connected
    QByteArray waiting;  // what GetData hands over next
    int connects = 0;
    int closes = 0;
    int startTlsCalls = 0;

    qint16 State() const override { return state; }
    QString RemoteHost() const override { return remoteHost; }
    void SetRemoteHost(const QString &host) override
    {
        LogCall(log, QStringLiteral("socket RemoteHost=") + host);
        remoteHost = host;
    }
    void Connect() override
    {
        LogCall(log, QStringLiteral("socket Connect"));
        ++connects;
        state = ResolvingHost;
    }
    void SendData(const QByteArray &data) override
    {
        LogCall(log, QStringLiteral("socket send ") + QString::fromUtf8(data).trimmed());
        if (state == Connected || state == Open)
            sent << data;
    }
    QByteArray GetData() override { return std::exchange(waiting, {}); }
    void Close() override
    {
        LogCall(log, QStringLiteral("socket Close"));
        ++closes;
        state = Closed;
    }
    void StartTls() override { ++startTlsCalls; }

    // The events, as the real component would raise them.
    void RaiseConnect()
    {
        state = Connected;
        emit ConnectEvent();
    }
    void Arrive(const QByteArray &data)
    {
        waiting += data;
        emit DataArrival(qint32(waiting.size()));
    }
    void RaiseServerClose()
    {
        state = Closing;
        emit CloseEvent();
    }
    void RaiseError(qint16 number, const QString &description)
    {
        state = Failed;
        emit ErrorEvent(number, description);
    }
};
