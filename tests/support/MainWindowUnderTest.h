// The real main window with a socket that is never connected, recorded message boxes and a fixed
// clock, shown under the offscreen platform; with helpers to fill and read the account history
// and to type into a box the way a user does.
#pragma once

#include "platform/QtWinsock.h"
#include "support/FixedClock.h"
#include "support/RecordingMessageBoxes.h"
#include "ui/QuenbyMain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

struct MainWindowUnderTest {
    QtWinsock socket;
    RecordingMessageBoxes boxes;
    FixedClock clock;
    QuenbyMain w{{&socket, &boxes, &clock}};

    MainWindowUnderTest()
    {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Cmb_Server->setFocus();
    }

    QLineEdit *ServerEdit() const { return w.Cmb_Server->lineEdit(); }

    // One history entry: the three lists, and the known count as the user name's item data.
    void Add(const QString &server, const QString &name, const QString &password, qint32 knownCount = 0)
    {
        w.History().AppendServer(server);
        w.History().AppendName(name);
        w.History().AppendPassword(password);
        w.History().SetKnownCount(w.History().NameCount() - 1, knownCount);
    }

    // Entries written as "server|name|password|count".
    void AddEntries(const QStringList &entries)
    {
        for (const QString &e : entries) {
            const QStringList f = e.split(u'|');
            Add(f.value(0), f.value(1), f.value(2), f.value(3).toInt());
        }
    }

    QStringList Entries()
    {
        const AccountHistory &h = w.History();
        const int n = qMax(h.ServerCount(), qMax(h.NameCount(), h.PassCount()));
        QStringList entries;
        for (int i = 0; i < n; ++i)
            entries << QStringLiteral("%1|%2|%3|%4").arg(h.Server(i), h.Name(i), h.Password(i)).arg(h.KnownCount(i));
        return entries;
    }

    // Keys as a user presses them: \b is Backspace, \x7f Delete, \x01 select all (Ctrl+A); every
    // other character is typed.
    static void Type(QWidget *box, const QString &keys)
    {
        for (QChar c : keys) {
            if (c == u'\b')
                QTest::keyClick(box, Qt::Key_Backspace);
            else if (c == u'\x7f')
                QTest::keyClick(box, Qt::Key_Delete);
            else if (c == u'\x01')
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            else
                QTest::keyClicks(box, QString(c));
        }
    }

    // The caret as the completion sees it: the start of the selection, else the cursor.
    int ServerCaret() const
    {
        return ServerEdit()->hasSelectedText() ? ServerEdit()->selectionStart() : ServerEdit()->cursorPosition();
    }
};
