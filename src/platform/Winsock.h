// The socket component one check talks through: the members and events the check relies on.
//
// Promises every implementation keeps:
// - No event is raised inside a call: Connect, SendData, GetData, Close and StartTls return
//   before any event they cause is delivered, through the event loop, on the UI thread.
// - A Close by the program raises no close event, and no event of the closed connection
//   arrives after it.
// - After the server's close (CloseEvent) or an error (ErrorEvent), State stays non-zero until
//   the program calls Close.
// - A server that closes or resets the connection during a TLS handshake, before the connect
//   event or TlsStarted, raises CloseEvent, as it would have a moment later: TLS refused nothing.
//   A failure of TLS itself (a certificate refused, the server's alert, a damaged record) raises
//   ErrorEvent.
// - GetData takes all received data not taken yet; it may be part of a reply or several.
//   DataArrival is raised only while data waits to be taken: one event may stand for several
//   arrivals, and an arrival that an earlier GetData already took raises none.
// - SendData on a socket that is not connected (still connecting, closed, failed) does nothing.
// - What was sent before a Close still goes out; nothing of the closed connection comes back.
// - The connect event means the connection can carry the dialogue: for an encrypted connection,
//   the server's certificate has been verified. Until then State stays Connecting.
// - A "pop3+starttls://" or "imap+starttls://" connection is made in plain (its connect event as
//   for a plain one); the program asks the server for TLS and, once the server has agreed, calls
//   StartTls. Until then it carries nothing but "STLS" and "QUIT" (each with CR LF) for POP3, and
//   nothing but one tagged CAPABILITY, STARTTLS or LOGOUT for IMAP: sending anything else ends
//   the connection with an error instead. From StartTls on, State is Connecting again and nothing
//   the program sends leaves, until TlsStarted (the certificate verified as for "pop3s://") or
//   ErrorEvent. Nothing received in plain after the server's agreement ever reaches the program:
//   such bytes end the connection with an error.
#pragma once

#include "common/RemoteAddress.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class Winsock : public QObject {
    Q_OBJECT

public:
    // Connection states, as the 16-bit codes State() gives.
    enum StateCode : qint16 {
        Closed = 0,
        Open = 1,
        Listening = 2,
        ConnectionPending = 3,
        ResolvingHost = 4,
        HostResolved = 5,
        Connecting = 6,
        Connected = 7,
        Closing = 8,
        Failed = 9,
    };

    using QObject::QObject;

    virtual qint16 State() const = 0;
    virtual QString RemoteHost() const = 0;
    virtual void SetRemoteHost(const QString &host) = 0;
    // Starts connecting to RemoteHost and returns at once; the outcome comes as
    // ConnectEvent or ErrorEvent.
    virtual void Connect() = 0;
    virtual void SendData(const QByteArray &data) = 0;
    virtual QByteArray GetData() = 0;
    virtual void Close() = 0;
    // Starts TLS on an open "pop3+starttls://" or "imap+starttls://" connection, after the
    // server's positive reply to STLS or STARTTLS has been taken with GetData. Returns at once;
    // the outcome comes as TlsStarted or ErrorEvent. Does nothing on any other connection, before
    // the connect event, or a second time.
    virtual void StartTls() = 0;

    // Whether RemoteHost asks for a plain connection secured through STLS or STARTTLS
    // ("pop3+starttls://", "imap+starttls://").
    bool WantsStartTls() const { return RemoteAddress::Parse(RemoteHost()).startTls; }

signals:
    void ConnectEvent();
    void DataArrival(qint32 bytesTotal);
    void CloseEvent();
    void ErrorEvent(qint16 number, const QString &description);
    void SendComplete();
    // TLS is up on the connection StartTls was called for: the dialogue goes on encrypted.
    void TlsStarted();
};
