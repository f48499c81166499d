// The main window as it is laid out: every control's place, size, font and texts, the focus order,
// the default button, the interval's length and the read-only lines.
#include "platform/MediaPlayer.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

// Each test reads the window as the fixture builds it and compares it with figures written here in
// twips, which Px turns into pixels for the screen in use. The pairs named x and x_data belong
// together: Qt Test runs x once for every row that x_data adds. Tests that depend on focus show
// the window themselves.
class TestWindowLayout : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> t;

    // Looks the widget up by object name at any depth below the window, and gives null when there
    // is none. controls() checks for that, but enterPressesCheck() uses the result directly, so
    // its rows must name widgets that exist.
    QWidget *Control(const QString &name) { return t->window.findChild<QWidget *>(name); }
    // A twip is 1/1440 inch, so 15 of them make a pixel at 96 dpi, and the result grows with the
    // screen's logical dpi. The window's 5655 twips are 377 pixels at 96 dpi, and 471 at 120 dpi
    // (471.25 rounded).
    int Px(int twips) const
    {
        const qreal dpi = t->window.screen()->logicalDotsPerInch();
        return qRound(twips / 15.0 * dpi / 96.0);
    }

private slots:
    // Runs before every test function and every data row, so no text, focus or click carries over
    // from one row to the next.
    void init() { t = std::make_unique<WindowFixture>(); }
    // Destroys the window even after a failed test. Without this the assignment in init() would
    // build the next window while the old one still lived.
    void cleanup() { t.reset(); }

    void window()
    {
        QuenbyMain &w = t->window;
        QCOMPARE(w.windowTitle(), QStringLiteral("Quenby"));
        QCOMPARE(w.size(), QSize(Px(5655), Px(5070)));
        // Equal limits leave the user nothing to resize to; the size itself is checked in the line
        // above.
        QCOMPARE(w.minimumSize(), w.maximumSize()); // fixed border
        QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(w.font().family(), QStringLiteral("Comic Sans MS"));
        QCOMPARE(w.font().pointSizeF(), 9.75);
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<QString>("family");
        QTest::addColumn<double>("points");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        const QString cs = QStringLiteral("Comic Sans MS"), ms = QStringLiteral("MS Sans Serif");
        // The values must be streamed in the order and with the types of the columns above, or
        // QFETCH fails at run time. The parameter pt turns a plain 9 into the double that the
        // points column needs.
        auto row = [](const char *n, int l, int tp, int w, int h, const QString &f, double pt, const char *text,
                      const char *tip) {
            QTest::newRow(n) << QString::fromLatin1(n) << QRect(l, tp, w, h) << f << pt << QString::fromLatin1(text)
                             << QString::fromLatin1(tip);
        };
        // The label starts 8 pixels left of the window's edge at 96 dpi (-120 / 15). It is
        // right-aligned, so what counts is its right end: -120 + 1455 = 1335 twips, or pixel 89,
        // just before the box at 96.
        row("Label1", -120, 240, 1455, 375, cs, 11.25, "Mail Server :", "");
        // The tooltip is compared whole, line breaks included, so a change to its wording in the
        // window has to be made here too.
        row("Cmb_Server", 1440, 240, 3255, 315, ms, 8.25, "",
            "Mail Server name\nWrite pop3s://server for an encrypted connection,\n"
            "pop3+starttls://server to secure port 110 with STLS;\n"
            "imap://server for an IMAP mailbox, imaps://server for IMAP over TLS,\n"
            "imap+starttls://server to secure port 143 with STARTTLS\n"
            "Options: right-click the window, or press Ctrl+Comma");
        row("butn_remove", 4800, 240, 735, 1095, cs, 9, "Remove This User", "");
        row("Label2", -120, 600, 1455, 375, cs, 11.25, "User Name :", "");
        row("Cmb_Name", 1440, 600, 3255, 315, ms, 8.25, "UserName", "Your user name");
        row("Label3", -120, 960, 1455, 375, cs, 11.25, "Password :", "");
        row("Txt_Pass", 1440, 960, 3015, 285, ms, 8.25, "password", "Your password");
        row("Butn_Check", 120, 1440, 3855, 495, cs, 14.25, "Quenby Now!", "Connect to Mail Server");
        row("Butn_Cancel", 4080, 1440, 1455, 495, cs, 9.75, "Cancel", "Abort connection");
        // The two spaces after "Sound/Clip" are part of the expected text, as the comparison is
        // exact.
        row("Label6", 240, 2040, 2055, 615, cs, 11.25, "Sound/Clip  to play when mail arrives :", "");
        row("MMControl1", 2400, 2160, 840, 450, cs, 9.75, "", "");
        row("Buttn_changeSnd", 3360, 2160, 2175, 495, cs, 11.25, "Change Sound/Clip",
            "Change the sound or AVI clip that is played when new mail arrives");
        row("Txt_SndFile", 120, 2760, 5415, 420, cs, 11.25, "", "");
        row("butn_hide", 3600, 3240, 855, 495, cs, 9.75, "Hide", "Hide window, click icon in taskbar to restore");
        row("Butn_About", 4560, 3240, 975, 495, cs, 9.75, "About", "About Quenby");
        row("Label7", 600, 3360, 1095, 375, cs, 11.25, "Interval :", "");
        row("Txt_Interval", 1800, 3360, 615, 345, cs, 11.25, "5", "Interval in minutes");
        row("Label8", 2520, 3360, 855, 375, cs, 11.25, "Minutes", "");
        row("Label4", 120, 3840, 1575, 375, cs, 11.25, "Last Checked :", "");
        row("Txt_LastCheck", 1800, 3840, 2775, 420, cs, 11.25, "Never", "");
        // 3840 + 1815 = 5655, the window's full width, so this box ends exactly at the right edge.
        row("chk_stmin", 3840, 3840, 1815, 270, cs, 9.75, "Start Minimized", "");
        row("Label5", 120, 4320, 1575, 375, cs, 11.25, "Last Status :", "");
        row("Txt_lastStatus", 1920, 4320, 3735, 300, cs, 11.25, "Unknown", "");
        row("txt_winsock", 120, 4680, 5415, 300, cs, 11.25, "Unknown", "");
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        QFETCH(QString, family);
        QFETCH(double, points);
        QFETCH(QString, text);
        QFETCH(QString, tip);
        QWidget *w = Control(name);
        QVERIFY2(w, qPrintable(name));
        // Asks whether the control would show if the window did, so it holds for a window not yet
        // shown and still catches a control hidden on its own.
        QVERIFY(w->isVisibleTo(&t->window));
        // Geometry is relative to the parent widget. Each of the four numbers is rounded by
        // itself, so the window must also scale position and size separately to match at a dpi
        // where they do not come out whole.
        QCOMPARE(w->geometry(), QRect(Px(twips.x()), Px(twips.y()), Px(twips.width()), Px(twips.height())));
        // This is the family that was asked for, whatever font the desktop puts in its place;
        // comicFontIsInstalled() looks at the font really used.
        QCOMPARE(w->font().family(), family);
        QCOMPARE(w->font().pointSizeF(), points);
        QString shown;
        // Push buttons and the check box both come under QAbstractButton. A control of none of
        // these types leaves the string null, which compares equal to a row's empty text.
        if (auto *l = qobject_cast<QLabel *>(w))
            shown = l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            shown = b->text();
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            shown = e->text();
        else if (auto *c = qobject_cast<QComboBox *>(w))
            shown = c->currentText();
        QCOMPARE(shown, text);
        QCOMPARE(w->toolTip(), tip);
    }

    // The window's fonts are met by what the desktop has: Comic Neue stands in for Comic Sans MS.
    void comicFontIsInstalled()
    {
        // QFontInfo reports the font that was matched, not the one requested, so this fails on a
        // desktop without the substitute, where measured text widths would differ as well.
        QCOMPARE(QFontInfo(t->window.Label1->font()).family(), QStringLiteral("Comic Neue"));
    }

    void alignment()
    {
        QuenbyMain &w = t->window;
        // Only the horizontal flag is tested, so the labels' vertical alignment is left open. The
        // interval below is compared as a whole and must be centred both ways.
        for (QLabel *l : {w.Label1, w.Label2, w.Label3, w.Label4, w.Label5, w.Label7})
            QVERIFY2(l->alignment() & Qt::AlignRight, qPrintable(l->objectName()));
        for (QLabel *l : {w.Label6, w.Label8})
            QVERIFY2(l->alignment() & Qt::AlignLeft, qPrintable(l->objectName()));
        QVERIFY(w.Label6->wordWrap());
        QCOMPARE(w.Txt_Interval->alignment(), Qt::AlignCenter);
        QCOMPARE(w.Txt_Pass->echoMode(), QLineEdit::Password);
        // The history's passwords are in no widget: the server and user name boxes are the only
        // combo boxes, hidden or not.
        QCOMPARE(w.findChildren<QComboBox *>(), (QList<QComboBox *>{w.Cmb_Server, w.Cmb_Name}));
    }

    // The caption does not fit on one line of the narrow button, so it must wrap to be read.
    void removeButtonIsTallAndNarrow()
    {
        QPushButton *b = t->window.butn_remove;
        QVERIFY(b->height() > b->width());
        // Measured as a single line. The expected text in controls_data has no line break, so the
        // wrapping cannot come from the caption itself.
        QVERIFY(b->fontMetrics().horizontalAdvance(b->text()) > b->width());
        // A single word has to fit, since wrapping between words would not help one that is too
        // wide.
        QVERIFY(b->fontMetrics().horizontalAdvance(QStringLiteral("Remove")) < b->width());
    }

    void intervalTakesThreeCharacters()
    {
        QLineEdit *e = t->window.Txt_Interval;
        // The box starts with "5", which would take one of the three places.
        e->clear();
        // The fourth digit is dropped and does not push out an earlier one. Backspace then leaves
        // "12", which makes room for the 9.
        QTest::keyClicks(e, QStringLiteral("1234"));
        QCOMPARE(e->text(), QStringLiteral("123"));
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, QStringLiteral("9"));
        QCOMPARE(e->text(), QStringLiteral("129"));
    }

    void readOnlyLines_data()
    {
        QTest::addColumn<QString>("name");
        // True for lines that blend into the window, without a frame and in its background colour;
        // false for the sound file's line, which has a shade of its own.
        QTest::addColumn<bool>("statusLine");
        QTest::newRow("Txt_LastCheck") << "Txt_LastCheck" << true;
        QTest::newRow("Txt_lastStatus") << "Txt_lastStatus" << true;
        QTest::newRow("txt_winsock") << "txt_winsock" << true;
        QTest::newRow("Txt_SndFile") << "Txt_SndFile" << false;
    }
    void readOnlyLines()
    {
        QFETCH(QString, name);
        QFETCH(bool, statusLine);
        auto *e = t->window.findChild<QLineEdit *>(name);
        // Read-only stops the user's keys, not the program's own setText.
        e->setText(QStringLiteral("shown text"));
        QTest::keyClicks(e, QStringLiteral("typed"));
        // Deleting is tried as well as typing. The two cannot cancel out: a line that took the
        // keys would end as "shown texttype".
        QTest::keyClick(e, Qt::Key_Backspace);
        QCOMPARE(e->text(), QStringLiteral("shown text"));
        // The text must remain selectable, so a line that is merely read-only passes.
        e->selectAll();
        QCOMPARE(e->selectedText(), QStringLiteral("shown text"));
        const QPalette window = t->window.palette();
        if (statusLine) {
            QVERIFY(!e->hasFrame());
            QCOMPARE(e->palette().color(QPalette::Base), window.color(QPalette::Window));
        } else {
            QCOMPARE(e->palette().color(QPalette::Base), window.color(QPalette::Midlight));
        }
    }

    // A status text longer than its line shows its start, where what happened is said, and the
    // whole of it in the line's tooltip; a text that fits has no tooltip.
    void longStatusShowsItsStart()
    {
        // A second window beside the one from init(): this test needs it shown, and needs a fake
        // socket whose events it raises by hand.
        WindowFixture f{{.shown = true, .fakeSocket = true}};
        const QString host = QStringLiteral("pop3.a-long-name-for-the-mail-server-of-this-company.example.org");
        f.window.Cmb_Server->setEditText(host);
        f.window.Cmb_Name->setEditText(QStringLiteral("alice"));
        f.window.Txt_Pass->setText(QStringLiteral("s3cret"));
        f.window.Butn_Check->click();
        QLineEdit *status = f.window.Txt_lastStatus;
        // The check stays at this point until the fake socket reports a connection, which gives a
        // steady short text for the case without a tooltip.
        QCOMPARE(status->text(), QStringLiteral("Waiting for Connection"));
        QCOMPARE(status->toolTip(), QString());
        f.fakeSocket.RaiseConnect();
        // The order matters: the connection is made first and then lost before any reply, which
        // leads to the long message with the host's name in it.
        f.fakeSocket.RaiseServerClose();
        QTRY_COMPARE(status->text(), QStringLiteral("Connection to \"%1\" ended before the count was read.").arg(host));
        // A line edit scrolls to keep its cursor in view, and setText leaves the cursor at the
        // end, so a long text shows its start only if the cursor is moved back.
        QCOMPARE(status->cursorPosition(), 0);
        // The text's first character stands at the line's left edge, not scrolled out of it.
        const int first = status->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
        QVERIFY2(first < 10, qPrintable(QString::number(first)));
        QCOMPARE(status->toolTip(), status->text());
    }

    void focusOrder()
    {
        QuenbyMain &w = t->window;
        w.show();
        // QApplication::focusWidget() gives a widget only while a window of the program is active,
        // and the loop below sends its keys there.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Sixteen controls and then the first one again, which proves that the order closes into a
        // ring.
        const QStringList expected{"Cmb_Server",    "Cmb_Name",       "Txt_Pass",     "Butn_Check",
                                   "Buttn_changeSnd", "Txt_SndFile",  "MMControl1",   "Txt_LastCheck",
                                   "Txt_lastStatus", "Txt_Interval",  "Butn_Cancel",  "Butn_About",
                                   "txt_winsock",   "butn_remove",    "butn_hide",    "chk_stmin",
                                   "Cmb_Server"};
        QStringList seen;
        for (int i = 0; i < expected.size(); ++i) {
            QWidget *f = QApplication::focusWidget();
            // Focus may sit on a widget inside a control, so this climbs to the nearest ancestor
            // with an expected name. If there is none, "(none)" is recorded and the comparison
            // shows where the order broke.
            while (f && !expected.contains(f->objectName()))
                f = f->parentWidget();
            seen << (f ? f->objectName() : QStringLiteral("(none)"));
            // Tab goes to the widget that really has the focus, not to the named ancestor found
            // above.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(seen, expected); // Cmb_Server first, focused when the window opens
    }

    // Enter in an account field presses the default button; on another button it presses that one.
    void enterPressesCheck_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("pressed");
        QTest::newRow("server") << "Cmb_Server" << "Butn_Check";
        QTest::newRow("user name") << "Cmb_Name" << "Butn_Check";
        QTest::newRow("password") << "Txt_Pass" << "Butn_Check";
        QTest::newRow("interval") << "Txt_Interval" << "Butn_Check";
        QTest::newRow("cancel button") << "Butn_Cancel" << "Butn_Cancel";
    }
    void enterPressesCheck()
    {
        QFETCH(QString, focus);
        QFETCH(QString, pressed);
        QuenbyMain &w = t->window;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(w.Butn_Check->isDefault());
        // Both spies must be connected before the key is sent, as they count only the clicks that
        // come after.
        QSignalSpy check(w.Butn_Check, &QPushButton::clicked);
        QSignalSpy cancel(w.Butn_Cancel, &QPushButton::clicked);
        Control(focus)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Both counts are checked in each row, so a key that pressed both buttons, or one of them
        // twice, fails. The row "cancel button" expects 0 here and 1 below.
        QCOMPARE(check.count(), pressed == QLatin1String("Butn_Check") ? 1 : 0);
        QCOMPARE(cancel.count(), pressed == QLatin1String("Butn_Cancel") ? 1 : 0);
    }
};

// Supplies main() with the QApplication that widgets need. The moc file has to be included after
// the class, because the class is declared in a source file and not in a header.
QTEST_MAIN(TestWindowLayout)
#include "test_window_layout.moc"
