// Writes down every event of one socket, in order: "connect", "tls", "data", "close", "error"
// (with its number and words kept). It takes the data as it comes, into received, unless told to
// leave it to the test; and it leaves the arrivals out of the log when the test follows only the
// connection's course.
#pragma once

#include "platform/Winsock.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

#include <functional>

class SocketEvents : public QObject {
public:
    static constexpr int kEventTimeoutMs = 15000; // only bounds a wait that would hang
    enum Option { TakeData = 1, LogArrivals = 2 };

    explicit SocketEvents(Winsock &socket, int options = TakeData | LogArrivals) : socket_(socket), options_(options)
    {
        connect(&socket, &Winsock::ConnectEvent, this, [this] { log << QStringLiteral("connect"); });
        connect(&socket, &Winsock::TlsStarted, this, [this] { log << QStringLiteral("tls"); });
        connect(&socket, &Winsock::DataArrival, this, [this] {
            if (options_ & LogArrivals)
                log << QStringLiteral("data");
            if (options_ & TakeData)
                received += socket_.GetData();
            if (onData)
                onData();
        });
        connect(&socket, &Winsock::CloseEvent, this, [this] { log << QStringLiteral("close"); });
        connect(&socket, &Winsock::ErrorEvent, this, [this](qint16 number, const QString &description) {
            log << QStringLiteral("error");
            errorNumber = number;
            errorText = description;
        });
    }
    // The next whole reply line; empty when none comes.
    QByteArray Reply()
    {
        if (!QTest::qWaitFor([this] { return received.contains("\r\n"); }, kEventTimeoutMs))
            return {};
        const qsizetype end = received.indexOf("\r\n") + 2;
        const QByteArray line = received.left(end);
        received.remove(0, end);
        return line;
    }
    bool WaitFor(const char *event, int times = 1)
    {
        return QTest::qWaitFor([&] { return log.count(QLatin1String(event)) >= times; }, kEventTimeoutMs);
    }

    QStringList log;
    QByteArray received;
    qint16 errorNumber = 0;
    QString errorText;
    std::function<void()> onData; // runs inside each arrival, after the data was taken

private:
    Winsock &socket_;
    int options_;
};

// One check of the testbed's own user (test, password test, an empty mailbox) through a connection
// made, its greeting read: USER, PASS, STAT and QUIT, each reply read, and the socket closed.
inline void CheckTestUser(Winsock &socket, SocketEvents &events)
{
    socket.SendData("USER test\r\n");
    QVERIFY(events.Reply().startsWith("+OK"));
    socket.SendData("PASS test\r\n");
    QVERIFY(events.Reply().startsWith("+OK"));
    socket.SendData("STAT\r\n");
    QVERIFY(events.Reply().startsWith("+OK 0 "));
    socket.SendData("QUIT\r\n");
    socket.Close();
}

// Delivers everything already queued, so that an event that should not come would have come.
inline void Drain()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
