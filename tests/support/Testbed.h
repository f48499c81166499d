// A private Dovecot POP3 and IMAP server on loopback for one test program, started from the shared testbed
// scripts on free ports and stopped again when the program ends.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class Testbed {
public:
    // Starts the server (plain POP3 and POP3S on 127.0.0.1 and ::1). Fails the test program
    // through QFAIL-like messages when it cannot; check Ok().
    explicit Testbed(const QStringList &extraEnv = {});
    // The same, with prepare run on the instance's folder before the server starts: a test may
    // put its own cert.pem and key.pem there (MakeCertificate), which the server then uses.
    Testbed(const QStringList &extraEnv, const std::function<bool(const QString &dir)> &prepare);
    ~Testbed();
    Testbed(const Testbed &) = delete;
    Testbed &operator=(const Testbed &) = delete;

    bool Ok() const { return ok_; }
    QString Error() const { return error_; }
    QString Dir() const { return dir_; }
    quint16 Pop3Port() const { return pop3Port_; }
    quint16 Pop3sPort() const { return pop3sPort_; }
    // Dovecot's IMAP beside its POP3, where dovecot-imapd is installed; 0 otherwise.
    quint16 ImapPort() const { return imapPort_; }
    quint16 ImapsPort() const { return imapsPort_; }
    QString CertPath() const { return dir_ + QStringLiteral("/cert.pem"); }
    QString LogText() const; // the server's log so far
    // How many times the log holds what; and waiting until it holds it at least times (false when
    // it does not within timeoutMs).
    int LogCount(const QString &what) const;
    bool WaitForLog(const QString &what, int times, int timeoutMs = 15000) const;

    bool AddUser(const QString &user, const QString &password);
    bool FillMailbox(const QString &user, int messages);
    bool AddMessages(const QString &user, int messages);
    // Removes the oldest message of the mailbox, as a client that read and deleted it would.
    bool DeleteOldestMessage(const QString &user) const;

    // Writes a self-signed cert.pem and key.pem into dir, issued for subjectAltName (for example
    // "DNS:localhost"), valid for a year from now, or when expired for one month of 2020.
    static bool MakeCertificate(const QString &dir, const QString &subjectAltName, bool expired = false);

    // Runs one of the testbed scripts with this instance's folder first; true on exit code 0.
    bool Run(const QString &script, const QStringList &args, QString *output = nullptr) const;

private:
    QString dir_;
    quint16 pop3Port_ = 0;
    quint16 pop3sPort_ = 0;
    quint16 imapPort_ = 0;
    quint16 imapsPort_ = 0;
    bool ok_ = false;
    QString error_;
};
