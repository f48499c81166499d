// The TLS module: client sessions on OpenSSL, driven through memory buffers so that the socket
// component's plain socket carries every byte.
//
// One context serves every connection of the run. Making it (the library's tables, the lookup of
// the system's authorities, the user's certificates) costs about as much as a TLS connection
// over the local network; a context is made anew only when the user's trusted certificates have
// changed. Sessions are never resumed: each connection makes a full handshake and checks the
// server's certificate again.
//
// The system's authorities are looked up in the system's hashed certificate folder, one file
// when a chain asks for its issuer, rather than read as one bundle of every authority up front.
// Where that folder is missing or holds no hashed name (systems that ship the bundle file alone,
// or an SSL_CERT_DIR made for another purpose), the bundle file is read instead: SSL_CERT_FILE's,
// else the library's default file.
// The user's certificates are put beside them as authorities of their own: the server's own
// self-signed certificate, or an authority that signs the server's. Either must be the top of a
// complete chain; the host name and the dates are checked all the same.
//
// The certificate check runs inside the handshake and fails it, before the handshake completes,
// when anything was found: every fault found is recorded first, so that the user learns all
// that is wrong at once.
#include "platform/tls/TlsEngine.h"

#include <QUrl>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <dirent.h>

#include <cctype>
#include <cstdlib>
#include <utility>

namespace {

QString LibraryErrorText(unsigned long code)
{
    const char *reason = ERR_reason_error_string(code);
    if (reason)
        return QString::fromUtf8(reason);
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The most telling of the library's queued errors, the queue emptied.
QString TakeLibraryError()
{
    unsigned long first = 0, code = 0;
    while ((code = ERR_get_error()) != 0) {
        if (first == 0)
            first = code;
    }
    return first ? LibraryErrorText(first) : QString();
}

CertificateFault::Kind KindOf(int error)
{
    switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_INVALID_CA:
        return CertificateFault::Untrusted;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return CertificateFault::WrongHost;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return CertificateFault::OutOfDate;
    default:
        return CertificateFault::Other;
    }
}

// The host names and addresses a certificate is issued for: its alternative names (names first),
// or its common name when it has none.
QStringList NamesOf(X509 *certificate)
{
    QStringList names, addresses;
    auto *alternatives = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(alternatives, i);
        if (name->type == GEN_DNS) {
            const ASN1_STRING *s = name->d.dNSName;
            names << QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
        } else if (name->type == GEN_IPADD) {
            const ASN1_STRING *s = name->d.iPAddress;
            const int length = ASN1_STRING_length(s);
            char text[INET6_ADDRSTRLEN] = {};
            if ((length == 4 || length == 16)
                && inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(s), text, sizeof text))
                addresses << QString::fromLatin1(text);
        }
    }
    GENERAL_NAMES_free(alternatives);
    names += addresses;
    if (!names.isEmpty())
        return names;
    const X509_NAME *subject = X509_get_subject_name(certificate);
    for (int i = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); i >= 0;
         i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) {
        unsigned char *utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i)));
        if (length >= 0)
            names << QString::fromUtf8(reinterpret_cast<const char *>(utf8), length);
        OPENSSL_free(utf8);
    }
    return names;
}

bool IsAddress(const QString &host)
{
    unsigned char bytes[16];
    const QByteArray text = host.toLatin1();
    return inet_pton(AF_INET, text.constData(), bytes) == 1 || inet_pton(AF_INET6, text.constData(), bytes) == 1;
}

class OpenSslSession final : public TlsSession {
public:
    OpenSslSession(SSL_CTX *context, const QString &host) : ssl_(SSL_new(context))
    {
        if (!ssl_) {
            Fail(TakeLibraryError());
            return;
        }
        fromServer_ = BIO_new(BIO_s_mem());
        toServer_ = BIO_new(BIO_s_mem());
        if (!fromServer_ || !toServer_) {
            BIO_free(fromServer_);
            BIO_free(toServer_);
            Fail(TakeLibraryError());
            return;
        }
        // An empty buffer means "more to come", not the end of the connection.
        BIO_set_mem_eof_return(fromServer_, -1);
        SSL_set_bio(ssl_, fromServer_, toServer_); // the session owns both now
        SSL_set_app_data(ssl_, this);
        SSL_set_connect_state(ssl_);
        if (!SetPeerName(host)) {
            Fail(TakeLibraryError());
            return;
        }
        Advance();
    }

    ~OpenSslSession() override { SSL_free(ssl_); }

    void Receive(const QByteArray &fromServer) override
    {
        if (stage_ == Stage::Failed || stage_ == Stage::Ended || fromServer.isEmpty())
            return;
        if (BIO_write(fromServer_, fromServer.constData(), int(fromServer.size())) != int(fromServer.size())) {
            Fail(TakeLibraryError());
            return;
        }
        Advance();
    }

    void Send(const QByteArray &plain) override
    {
        if (stage_ != Stage::Established || plain.isEmpty())
            return;
        size_t written = 0;
        // Into a memory buffer: the whole text goes at once, or the session is broken.
        if (SSL_write_ex(ssl_, plain.constData(), size_t(plain.size()), &written) != 1)
            Fail(TakeLibraryError());
    }

    void End() override
    {
        if (stage_ == Stage::Established)
            SSL_shutdown(ssl_);
        if (stage_ != Stage::Failed)
            stage_ = Stage::Ended;
    }

    QByteArray TakeOutgoing() override
    {
        QByteArray out;
        if (!toServer_)
            return out;
        const size_t pending = BIO_ctrl_pending(toServer_);
        if (pending == 0)
            return out;
        out.resize(qsizetype(pending));
        const int got = BIO_read(toServer_, out.data(), int(out.size()));
        out.resize(got > 0 ? got : 0);
        return out;
    }

    QByteArray TakePlain() override { return std::exchange(plain_, {}); }
    Stage CurrentStage() const override { return stage_; }
    QList<CertificateFault> Faults() const override { return faults_; }
    QString FailureText() const override { return failure_; }

    // Called by the library for every fault it finds in the server's chain, and for every
    // certificate checked: every fault is recorded and the check goes on, to find the rest.
    static int RecordFault(int ok, X509_STORE_CTX *store)
    {
        if (ok)
            return 1;
        auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto *session = ssl ? static_cast<OpenSslSession *>(SSL_get_app_data(ssl)) : nullptr;
        if (session)
            session->AddFault(X509_STORE_CTX_get_error(store), X509_STORE_CTX_get_current_cert(store));
        return 1;
    }

    // The whole certificate check: passes only a chain in which nothing was found.
    static int VerifyChain(X509_STORE_CTX *store, void *)
    {
        auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto *session = ssl ? static_cast<OpenSslSession *>(SSL_get_app_data(ssl)) : nullptr;
        if (!session)
            return 0;
        const int verified = X509_verify_cert(store);
        const int error = X509_STORE_CTX_get_error(store);
        if ((verified != 1 || error != X509_V_OK) && session->faults_.isEmpty())
            session->AddFault(error == X509_V_OK ? X509_V_ERR_UNSPECIFIED : error, X509_STORE_CTX_get_current_cert(store));
        return verified == 1 && session->faults_.isEmpty() ? 1 : 0;
    }

private:
    bool SetPeerName(const QString &host)
    {
        X509_VERIFY_PARAM *param = SSL_get0_param(ssl_);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (IsAddress(host))
            return X509_VERIFY_PARAM_set1_ip_asc(param, host.toLatin1().constData()) == 1;
        // Certificates carry international names in their ASCII form.
        const QByteArray name = QUrl::toAce(host);
        if (name.isEmpty())
            return false;
        return X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size())) == 1
               && SSL_set_tlsext_host_name(ssl_, name.constData()) == 1;
    }

    void AddFault(int error, X509 *certificate)
    {
        CertificateFault fault;
        fault.kind = KindOf(error);
        fault.text = QString::fromUtf8(X509_verify_cert_error_string(error));
        if (fault.kind == CertificateFault::WrongHost && certificate)
            fault.issuedFor = NamesOf(certificate);
        for (const CertificateFault &seen : std::as_const(faults_))
            if (seen.kind == fault.kind && seen.text == fault.text)
                return;
        faults_ << fault;
    }

    void Advance()
    {
        ERR_clear_error();
        if (stage_ == Stage::Handshake) {
            const int done = SSL_do_handshake(ssl_);
            if (done != 1) {
                if (!Wants(SSL_get_error(ssl_, done)))
                    FailHandshake();
                return;
            }
            stage_ = Stage::Established;
        }
        ReadPlain();
    }

    void ReadPlain()
    {
        char buffer[16384];
        while (stage_ == Stage::Established) {
            size_t got = 0;
            const int ok = SSL_read_ex(ssl_, buffer, sizeof buffer, &got);
            if (ok == 1) {
                plain_.append(buffer, qsizetype(got));
                continue;
            }
            const int error = SSL_get_error(ssl_, ok);
            if (error == SSL_ERROR_ZERO_RETURN)
                stage_ = Stage::Ended;
            else if (!Wants(error))
                Fail(TakeLibraryError());
            return;
        }
    }

    static bool Wants(int error) { return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE; }

    void FailHandshake()
    {
        const QString text = TakeLibraryError();
        Fail(text.isEmpty() ? QStringLiteral("the handshake failed") : text);
    }

    void Fail(const QString &text)
    {
        stage_ = Stage::Failed;
        failure_ = text.isEmpty() ? QStringLiteral("the TLS library failed") : text;
    }

    SSL *ssl_ = nullptr;
    BIO *fromServer_ = nullptr; // owned by ssl_ once set
    BIO *toServer_ = nullptr;
    Stage stage_ = Stage::Handshake;
    QByteArray plain_;
    QList<CertificateFault> faults_;
    QString failure_;
};

class OpenSslEngine final : public TlsEngine {
public:
    ~OpenSslEngine() override { SSL_CTX_free(context_); }

    std::unique_ptr<TlsSession> StartClient(const QString &host, const QByteArray &trustedPem, int *trustedCount) override
    {
        if (!context_ || trustedPem != trustedPem_) {
            SSL_CTX_free(context_); // sessions made on it hold their own references
            trustedPem_ = trustedPem;
            context_ = MakeContext(trustedPem, &trustedCount_);
        }
        if (trustedCount)
            *trustedCount = trustedCount_;
        // Without a context the session fails at once, with the library's words for why.
        return std::make_unique<OpenSslSession>(context_, host);
    }

private:
    static SSL_CTX *MakeContext(const QByteArray &trustedPem, int *trustedCount)
    {
        *trustedCount = 0;
        SSL_CTX *context = SSL_CTX_new(TLS_client_method());
        if (!context)
            return nullptr;
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &OpenSslSession::RecordFault);
        SSL_CTX_set_cert_verify_callback(context, &OpenSslSession::VerifyChain, nullptr);
        // The system's folder of authorities (or SSL_CERT_DIR's), looked up by issuer; its bundle
        // file where no such folder holds one.
        SSL_CTX_set_default_verify_dir(context);
        if (!SystemFolderHoldsAuthorities())
            SSL_CTX_load_verify_file(context, SystemBundleFile());
        *trustedCount = AddTrusted(SSL_CTX_get_cert_store(context), trustedPem);
        ERR_clear_error();
        return context;
    }

    // The folders the library looks authorities up in: SSL_CERT_DIR's list, else its default.
    static bool SystemFolderHoldsAuthorities()
    {
        const char *fromEnvironment = std::getenv(X509_get_default_cert_dir_env());
        const QByteArray folders = fromEnvironment ? QByteArray(fromEnvironment) : QByteArray(X509_get_default_cert_dir());
        for (const QByteArray &folder : folders.split(':')) {
            if (!folder.isEmpty() && HoldsHashedName(folder))
                return true;
        }
        return false;
    }

    // A name as the library looks an authority up by: eight hex digits of its subject's hash, a
    // dot and a number ("9d66eef0.0").
    static bool HoldsHashedName(const QByteArray &folder)
    {
        DIR *dir = ::opendir(folder.constData());
        if (!dir)
            return false;
        bool found = false;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            const qsizetype dot = name.indexOf('.');
            if (dot != 8 || name.size() < 10)
                continue;
            bool hex = true, number = true;
            for (qsizetype i = 0; i < 8; ++i)
                hex = hex && std::isxdigit(static_cast<unsigned char>(name[i]));
            for (qsizetype i = 9; i < name.size(); ++i)
                number = number && std::isdigit(static_cast<unsigned char>(name[i]));
            if (hex && number) {
                found = true;
                break;
            }
        }
        ::closedir(dir);
        return found;
    }

    static const char *SystemBundleFile()
    {
        const char *fromEnvironment = std::getenv(X509_get_default_cert_file_env());
        return fromEnvironment && *fromEnvironment ? fromEnvironment : X509_get_default_cert_file();
    }

    // Every certificate of the PEM text; a damaged one is passed over.
    static int AddTrusted(X509_STORE *store, const QByteArray &pem)
    {
        if (pem.isEmpty())
            return 0;
        BIO *in = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        int added = 0;
        for (size_t left = in ? BIO_ctrl_pending(in) : 0; left > 0;) {
            X509 *certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
            const size_t before = left;
            left = BIO_ctrl_pending(in);
            if (!certificate) {
                if (ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE || left >= before)
                    break; // nothing more of PEM in it
                ERR_clear_error();
                continue;
            }
            if (X509_STORE_add_cert(store, certificate) == 1
                || ERR_GET_REASON(ERR_peek_last_error()) == X509_R_CERT_ALREADY_IN_HASH_TABLE)
                ++added;
            X509_free(certificate);
            ERR_clear_error();
        }
        BIO_free(in);
        return added;
    }

    SSL_CTX *context_ = nullptr;
    QByteArray trustedPem_;
    int trustedCount_ = 0;
};

} // namespace

namespace {

TlsEngine *TheEngine()
{
    // Never destroyed: the library cleans itself up at exit, and a context freed after that
    // would touch what it has freed.
    static auto *engine = new OpenSslEngine;
    return engine;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const TlsModuleEntry QuenbyTlsModule{kTlsModuleVersion, &TheEngine};
