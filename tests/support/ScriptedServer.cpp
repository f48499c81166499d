// Playing a scripted POP3 conversation on a loopback port chosen by the system.
#include "support/ScriptedServer.h"

#include <QTcpSocket>

#include <sys/socket.h>

ScriptedServer::ScriptedServer(QByteArrayList script, const QHostAddress &address, QObject *parent)
    : QObject(parent), script_(std::move(script))
{
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedServer::OnNewConnection);
    // Port 0 asks the system for a free port. A failed listen is only recorded here; Play runs no
    // step while failure_ is set.
    if (!server_.listen(address, 0))
        failure_ = QStringLiteral("cannot listen: ") + server_.errorString();
}

QString ScriptedServer::HostText() const
{
    const QHostAddress a = server_.serverAddress();
    // An IPv6 address has colons of its own, so brackets set the port apart: ::1 with port 4321
    // becomes [::1]:4321.
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + a.toString() + u']' : a.toString();
    return host + u':' + QString::number(Port());
}

QString ScriptedServer::Where() const
{
    // step_ counts from 0, so "step 3 of 3" means that a script of three lines has been played to
    // its end.
    QString where = QStringLiteral("step %1 of %2").arg(step_).arg(script_.size());
    if (step_ < script_.size())
        where += QStringLiteral(" (%1)").arg(QString::fromUtf8(script_[step_].left(60)));
    if (!failure_.isEmpty())
        where += QStringLiteral("; failed: ") + failure_;
    return where + QStringLiteral("; received: ") + QString::fromUtf8(received_.left(300));
}

void ScriptedServer::Resume()
{
    // Play moved step_ past the "pause" line before it stopped, so playing goes on with the line
    // after it.
    paused_ = false;
    Play();
}

void ScriptedServer::PlayNext(QByteArrayList script)
{
    script_ = std::move(script);
    step_ = 0;
    received_.clear();
    reads_.clear();
    unread_.clear();
    clientClosed_ = false;
    // Lets the next connection take the old peer's place; otherwise OnNewConnection would hold it
    // silent.
    playNext_ = true;
}

void ScriptedServer::OnNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *s = server_.nextPendingConnection()) {
        ++connections_;
        s->setParent(this);
        if (playNext_) {
            playNext_ = false;
            // Without this, the old socket's closing would still set clientClosed_ and be taken
            // for the new client's.
            if (peer_)
                peer_->disconnect(this);
            peer_ = nullptr;
        } else if (peer_ || connections_ > 1) {
            continue; // held silent
        }
        peer_ = s;
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(s, &QIODevice::readyRead, this, &ScriptedServer::OnReadyRead);
        // A flood stops when the write buffer is full; this signal carries it on as the buffer
        // drains.
        connect(s, &QIODevice::bytesWritten, this, &ScriptedServer::Play);
        connect(s, &QAbstractSocket::disconnected, this, [this] {
            clientClosed_ = true;
            Play(); // an expected line that never came fails here
        });
        Play();
    }
}

void ScriptedServer::OnReadyRead()
{
    const QByteArray data = peer_->readAll();
    received_ += data;
    reads_ << data;
    // A chunk may hold part of a line or several lines, so the bytes gather here until a "C: "
    // step takes a whole line.
    unread_ += data;
    Play();
}

void ScriptedServer::Fail(const QString &why)
{
    if (failure_.isEmpty())
        failure_ = QStringLiteral("step %1: ").arg(step_) + why;
}

// Plays steps until one must wait for the client, the script pauses or ends, or something fails.
// step_ moves on only when a step is complete, so a waiting step is tried again at the next
// signal.
void ScriptedServer::Play()
{
    // A close may report the client's end at once, from inside the step that closes.
    if (playing_)
        return;
    playing_ = true;
    // Clears playing_ on every way out, the early returns included.
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{playing_};
    while (peer_ && failure_.isEmpty() && !paused_ && step_ < script_.size()) {
        const QByteArray &line = script_[step_];
        const QByteArray text = line.mid(3);
        if (line.startsWith("S: ")) {
            peer_->write(text + "\r\n");
        } else if (line.startsWith("S| ")) {
            // No line end is added, so a script can send part of a line.
            peer_->write(text);
        } else if (line.startsWith("S* ")) {
            // "S* 1000 abc" sends "abc" 1000 times with no line ends. floodLeft_ is negative
            // between floods and keeps the remaining count across the returns below.
            const qsizetype blank = text.indexOf(' ');
            const QByteArray bytes = text.mid(blank + 1);
            if (floodLeft_ < 0)
                floodLeft_ = text.left(blank).toLongLong();
            while (floodLeft_ > 0 && peer_->bytesToWrite() < kFloodBuffer) {
                peer_->write(bytes);
                --floodLeft_;
            }
            if (floodLeft_ > 0) {
                if (clientClosed_)
                    Fail(QStringLiteral("the client closed with %1 repetitions left").arg(floodLeft_));
                return; // more once the client has taken some in
            }
            floodLeft_ = -1;
        } else if (line.startsWith("C: ")) {
            const qsizetype lf = unread_.indexOf('\n');
            if (lf < 0) {
                if (clientClosed_)
                    Fail(QStringLiteral("the client closed; expected ") + QString::fromUtf8(text));
                return;
            }
            const QByteArray got = unread_.left(lf + 1);
            unread_.remove(0, lf + 1);
            // The line end must be CRLF: "C: QUIT" accepts "QUIT\r\n" but not "QUIT\n".
            if (got != text + "\r\n") {
                Fail(QStringLiteral("expected \"%1\\r\\n\", got \"%2\"")
                         .arg(QString::fromUtf8(text), QString::fromUtf8(got.toPercentEncoding(" "))));
                return;
            }
        } else if (line == "pause") {
            paused_ = true;
            ++step_;
            return;
        } else if (line == "close") {
            peer_->disconnectFromHost();
        } else if (line == "reset") {
            const linger now{1, 0}; // a close with nothing lingering sends RST
            ::setsockopt(int(peer_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            peer_->abort();
        } else {
            Fail(QStringLiteral("unknown script line ") + QString::fromUtf8(line));
            return;
        }
        ++step_;
    }
}
