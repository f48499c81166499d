// Push latency: from a message delivered into the mailbox to the tray icon's change.
//
//   bench_push --server TEXT --user NAME --password TEXT --maildir DIR [--rounds N]
//
// The real window with its own tray icon checks the IMAP account once; its push connection then
// waits in IDLE. Each round sets the icons back to "no new mail" (the window's own
// ShowCheckResult with no new mail), waits a tenth of a second, and delivers one message into
// DIR (the account's maildir, as a delivery agent does: written into tmp/, then renamed into
// new/). The time runs from just before the rename to the tray icon's change to "new mail".
// Prints one line per round:  sample push.latency ROUND MICROSECONDS
#include "platform/MessageBoxes.h"
#include "platform/TrayIcon.h"
#include "platform/clock/SystemClock.h"
#include "platform/net/SystemWinsock.h"
#include "platform/desktop/QtTrayIcon.h"
#include "ui/QuenbyMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <unistd.h>

namespace {

class NotedBoxes final : public MessageBoxes {
public:
    QStringList texts;

protected:
    void ShowBox(const QString &text, const QString &, Icon) override { texts << text; }
};

// The program's own tray icon, its picture's changes noted on the way to it.
class WatchedTray final : public TrayIcon {
public:
    std::function<void()> changed;

    void Set_intray(bool shown) override { real_.Set_intray(shown); }
    bool intray() const override { return real_.intray(); }
    void Set_trayicon(const QIcon &icon) override
    {
        const bool different = icon.cacheKey() != last_;
        last_ = icon.cacheKey();
        real_.Set_trayicon(icon);
        if (different && changed)
            changed();
    }
    QIcon trayicon() const override { return real_.trayicon(); }
    void Set_traytip(const QString &tip) override { real_.Set_traytip(tip); }
    QString traytip() const override { return real_.traytip(); }
    bool Available() const override { return real_.Available(); }
    void ShowMessage(const QString &title, const QString &text, const QIcon &icon) override
    {
        real_.ShowMessage(title, text, icon);
    }

private:
    QtTrayIcon real_;
    qint64 last_ = 0;
};

bool RunUntil(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// One message into the maildir as a delivery does; returns the monotonic time of the rename.
bool Deliver(const QString &maildir, int n, QElapsedTimer &since, double &atMicros)
{
    const QByteArray text = "From: bench@example.org\r\nSubject: push " + QByteArray::number(n) + "\r\n\r\nbody\r\n";
    const QString name = QStringLiteral("%1.P%2Q%3.bench,S=%4").arg(time(nullptr)).arg(getpid()).arg(n).arg(text.size());
    const QString tmp = maildir + QStringLiteral("/tmp/") + name;
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    atMicros = since.nsecsElapsed() / 1000.0;
    return ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(maildir + QStringLiteral("/new/") + name).constData()) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QString server, user, password, maildir;
    int rounds = 20;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--server"))
            server = args[i + 1];
        else if (args[i] == QLatin1String("--user"))
            user = args[i + 1];
        else if (args[i] == QLatin1String("--password"))
            password = args[i + 1];
        else if (args[i] == QLatin1String("--maildir"))
            maildir = args[i + 1];
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
    }
    if (server.isEmpty() || user.isEmpty() || maildir.isEmpty() || rounds < 1) {
        fprintf(stderr, "usage: bench_push --server TEXT --user NAME --password TEXT --maildir DIR [--rounds N]\n");
        return 2;
    }
    SystemWinsock socket;
    NotedBoxes boxes;
    SystemClock clock;
    WatchedTray tray;
    QuenbyMain w{{&socket, &boxes, &clock, &tray}};
    w.Txt_Interval->setText(QStringLiteral("0"));
    w.Form_Load();
    w.Cmb_Server->setEditText(server);
    w.Cmb_Name->setEditText(user);
    w.Txt_Pass->setText(password);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        fprintf(stderr, "the window was not shown\n");
    w.StartCheck();
    if (!RunUntil([&] { return w.Session().Push().Up() && w.txt_winsock->text() == QLatin1String("Waiting for new mail"); })) {
        fprintf(stderr, "push did not come up: %s | %s | %s\n", qPrintable(boxes.texts.join(u'|')),
                qPrintable(w.Txt_lastStatus->text()), qPrintable(w.txt_winsock->text()));
        return 1;
    }
    QElapsedTimer since;
    since.start();
    double changedAt = -1;
    tray.changed = [&] { changedAt = since.nsecsElapsed() / 1000.0; };
    const int warmUp = 2;
    for (int round = 0; round < rounds + warmUp; ++round) {
        const qint32 count = w.Session().LastCount();
        w.ShowCheckResult(count, count); // the icons back to "no new mail"
        RunUntil([] { return false; }, 100);
        changedAt = -1;
        double deliveredAt = 0;
        if (!Deliver(maildir, round, since, deliveredAt)) {
            fprintf(stderr, "the delivery into %s failed\n", qPrintable(maildir));
            return 1;
        }
        if (!RunUntil([&] { return changedAt >= 0; })) {
            fprintf(stderr, "no change of the tray icon: %s\n", qPrintable(w.Txt_lastStatus->text()));
            return 1;
        }
        if (round >= warmUp)
            printf("sample push.latency %d %.0f\n", round - warmUp, changedAt - deliveredAt);
        fflush(stdout);
    }
    return 0;
}
