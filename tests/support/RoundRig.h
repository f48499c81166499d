// What the tests of rounds on the testbed share: a notification service that records what it is
// handed, and the window's boxes filled, its sound counted and one round run from the button to
// its end.
#pragma once

#include "platform/DesktopNotifications.h"
#include "session/CheckRound.h"
#include "support/WindowFixture.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTest>

inline constexpr int kRoundMs = 40000; // covers Dovecot's delay after a failed login

class RecordingNotifications final : public DesktopNotifications {
public:
    QStringList bodies;
    bool ShowNewMail(const QString &, const QString &body, const QIcon &) override
    {
        bodies << body;
        return true;
    }
};

inline void FillBoxes(WindowFixture &t, const QString &server, const QString &name, const QString &password)
{
    t.window.Cmb_Server->setEditText(server);
    t.window.Cmb_Name->setEditText(name);
    t.window.Txt_Pass->setText(password);
}

// How often the new-mail sound was started.
inline int Plays(const WindowFixture &t)
{
    return int(t.player.Commands().count(QStringLiteral("Play")));
}

// One round from the button to its end; false when it did not end in time.
inline bool RunRound(WindowFixture &t)
{
    // The button starts a check once the last one's connection is closed.
    if (!QTest::qWaitFor([&t] { return t.window.Session().Disconnected(); }, kRoundMs))
        return false;
    QSignalSpy ended(t.window.Round(), &CheckRound::Ended);
    t.window.Butn_Check_Click();
    return ended.wait(kRoundMs) || ended.count() > 0;
}
