// The About windows: the version line, the layouts, the modal showings and their order, loading
// and unloading. Modal showings block, so each test plays a script of steps from timer callbacks,
// one step per open window, that checks which window is open and presses its buttons.
#include "ui/AboutWindows.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Turns a length in twips into pixels on the primary screen: 15 twips make one pixel at 96 dpi,
// scaled to the screen's logical dpi. 975 twips give 65 pixels at 96 dpi; at 120 dpi they give
// 81.25, rounded to 81. It needs the application object, since it asks for the primary screen.
int Twips(int twips)
{
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    return qRound(twips / 15.0 * dpi / 96.0);
}

// Position and size are rounded one by one, not the right and bottom edges. TwipsRect(3840, 4560,
// 975, 450) is (256, 304, 65, 30) at 96 dpi.
QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(Twips(left), Twips(top), Twips(width), Twips(height));
}

// Steps that run one after the other, each from the event loop that is running then (that of the
// modal window open at that moment). A step names the window it expects to be the open modal one;
// when another (or none) is open, the script records the fault and hides every modal window so
// that no showing is left blocking the test.
class ModalScript {
public:
    // The expected window is a function, not a pointer, because the steps are written before the
    // windows exist; it is asked when the step's turn comes.
    struct Step {
        QString name;
        std::function<QWidget *()> expected; // the modal window that must be open, or null for none
        std::function<void()> action;
    };

    // Add the steps before Start. RunNext keeps a reference into the list while an action runs,
    // and an append from inside that action could move the step it refers to.
    void Add(const QString &name, std::function<QWidget *()> expected, std::function<void()> action = {})
    {
        steps_.append({name, std::move(expected), std::move(action)});
    }

    // Only queues the first step, so it returns at once. Call it before the click that opens the
    // modal window: that click blocks, and the window's own event loop then runs the steps.
    void Start() { QTimer::singleShot(0, [this] { RunNext(); }); }
    // Turns true when the last step is taken, even before its action has finished, and also after
    // an abort, so that a waiting test ends. It does not mean success: the test must look at the
    // faults as well.
    bool Done() const { return next_ >= steps_.size() || aborted_; }
    // Holds at most one entry, as the script stops at the first wrong window. Failed checks inside
    // an action are reported by QTest and are not listed here.
    QStringList faults;

private:
    void RunNext()
    {
        // The last step queues a further call like every step before it; this return absorbs it
        // and keeps the index below inside the list.
        if (Done())
            return;
        // The index moves on before the action runs. An action that opens a window blocks here
        // while a nested RunNext, called from that window's loop, takes the following step.
        const Step &step = steps_[next_++];
        QWidget *expected = step.expected();
        QWidget *open = QApplication::activeModalWidget();
        // Two null pointers are equal, so a step that expects no window passes when no modal
        // window is open.
        if (open != expected) {
            faults << QStringLiteral("%1: expected %2 open, found %3")
                          .arg(step.name, expected ? expected->objectName() : QStringLiteral("none"),
                               open ? open->objectName() : QStringLiteral("none"));
            aborted_ = true;
            // Modal windows can be stacked: with More open over About, hiding More makes About the
            // active one, and the second round hides that. Each hidden dialog ends its own
            // blocking loop.
            while (QWidget *w = QApplication::activeModalWidget())
                w->hide();
            return;
        }
        // The next step is queued first: the action may open a window and block until it is gone.
        QTimer::singleShot(0, [this] { RunNext(); });
        // A step without an action only checks which window is open.
        if (step.action)
            step.action();
    }

    QList<Step> steps_;
    qsizetype next_ = 0;
    bool aborted_ = false;
};

} // namespace

class TestAbout : public QObject {
    Q_OBJECT

private slots:
    void versionLine_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("line");
        QTest::newRow("this release") << 2 << 0 << 3 << "Quenby Version 2.0 Rev. 3";
        // Two digits in the revision and one in the minor number: both are printed plainly,
        // without padding.
        QTest::newRow("no leading zeros") << 2 << 5 << 10 << "Quenby Version 2.5 Rev. 10";
        QTest::newRow("all zero") << 0 << 0 << 0 << "Quenby Version 0.0 Rev. 0";
    }
    void versionLine()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, revision);
        QFETCH(QString, line);
        QCOMPARE(VersionLine(QStringLiteral("Quenby"), major, minor, revision), line);
    }

    void aboutMoreShowsTheBuildsVersion()
    {
        // Declared before its child window, so it is destroyed after it. The other way round, the
        // parent would delete a child that lives on the stack.
        QWidget main;
        frmAboutMore more(&main);
        more.Form_Load();
        // Written out rather than built with VersionLine: when the program's version changes, this
        // text and the Label9 row of aboutMoreLayout must follow. The rows of versionLine pass
        // their own numbers and can stay.
        QCOMPARE(more.Label9->text(), QStringLiteral("Quenby Version 2.0 Rev. 3"));
        QCOMPARE(more.windowTitle(), QStringLiteral("About Quenby"));
        QCOMPARE(more.Label7->text(), QStringLiteral("https://quenby.invalid/"));
    }

    void aboutLayout_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("place");
        QTest::newRow("Ok") << "butn_ok" << TwipsRect(3840, 4560, 975, 450);
        QTest::newRow("More") << "butn_more" << TwipsRect(360, 4680, 1095, 255);
    }
    void aboutLayout()
    {
        QFETCH(QString, control);
        QFETCH(QRect, place);
        frmAbout about({});
        // 339 by 351 pixels at 96 dpi.
        QCOMPARE(about.size(), QSize(Twips(5085), Twips(5265)));
        QWidget *w = about.findChild<QWidget *>(control);
        // findChild looks the control up by its object name and gives null if there is none;
        // stopping here keeps the next line from using a null pointer.
        QVERIFY(w);
        QCOMPARE(w->geometry(), place);
    }

    void aboutWindowSettings()
    {
        frmAbout about({});
        QVERIFY(about.windowFlags().testFlag(Qt::FramelessWindowHint));
        // windowType leaves out the hint flags, so the frameless hint checked above does not
        // disturb this comparison.
        QCOMPARE(about.windowType(), Qt::Tool); // no task bar button
        QCOMPARE(about.butn_ok->text(), QStringLiteral("Ok"));
        QCOMPARE(about.butn_more->text(), QStringLiteral("More"));
        // A font sized in pixels reports -1 here, so the size has to be set in points.
        QCOMPARE(about.butn_ok->font().pointSizeF(), 15.75);
        QVERIFY(about.butn_ok->font().bold());
        // Tab order: More follows Ok directly, with no other widget between them in the chain.
        QCOMPARE(about.butn_ok->nextInFocusChain(), about.butn_more);
    }

    void aboutMoreLayout_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("place");
        // A null QString means that the row checks the place only. An empty but non-null text
        // would be compared.
        QTest::addColumn<QString>("text");
        QTest::newRow("Image1") << "Image1" << TwipsRect(240, 120, 3750, 495) << QString();
        QTest::newRow("Label9") << "Label9" << TwipsRect(600, 720, 2775, 255) << "Quenby Version 2.0 Rev. 3";
        QTest::newRow("Label2") << "Label2" << TwipsRect(240, 1080, 1215, 255) << "Programming By:";
        QTest::newRow("Label4") << "Label4" << TwipsRect(1560, 1080, 2415, 255) << "The Quenby developers";
        QTest::newRow("Label3") << "Label3" << TwipsRect(120, 1440, 1335, 255) << "Design By:";
        QTest::newRow("Label5") << "Label5" << TwipsRect(1560, 1440, 1575, 495) << "The Quenby developers";
        QTest::newRow("Label6") << "Label6" << TwipsRect(120, 2040, 3975, 255) << "Find us on the web at:";
        QTest::newRow("Label7") << "Label7" << TwipsRect(600, 2400, 3495, 255) << "https://quenby.invalid/";
        QTest::newRow("Label1") << "Label1" << TwipsRect(360, 2760, 3615, 615) << QString();
        QTest::newRow("Label8") << "Label8" << TwipsRect(360, 3360, 3615, 375) << QString();
        QTest::newRow("OK") << "butn_ok" << TwipsRect(2760, 3600, 1095, 375) << "OK";
    }
    void aboutMoreLayout()
    {
        QFETCH(QString, control);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        QWidget main;
        frmAboutMore more(&main);
        more.Form_Load();
        // 281 by 271 pixels at 96 dpi.
        QCOMPARE(more.size(), QSize(Twips(4215), Twips(4065)));
        QWidget *w = more.findChild<QWidget *>(control);
        QVERIFY(w);
        QCOMPARE(w->geometry(), place);
        // The text is read as a property, so one line serves both the labels and the button.
        if (!text.isNull())
            QCOMPARE(w->property("text").toString(), text);
    }

    // Form_Load is not called here: what this test checks has to be in place once the window is
    // constructed.
    void aboutMoreWindowSettings()
    {
        QWidget main;
        frmAboutMore more(&main);
        const Qt::WindowFlags flags = more.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(more.minimumSize(), more.maximumSize()); // fixed border
        QCOMPARE(more.parentWidget(), &main);
        QVERIFY(!more.windowIcon().isNull());
        // Credits and notices are the program's own: every label says something.
        for (QLabel *label : more.findChildren<QLabel *>())
            if (label != more.Image1 && label != more.Label9)
                QVERIFY2(!label->text().isEmpty(), qPrintable(label->objectName()));
    }

    // The places were drawn for a narrow font: with this desktop's font no text may be cut off.
    void aboutMoreTextsFitTheirPlaces()
    {
        QWidget main;
        frmAboutMore more(&main);
        // Fills in the version line first, so that its real text is measured too.
        more.Form_Load();
        for (QLabel *label : more.findChildren<QLabel *>()) {
            if (label == more.Image1)
                continue;
            const QFontMetrics metrics(label->font());
            const QRect box = label->contentsRect();
            // The height offered is over a million pixels, so the result shows the height the text
            // really needs. Without word wrap a long text shows up as too wide; with it, as too
            // high. A place 615 twips high is 41 pixels at 96 dpi: with 17-pixel lines, two lines
            // (34) fit and three (51) do not.
            const QRect needed = metrics.boundingRect(box.x(), box.y(), box.width(), 1 << 20,
                                                      label->wordWrap() ? int(Qt::TextWordWrap) : 0, label->text());
            QVERIFY2(needed.width() <= box.width() && needed.height() <= box.height(),
                     qPrintable(QStringLiteral("%1 needs %2x%3 in %4x%5")
                                    .arg(label->objectName())
                                    .arg(needed.width())
                                    .arg(needed.height())
                                    .arg(box.width())
                                    .arg(box.height())));
        }
    }

    // About, More, OK, Ok: back at the main window, both windows hidden and still loaded.
    void okButtonsHideInOrder()
    {
        QWidget main;
        AboutWindows about(&main);
        ModalScript script;
        // A failed check returns from this lambda only, before the button is pressed. The window
        // then stays open, the next step finds it in place of its own, and the script hides it, so
        // a failure here cannot block the test.
        script.Add("About open", [&] { return about.About(); }, [&] {
            QCOMPARE(about.About()->focusWidget(), about.About()->butn_ok);
            QVERIFY(about.About()->parentWidget() == nullptr);
            // This click returns only when More has been dismissed; the next step runs inside it.
            about.About()->butn_more->click();
        });
        script.Add("More open", [&] { return about.AboutMore(); }, [&] {
            QCOMPARE(about.AboutMore()->parentWidget(), &main);
            QVERIFY(about.About()->isVisible()); // frmAbout stays open behind it
            about.AboutMore()->butn_ok->click();
        });
        script.Add("back at About", [&] { return about.About(); }, [&] {
            QVERIFY(!about.AboutMore()->isVisible());
            about.About()->butn_ok->click();
        });
        script.Add("back at the main window", [] { return nullptr; });
        script.Start();
        // Blocks until About is hidden. The steps that need an open window run inside this call;
        // the last may still be queued when it returns, which is why the next line waits.
        about.Butn_About_Click();
        QTRY_VERIFY(script.Done());
        QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(u'\n')));
        QVERIFY(about.About() && !about.About()->isVisible());
        QVERIFY(about.AboutMore() && !about.AboutMore()->isVisible());
        // The windows were hidden, not unloaded, so one load covers the whole run.
        QCOMPARE(about.AboutMoreLoads(), 1);
    }

    // A second "More" shows the same loaded window; after a title-bar close it is loaded again.
    void moreAgainAndAfterTitleBarClose()
    {
        QWidget main;
        AboutWindows about(&main);
        // Watches the window without owning it and turns null when it is deleted, so a new window
        // at the same address cannot pass for the first.
        QPointer<frmAboutMore> first;
        QStringList texts;
        // Collects the title and the label texts in the order of the window's children, so that
        // two showings can be compared as lists.
        auto textsOf = [](frmAboutMore *more) {
            QStringList t{more->windowTitle()};
            for (QLabel *label : more->findChildren<QLabel *>())
                t << label->text();
            return t;
        };
        ModalScript script;
        auto aboutOpen = [&] { return about.About(); };
        auto moreOpen = [&] { return about.AboutMore(); };
        script.Add("About", aboutOpen, [&] { about.About()->butn_more->click(); });
        script.Add("More, first", moreOpen, [&] {
            first = about.AboutMore();
            texts = textsOf(first);
            about.AboutMore()->butn_ok->click();
        });
        script.Add("About again", aboutOpen, [&] { about.About()->butn_more->click(); });
        script.Add("More, second", moreOpen, [&] {
            QCOMPARE(about.AboutMore(), first.data());
            QCOMPARE(textsOf(about.AboutMore()), texts);
            // Unlike the OK button, which hides the window, closing unloads it: the next step
            // finds no AboutMore.
            about.AboutMore()->close(); // the title bar's close button
        });
        script.Add("About after the close", aboutOpen, [&] {
            QVERIFY(!about.AboutMore());
            about.About()->butn_more->click();
        });
        script.Add("More, loaded again", moreOpen, [&] {
            // The reloaded window must be filled in again, version line included, to match the
            // first one.
            QCOMPARE(textsOf(about.AboutMore()), texts);
            about.AboutMore()->butn_ok->click();
        });
        script.Add("About, last", aboutOpen, [&] { about.About()->butn_ok->click(); });
        script.Add("main window", [] { return nullptr; });
        script.Start();
        about.Butn_About_Click();
        QTRY_VERIFY(script.Done());
        QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(u'\n')));
        // The first More and the one after the close each load the window; the second More reuses
        // the first.
        QCOMPARE(about.AboutMoreLoads(), 2);
        // Deletion may come later than the close, from the event loop, so the test waits for it.
        QTRY_VERIFY(!first); // the closed window was deleted
    }

    // A second "About" shows the same frmAbout.
    void aboutAgainIsTheSameWindow()
    {
        QWidget main;
        AboutWindows about(&main);
        QPointer<frmAbout> first;
        ModalScript script;
        script.Add("first", [&] { return about.About(); }, [&] {
            first = about.About();
            about.About()->butn_ok->click();
        });
        script.Add("closed", [] { return nullptr; });
        script.Start();
        about.Butn_About_Click();
        QTRY_VERIFY(script.Done());

        // A script runs once: its index stays at the end, so the second showing needs a script of
        // its own.
        ModalScript again;
        again.Add("second", [&] { return about.About(); }, [&] {
            QCOMPARE(about.About(), first.data());
            about.About()->reject(); // Escape hides, as Ok does
        });
        again.Add("closed", [] { return nullptr; });
        again.Start();
        about.Butn_About_Click();
        QTRY_VERIFY(again.Done());
        // The faults of both scripts are joined, so one message covers both showings.
        QVERIFY2(script.faults.isEmpty() && again.faults.isEmpty(),
                 qPrintable((script.faults + again.faults).join(u'\n')));
        QCOMPARE(about.About(), first.data());
    }

    // Shut-down after the windows were dismissed: both are gone afterwards.
    void unloadAllAfterUse()
    {
        QWidget main;
        AboutWindows about(&main);
        ModalScript script;
        script.Add("About", [&] { return about.About(); }, [&] { about.About()->butn_more->click(); });
        script.Add("More", [&] { return about.AboutMore(); }, [&] { about.AboutMore()->butn_ok->click(); });
        script.Add("About", [&] { return about.About(); }, [&] { about.About()->butn_ok->click(); });
        script.Add("main", [] { return nullptr; });
        script.Start();
        about.Butn_About_Click();
        QTRY_VERIFY(script.Done());
        QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(u'\n')));

        // Taken before UnloadAll, because afterwards the accessors return null and could not show
        // whether the windows were really deleted.
        QPointer<frmAbout> aboutWindow = about.About();
        QPointer<frmAboutMore> moreWindow = about.AboutMore();
        about.UnloadAll();
        QVERIFY(!about.About() && !about.AboutMore());
        // The accessors are null at once, while the deletion itself may wait for the event loop.
        QTRY_VERIFY(!aboutWindow && !moreWindow);
        about.UnloadAll(); // nothing loaded: nothing happens
    }

    // The session ending while both windows are open: their showings end and nothing is left.
    void unloadAllWhileOpen()
    {
        QWidget main;
        AboutWindows about(&main);
        QPointer<frmAbout> aboutWindow;
        QPointer<frmAboutMore> moreWindow;
        ModalScript script;
        script.Add("About", [&] { return about.About(); }, [&] { about.About()->butn_more->click(); });
        script.Add("More", [&] { return about.AboutMore(); }, [&] {
            aboutWindow = about.About();
            moreWindow = about.AboutMore();
            // Called from inside both showings: the click on About's More button and
            // Butn_About_Click are still on the stack. The windows must therefore outlive this
            // call until those loops have unwound.
            about.UnloadAll();
        });
        script.Add("all closed", [] { return nullptr; });
        script.Start();
        // That this call returns shows that the outer showing ended, although no Ok button was
        // pressed.
        about.Butn_About_Click();
        QTRY_VERIFY(script.Done());
        QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(u'\n')));
        QTRY_VERIFY(!aboutWindow && !moreWindow);
    }

    // Never loaded: unloading touches nothing.
    void unloadAllNeverLoaded()
    {
        QWidget main;
        AboutWindows about(&main);
        about.UnloadAll();
        // Asking for the windows does not load them, and neither does unloading.
        QVERIFY(!about.About() && !about.AboutMore());
        QCOMPARE(about.AboutMoreLoads(), 0);
    }
};

// Creates the QApplication before the tests run; the widgets and the screen lookup in Twips depend
// on it.
QTEST_MAIN(TestAbout)
#include "test_about.moc"
