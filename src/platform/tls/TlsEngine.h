// TLS for a connection whose bytes another object carries: a session takes what came from the
// server and gives back what must go to it, with the dialogue's own text in between. The socket
// component keeps its plain socket for the whole connection and puts a session on it when TLS
// starts, for "pop3s://" at once and for "pop3+starttls://" after the server's agreement.
//
// The engine lives in a module of its own (with the TLS library it links), loaded by the first
// encrypted connection: a program that only ever checks in plain never maps either.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Something wrong with the server's certificate, found while it was verified.
struct CertificateFault {
    enum Kind { Untrusted, WrongHost, OutOfDate, Other };
    Kind kind = Other;
    QString text;          // the TLS library's words for it
    QStringList issuedFor; // for WrongHost: the names and addresses the certificate is issued for
};

class TlsSession {
public:
    enum class Stage {
        Handshake,   // nothing of the dialogue may pass yet
        Established, // the certificate is verified for the host: the dialogue may go on
        Failed,      // see Faults and FailureText; nothing more goes either way
        Ended,       // the server ended the session (its close_notify)
    };
    virtual ~TlsSession() = default;

    // What came from the server. Afterwards Stage, TakeOutgoing and TakePlain tell what it made.
    virtual void Receive(const QByteArray &fromServer) = 0;
    // Encrypts the dialogue's text for the server; ignored outside Established.
    virtual void Send(const QByteArray &plain) = 0;
    // Ends the session politely (its close_notify goes into TakeOutgoing).
    virtual void End() = 0;
    // What must go to the server now, the first flight of the handshake included.
    virtual QByteArray TakeOutgoing() = 0;
    // The server's text decrypted so far and not taken yet.
    virtual QByteArray TakePlain() = 0;
    virtual Stage CurrentStage() const = 0;
    // Why the session failed: what the certificate check found (empty when the failure was
    // something else) and the TLS library's words for the failure.
    virtual QList<CertificateFault> Faults() const = 0;
    virtual QString FailureText() const = 0;
};

class TlsEngine {
public:
    virtual ~TlsEngine() = default;
    // A client session for host, a name or an address (the name is sent to the server and the
    // certificate must carry it), trusting the system's authorities and the certificates in
    // trustedPem (the user's file as read). *trustedCount says how many certificates trustedPem
    // held. What every session shares is made once and kept while trustedPem stays the same.
    virtual std::unique_ptr<TlsSession> StartClient(const QString &host, const QByteArray &trustedPem,
                                                    int *trustedCount) = 0;
};

// The engine of the TLS module, loaded at the first call and kept. nullptr, with *problem saying
// why, when the module or its TLS library cannot be loaded, or the module is of another version.
TlsEngine *SharedTlsEngine(QString *problem);

// The module of that file, loaded and kept loaded, and its engine. nullptr, with *problem saying
// why: the file cannot be loaded, it is no TLS module of Quenby's, or its version is not
// kTlsModuleVersion (the module is not used then, and unloaded again).
TlsEngine *LoadTlsModule(const QString &file, QString *problem);

// What the module exports, by the name QUENBY_TLS_MODULE_ENTRY, for the loader: its version
// first, a member that stays first and of this type in every version, then the function that
// gives its engine. The version goes up with every change of the classes above (a member, its
// place, what it takes or gives), so that a program and a module built from different sources
// never call into each other. The modules before the version was carried (version 1) exported
// the engine's function alone, by the name QuenbyTlsEngine.
inline constexpr unsigned kTlsModuleVersion = 2;
struct TlsModuleEntry {
    unsigned version;
    TlsEngine *(*engine)();
};
#define QUENBY_TLS_MODULE_ENTRY "QuenbyTlsModule"
