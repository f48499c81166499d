// The main window: its controls at their places, the handlers wired to the working objects, the
// tray icon that hides and brings back the window, the new-mail notification with its sound, and
// the load and unload.
#include "ui/QuenbyMain.h"

#include "common/NumberText.h"
#include "common/WildcardMatch.h"
#include "platform/sound/SoundProcessPlayer.h"
#include "platform/DesktopNotifications.h"
#include "platform/MessageBoxes.h"
#include "platform/desktop/QtFileDialog.h"
#include "platform/desktop/QtTrayIcon.h"
#include "platform/net/SystemWinsock.h"
#include "ui/Accessibility.h"
#include "ui/Artwork.h"
#include "ui/PaintPacing.h"
#include "common/BenchSwitches.h"
#include "ui/PlayerBar.h"
#include "ui/WindowPlacement.h"

#include <QCheckBox>
#include <QDateTime>
#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolButton>

namespace {

// Places in the window's design are in twips: 15 make a pixel at 96 dots per inch.
int Twips(int twips, qreal dpi)
{
    return qRound(twips / 15.0 * dpi / 96.0);
}

// A push button whose caption is word-wrapped over as many lines as its width needs.
class WrappingButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        option.text.clear();
        p.drawControl(QStyle::CE_PushButton, option);
        const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        p.drawItemText(area.adjusted(1, 1, -1, -1), Qt::AlignCenter | Qt::TextWordWrap, palette(), isEnabled(),
                       caption, QPalette::ButtonText);
    }
};

const QString SoundFilter = QStringLiteral("Wave Sound Files (*.wav)|*.wav|AVI Movie (*.avi)|*.avi");

QString DeviceTypeFor(const QString &fileName)
{
    return WildcardMatch(fileName, u"*.avi") ? QStringLiteral("AVIVideo") : QStringLiteral("WaveAudio");
}

// A status line shows the start of its text, where what happened is said; a text too long for the
// line is there in full in the line's tooltip.
void ShowLine(QLineEdit *line, const QString &text)
{
    line->setText(text);
    line->setCursorPosition(0);
    // The line keeps 2 pixels free at each side of its text, within its text margins.
    const QMargins margins = line->textMargins();
    const int room = line->contentsRect().width() - margins.left() - margins.right() - 4;
    line->setToolTip(line->fontMetrics().horizontalAdvance(text) > room ? text : QString());
}

} // namespace

QuenbyMain::QuenbyMain(const MainComponents &components, QWidget *parent)
    : QWidget(parent), components_(components)
{
    setObjectName(QStringLiteral("QuenbyMain"));
    setWindowTitle(QStringLiteral("Quenby"));
    if (!components_.tray) {
        ownTray_ = std::make_unique<QtTrayIcon>();
        components_.tray = ownTray_.get();
    }
    if (!components_.player) {
        ownPlayer_ = std::make_unique<SoundProcessPlayer>();
        components_.player = ownPlayer_.get();
    }
    if (!components_.fileDialog) {
        ownFileDialog_ = std::make_unique<QtFileDialog>(this);
        components_.fileDialog = ownFileDialog_.get();
    }
    // A fixed border with the close button only: no minimize and no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The desktop is handed every size the window's icon offers, at the window's making.
    const int largest = LargestWindowIcon(screen());
    noMailIcon_ = LoadIcon(101, largest);
    newMailIcon_ = LoadIcon(102, largest);
    BuildControls();
    SetFonts();
    SetStyles();
    SetTooltips();
    SetFocusOrder();
    BuildContextMenu();
    MakeAccessible(*this);
    if (!BenchSwitchedOff("paint-pacing"))
        new PaintPacer(*this);

    if (!components_.imapSocket) {
        ownImapSocket_ = std::make_unique<SystemWinsock>();
        components_.imapSocket = ownImapSocket_.get();
    }
    if (!components_.pushSocket) {
        ownPushSocket_ = std::make_unique<SystemWinsock>();
        components_.pushSocket = ownPushSocket_.get();
    }
    session_ = std::make_unique<MailCheck>(*components_.socket, *components_.imapSocket, *components_.pushSocket,
                                           *components_.clock, this);
    if (components_.roundSocket) {
        if (!components_.roundImapSocket) {
            ownRoundImapSocket_ = std::make_unique<SystemWinsock>();
            components_.roundImapSocket = ownRoundImapSocket_.get();
        }
        roundSession_ = std::make_unique<CheckSession>(*components_.roundSocket, *components_.clock);
        roundImap_ = std::make_unique<ImapCheck>(*components_.roundImapSocket, *components_.clock);
        othersPop3_ = std::make_unique<SessionCheck>(*roundSession_);
        othersImap_ = std::make_unique<SessionCheck>(*roundImap_);
        othersCheck_ = std::make_unique<ProtocolCheck>(*othersPop3_, *othersImap_);
        round_ = std::make_unique<CheckRound>(*othersCheck_);
    }
    scheduler_ = std::make_unique<CheckScheduler>(
        Txt_Interval->text(), [this] { StartCheck(); }, [this] { return !components_.boxes->AnyOpen(); },
        [this] { return TypingIntoAccount(); }, this);
    scheduler_->HoldWhile([this] { return session_->LoginHeld(FieldsAccount()); });

    // The player's values in the window's design, before the load restores the sound file.
    MMControl1().SetDeviceType(QStringLiteral("WaveAudio"));
    MMControl1().SetFileName(QStringLiteral("EMail1.wav"));
    WireHandlers();
    WireSession();
    WireRound();
}

QuenbyMain::~QuenbyMain()
{
    // The working objects go before the child widgets do: no signal a widget sends while it is
    // being destroyed (a focus change, a text cleared) may reach them, nor one of a component's.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
    for (QObject *component : {static_cast<QObject *>(components_.socket), static_cast<QObject *>(components_.roundSocket),
                               static_cast<QObject *>(components_.imapSocket),
                               static_cast<QObject *>(components_.pushSocket),
                               static_cast<QObject *>(components_.roundImapSocket),
                               static_cast<QObject *>(components_.tray),
                               static_cast<QObject *>(components_.player),
                               static_cast<QObject *>(components_.notifications)})
        if (component)
            QObject::disconnect(component, nullptr, this, nullptr);
}

void QuenbyMain::BuildControls()
{
    const qreal dpi = screen() ? screen()->logicalDotsPerInch() : 96.0;
    auto place = [dpi](QWidget *w, const char *name, int left, int top, int width, int height) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(Twips(left, dpi), Twips(top, dpi), Twips(width, dpi), Twips(height, dpi));
    };
    auto label = [&](const char *name, const QString &text, int l, int t, int w, int h, Qt::Alignment align) {
        auto *lbl = new QLabel(text, this);
        lbl->setAlignment(align | Qt::AlignTop);
        place(lbl, name, l, t, w, h);
        return lbl;
    };
    auto button = [&](const char *name, const QString &text, int l, int t, int w, int h) {
        auto *b = new QPushButton(text, this);
        place(b, name, l, t, w, h);
        return b;
    };
    auto line = [&](const char *name, const QString &text, int l, int t, int w, int h) {
        auto *e = new QLineEdit(text, this);
        place(e, name, l, t, w, h);
        return e;
    };
    auto combo = [&](const char *name, const QString &text, int l, int t, int w, int h) {
        auto *c = new QComboBox(this);
        c->setEditable(true);
        c->setCompleter(nullptr);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setEditText(text);
        place(c, name, l, t, w, h);
        return c;
    };

    // The client area at its place in the window's design.
    setGeometry(Twips(4665, dpi), Twips(3300, dpi), Twips(5655, dpi), Twips(5070, dpi));
    setFixedSize(Twips(5655, dpi), Twips(5070, dpi));
    Label1 = label("Label1", QStringLiteral("Mail Server :"), -120, 240, 1455, 375, Qt::AlignRight);
    Cmb_Server = combo("Cmb_Server", QString(), 1440, 240, 3255, 315);
    butn_remove = new WrappingButton(QStringLiteral("Remove This User"), this);
    place(butn_remove, "butn_remove", 4800, 240, 735, 1095);
    Label2 = label("Label2", QStringLiteral("User Name :"), -120, 600, 1455, 375, Qt::AlignRight);
    Cmb_Name = combo("Cmb_Name", QStringLiteral("UserName"), 1440, 600, 3255, 315);
    Label3 = label("Label3", QStringLiteral("Password :"), -120, 960, 1455, 375, Qt::AlignRight);
    Txt_Pass = line("Txt_Pass", QStringLiteral("password"), 1440, 960, 3015, 285);
    Txt_Pass->setEchoMode(QLineEdit::Password);
    Txt_Pass->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42 }")); // one "*" per character
    Butn_Check = button("Butn_Check", QStringLiteral("Quenby Now!"), 120, 1440, 3855, 495);
    Butn_Check->setDefault(true);
    Butn_Cancel = button("Butn_Cancel", QStringLiteral("Cancel"), 4080, 1440, 1455, 495);
    Label6 = label("Label6", QStringLiteral("Sound/Clip  to play when mail arrives :"), 240, 2040, 2055, 615,
                   Qt::AlignLeft);
    Label6->setWordWrap(true);
    MMControl1Place = new PlayerBar(*components_.player, this);
    place(MMControl1Place, "MMControl1", 2400, 2160, 840, 450);
    Buttn_changeSnd = button("Buttn_changeSnd", QStringLiteral("Change Sound/Clip"), 3360, 2160, 2175, 495);
    Txt_SndFile = line("Txt_SndFile", QString(), 120, 2760, 5415, 420);
    Txt_SndFile->setReadOnly(true);
    butn_hide = button("butn_hide", QStringLiteral("Hide"), 3600, 3240, 855, 495);
    Butn_About = button("Butn_About", QStringLiteral("About"), 4560, 3240, 975, 495);
    Label7 = label("Label7", QStringLiteral("Interval :"), 600, 3360, 1095, 375, Qt::AlignRight);
    Txt_Interval = line("Txt_Interval", QStringLiteral("5"), 1800, 3360, 615, 345);
    Txt_Interval->setMaxLength(3);
    Txt_Interval->setAlignment(Qt::AlignCenter);
    Label8 = label("Label8", QStringLiteral("Minutes"), 2520, 3360, 855, 375, Qt::AlignLeft);
    Label4 = label("Label4", QStringLiteral("Last Checked :"), 120, 3840, 1575, 375, Qt::AlignRight);
    Txt_LastCheck = line("Txt_LastCheck", QStringLiteral("Never"), 1800, 3840, 2775, 420);
    chk_stmin = new QCheckBox(QStringLiteral("Start Minimized"), this);
    place(chk_stmin, "chk_stmin", 3840, 3840, 1815, 270);
    Label5 = label("Label5", QStringLiteral("Last Status :"), 120, 4320, 1575, 375, Qt::AlignRight);
    Txt_lastStatus = line("Txt_lastStatus", QStringLiteral("Unknown"), 1920, 4320, 3735, 300);
    txt_winsock = line("txt_winsock", QStringLiteral("Unknown"), 120, 4680, 5415, 300);
    for (QLineEdit *status : {Txt_LastCheck, Txt_lastStatus, txt_winsock}) {
        status->setReadOnly(true);
        status->setFrame(false);
    }
    // The check box lies above the right end of the last-checked line, where the two overlap.
    chk_stmin->raise();
}

void QuenbyMain::SetFonts()
{
    auto font = [](const char *family, qreal points) {
        QFont f{QString::fromLatin1(family)};
        f.setPointSizeF(points);
        return f;
    };
    // Every control without a font of its own takes the window's.
    setFont(font("Comic Sans MS", 9.75));
    const QFont labels = font("Comic Sans MS", 11.25);
    for (QWidget *w : std::initializer_list<QWidget *>{Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8,
                                                       Buttn_changeSnd, Txt_SndFile, Txt_Interval, Txt_LastCheck,
                                                       Txt_lastStatus, txt_winsock})
        w->setFont(labels);
    for (QWidget *w : std::initializer_list<QWidget *>{Cmb_Server, Cmb_Name, Txt_Pass})
        w->setFont(font("MS Sans Serif", 8.25));
    butn_remove->setFont(font("Comic Sans MS", 9));
    Butn_Check->setFont(font("Comic Sans MS", 14.25));
}

void QuenbyMain::SetStyles()
{
    // The status lines read like lines of text: no border, the window's own colour.
    for (QLineEdit *status : {Txt_LastCheck, Txt_lastStatus, txt_winsock}) {
        QPalette p = status->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Window));
        status->setPalette(p);
        status->setAlignment(Qt::AlignLeft | Qt::AlignTop); // level with the label beside it
    }
    // The sound-file line shows the file; it is changed only through the file dialog. Its
    // background is the light colour of 3-D edges facing the light (Midlight; Light is the
    // highlight, white in most palettes, which made the line look like a field to type in).
    QPalette p = Txt_SndFile->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Midlight));
    Txt_SndFile->setPalette(p);
}

void QuenbyMain::SetTooltips()
{
    Cmb_Server->setToolTip(QStringLiteral("Mail Server name\nWrite pop3s://server for an encrypted connection,\n"
                                          "pop3+starttls://server to secure port 110 with STLS;\n"
                                          "imap://server for an IMAP mailbox, imaps://server for IMAP over TLS,\n"
                                          "imap+starttls://server to secure port 143 with STARTTLS\n"
                                          "Options: right-click the window, or press Ctrl+Comma"));
    Cmb_Name->setToolTip(QStringLiteral("Your user name"));
    Txt_Pass->setToolTip(QStringLiteral("Your password"));
    Butn_Check->setToolTip(QStringLiteral("Connect to Mail Server"));
    Butn_Cancel->setToolTip(QStringLiteral("Abort connection"));
    Buttn_changeSnd->setToolTip(QStringLiteral("Change the sound or AVI clip that is played when new mail arrives"));
    butn_hide->setToolTip(QStringLiteral("Hide window, click icon in taskbar to restore"));
    Butn_About->setToolTip(QStringLiteral("About Quenby"));
    Txt_Interval->setToolTip(QStringLiteral("Interval in minutes"));
}

void QuenbyMain::SetFocusOrder()
{
    const QList<QWidget *> order{Cmb_Server,     Cmb_Name,     Txt_Pass,
                                 Butn_Check,     Buttn_changeSnd, Txt_SndFile,
                                 MMControl1Place->PlayButton,  Txt_LastCheck, Txt_lastStatus,
                                 Txt_Interval,   Butn_Cancel,  Butn_About,
                                 txt_winsock,    butn_remove,  butn_hide,
                                 chk_stmin};
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    // The player's other buttons are reached by the mouse only, so the order stays the window's.
    MMControl1Place->PrevButton->setFocusPolicy(Qt::ClickFocus);
    MMControl1Place->StopButton->setFocusPolicy(Qt::ClickFocus);
    Cmb_Server->setFocus();
}

// The window has no room for another button, so the Options window is reached through a menu on
// the window itself, and a key.
void QuenbyMain::BuildContextMenu()
{
    ContextMenu = new QMenu(this);
    ContextMenu->setObjectName(QStringLiteral("ContextMenu"));
    OptionsAction = ContextMenu->addAction(QStringLiteral("&Options..."));
    OptionsAction->setObjectName(QStringLiteral("OptionsAction"));
    OptionsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    OptionsAction->setShortcutContext(Qt::WindowShortcut);
    AboutAction = ContextMenu->addAction(QStringLiteral("&About"));
    AboutAction->setObjectName(QStringLiteral("AboutAction"));
    addAction(OptionsAction); // its key works while the menu is closed
    connect(OptionsAction, &QAction::triggered, this, &QuenbyMain::OptionsRequested);
    connect(AboutAction, &QAction::triggered, Butn_About, &QPushButton::click);
}

// Reached from the window's background, its labels and its buttons: the boxes and lines keep the
// menus of their own.
void QuenbyMain::contextMenuEvent(QContextMenuEvent *event)
{
    ContextMenu->popup(event->globalPos());
    event->accept();
}

void QuenbyMain::WireHandlers()
{
    connect(Butn_Check, &QPushButton::clicked, this, &QuenbyMain::Butn_Check_Click);
    connect(Butn_Cancel, &QPushButton::clicked, this, &QuenbyMain::Butn_Cancel_Click);
    connect(Txt_Interval, &QLineEdit::textChanged, this,
            [this](const QString &text) { scheduler_->Txt_Interval_Change(text); });
    WireAccountHandlers();
    connect(butn_hide, &QPushButton::clicked, this, &QuenbyMain::butn_hide_Click);
    connect(Buttn_changeSnd, &QPushButton::clicked, this, &QuenbyMain::Buttn_changeSnd_Click);
    connect(Txt_SndFile, &QLineEdit::textChanged, this, &QuenbyMain::Txt_SndFile_Change);
    Txt_SndFile->installEventFilter(this); // QLineEdit has no double-click signal
    connect(&cSysTray1(), &TrayIcon::MouseDown, this, &QuenbyMain::cSysTray1_MouseDown);
    connect(&cSysTray1(), &TrayIcon::MouseDblClick, this, &QuenbyMain::cSysTray1_MouseDblClick);
    connect(&MMControl1(), &MediaPlayer::PlayClick, this, &QuenbyMain::MMControl1_PlayClick);
    connect(&MMControl1(), &MediaPlayer::PlayCompleted, this, &QuenbyMain::MMControl1_PlayCompleted);
    if (components_.notifications) // a click on the new-mail message does what a click on the tray icon does
        connect(components_.notifications, &DesktopNotifications::Activated, this, &QuenbyMain::RestoreWindow);
}

// The check's reports, written into the fields of the window's design as they come.
void QuenbyMain::WireSession()
{
    MailCheck *s = session_.get();
    connect(s, &MailCheck::ShowStatus, this, [this](const QString &text) { ShowLine(Txt_lastStatus, text); });
    connect(s, &MailCheck::ShowReply, this, [this](const QString &text) { ShowLine(txt_winsock, text); });
    connect(s, &MailCheck::ShowCount, this, [this](const QString &countLine, const QString &time) {
        ShowLine(Txt_lastStatus, countLine);
        ShowLine(Txt_LastCheck, time);
    });
    // Modal: the check goes on when the user has closed the box.
    connect(s, &MailCheck::ShowBox, this,
            [this](const QString &text, const QString &title) { components_.boxes->Show(text, title); });
    connect(s, &MailCheck::CheckCounted, this, [this](qint32 msgCount, qint32 lastCount) {
        if (!resultsByRound_)
            ShowCheckResult(msgCount, lastCount);
    });
    connect(s, &MailCheck::AccountChecked, this, &QuenbyMain::RememberAccount);
    // The end of every check of the boxes goes into the status board, in a round or not.
    connect(&s->AsAccountCheck(), &AccountCheck::Finished, this, [this](const CheckOutcome &outcome) {
        status_.Record(session_->AsAccountCheck().Account(), outcome, QDateTime::currentDateTime());
    });
    // Mail push told is a check result of its own; after a round it is shown as the design shows
    // one account's, the lines of the round's other accounts kept in the tip.
    connect(s, &MailCheck::PushCounted, this,
            [this](const CheckAccount &account, qint32 count, qint32 lastCount, bool polled) {
                if (polled)
                    return; // the answer to a check, followed as one
                status_.Record(account, {count, lastCount, QString()}, QDateTime::currentDateTime());
                if (!resultsByRound_)
                    return; // shown by CheckCounted
                ShowCheckResult(count, lastCount);
                if (round_ && !round_->Result().problems.isEmpty())
                    ShowTip(tipBase_ + u'\n' + round_->Result().problems.join(u'\n'));
            });
    // Which of the account's boxes the user has typed into since the last check began; only
    // the user's own edits count, not a completion or a restore.
    connect(s, &MailCheck::CheckBegan, this, [this] { typedSinceCheck_.clear(); });
    for (QWidget *box : {static_cast<QWidget *>(Cmb_Server), static_cast<QWidget *>(Cmb_Name),
                         static_cast<QWidget *>(Txt_Pass)}) {
        auto *edit = box == Txt_Pass ? Txt_Pass : static_cast<QComboBox *>(box)->lineEdit();
        connect(edit, &QLineEdit::textEdited, this, [this, box] { typedSinceCheck_.insert(box); });
        // Push belongs to the account the fields show: another one there ends it.
        connect(edit, &QLineEdit::textChanged, this, [this] { session_->AccountShown(FieldsAccount()); });
    }
}

// A scheduled check waits while the keyboard focus is in one of the account's boxes and the user
// has changed its text since the last check began. A hidden or minimized window has been left.
bool QuenbyMain::TypingIntoAccount() const
{
    if (!isVisible() || isMinimized())
        return false;
    const QWidget *focused = focusWidget();
    for (const QWidget *box : typedSinceCheck_)
        if (focused && (focused == box || box->isAncestorOf(focused)))
            return true;
    return false;
}

void QuenbyMain::WatchNetwork(NetworkWatch &watch)
{
    scheduler_->WatchNetwork(watch);
    if (round_)
        round_->SetNetworkAway([watched = QPointer<NetworkWatch>(&watch)] {
            return watched && watched->Known() && !watched->Online();
        });
    connect(&watch, &NetworkWatch::OnlineChanged, session_.get(), &MailCheck::NetworkOnline);
    connect(&watch, &NetworkWatch::Resumed, session_.get(), &MailCheck::NetworkResumed);
    connect(scheduler_->Network(), &NetworkHold::ShowStatus, this,
            [this](const QString &text) { ShowLine(Txt_lastStatus, text); });
}

// The round's check of the other accounts follows the dialogue's choices as the boxes' check does.
void QuenbyMain::SetChoices(const Choices &choices)
{
    choices_ = choices;
    if (roundSession_)
        roundSession_->SetChoices(choices);
    if (roundImap_)
        roundImap_->SetChoices(choices);
}

CheckAccount QuenbyMain::FieldsAccount() const
{
    return {Cmb_Server->currentText(), Cmb_Name->currentText(), Txt_Pass->text()};
}

// With "Check all saved accounts" every check is a round: the account in the boxes as always,
// then the others. A scheduled check while a round runs is skipped.
void QuenbyMain::StartCheck()
{
    if (round_ && round_->Running())
        return; // also when the choice was turned off while the round runs
    if (!RoundsOn()) {
        resultsByRound_ = false;
        if (session_->Disconnected()) // else "Allready Connected": the running one is followed
            FollowFieldsCheck();
        session_->StartCheck(FieldsAccount());
        return;
    }
    BeginRound();
}

// The account in the boxes as this check sees it: its end goes into the status board.
void QuenbyMain::FollowFieldsCheck()
{
    const CheckAccount account = FieldsAccount();
    status_.SetBoxesAccount(account.server, account.userName);
    session_->AsAccountCheck().Follow(account);
}

void QuenbyMain::Butn_Check_Click()
{
    if (round_ && round_->Running())
        return; // a check is under way: the round's
    if (!RoundsOn()) {
        if (session_->Disconnected()) {
            resultsByRound_ = false;
            FollowFieldsCheck();
        }
        session_->Butn_Check_Click(FieldsAccount());
        return;
    }
    if (session_->Disconnected())
        BeginRound();
}

// Cancel ends the whole round.
void QuenbyMain::Butn_Cancel_Click()
{
    if (round_)
        round_->Cancel();
    session_->Butn_Cancel_Click();
}

bool QuenbyMain::RoundsOn() const
{
    return round_ && choices_.checkAllAccounts;
}

void QuenbyMain::BeginRound()
{
    resultsByRound_ = true;
    const CheckAccount account = FieldsAccount();
    status_.SetBoxesAccount(account.server, account.userName);
    round_->Begin(&session_->AsAccountCheck(), account, OtherAccounts());
}

// Every account of the history but the one in the boxes, each once, with its known count.
QList<RoundAccount> QuenbyMain::OtherAccounts() const
{
    const CheckAccount fields = FieldsAccount();
    QList<RoundAccount> others;
    QSet<QPair<QString, QString>> seen{{fields.server, fields.userName}};
    for (int i = 0; i < history_.Count(); ++i) {
        const Account entry = history_.Entry(i);
        if (seen.contains({entry.server, entry.name}))
            continue;
        seen.insert({entry.server, entry.name});
        RoundAccount other{{entry.server, entry.name, entry.password}, entry.knownCount, QString()};
        if (entry.password.isEmpty())
            other.skipped = entry.undeciphered.isEmpty() ? QStringLiteral("skipped, no password saved")
                                                         : QStringLiteral("skipped, its saved password cannot be "
                                                                          "deciphered");
        others << other;
    }
    return others;
}

void QuenbyMain::WireRound()
{
    if (!round_)
        return;
    connect(round_.get(), &CheckRound::ResultChanged, this, &QuenbyMain::ShowRoundResult);
    connect(round_.get(), &CheckRound::FirstNewMail, this, [this] {
        bool cancel = false;
        MMControl1_PlayClick(&cancel);
    });
    connect(round_.get(), &CheckRound::Ended, this, &QuenbyMain::TellRoundEnd);
    // Each account found with new mail, as a check of the boxes' account alone tells it.
    connect(round_.get(), &CheckRound::AccountFinished, this,
            [this](const CheckAccount &account, const CheckOutcome &outcome, bool isFirst) {
                if (!isFirst) // the boxes' own check is followed by statusCheck_
                    status_.Record(account, outcome, QDateTime::currentDateTime());
                if (outcome.count && *outcome.count > outcome.lastCount)
                    emit NewMailFound(account, *outcome.count - outcome.lastCount, *outcome.count);
            });
    // Each account keeps its own known count in the history.
    connect(roundSession_.get(), &CheckSession::AccountChecked, this, &QuenbyMain::RememberAccount);
    connect(roundImap_.get(), &ImapCheck::AccountChecked, this, &QuenbyMain::RememberAccount);
}

// ---- Start-up and shut-down ----

void QuenbyMain::Start()
{
    Form_Load();
    KeepInsideScreen(*this); // where the layout puts it, unless part of it would be off the screen
    if (!Minimized())
        show();
    else if (!cSysTray1().Available())
        ShowMinimized(*this); // without a tray the task bar is the only way back
}

void QuenbyMain::Form_Load()
{
    if (GiveCipherKey)
        GiveCipherKey();
    if (RestoreSettings)
        RestoreSettings();

    setWindowIcon(noMailIcon_);
    cSysTray1().Set_trayicon(windowIcon());
    cSysTray1().Set_intray(true);

    MMControl1().SetNotify(true);
    MMControl1().SetWait(false);
    MMControl1().SetShareable(false);
    MMControl1().SetDeviceType(DeviceTypeFor(MMControl1().FileName()));
    Txt_SndFile->setText(MMControl1().FileName());

    Session().GiveFirstValues();
    InServerChange = false;
    Scheduler().CheckInterval = ParseNumber(Txt_Interval->text());
    Scheduler().MinutesLeft = Scheduler().CheckInterval;

    // "UserName" is the box's text before anything was restored: no account to check yet.
    if (Cmb_Name->currentText() != QLatin1String("UserName"))
        StartCheck();

    // Only a ticked box: a greyed one (the stored value 2) reads as checked to Qt but is not ticked.
    if (chk_stmin->checkState() == Qt::Checked)
        setWindowState(windowState() | Qt::WindowMinimized);
}

void QuenbyMain::Form_Unload()
{
    MMControl1().Command(QStringLiteral("Close"));
    Session().CloseConnections(); // a check still running is cut off without the quit command
    if (round_) {
        round_->Abandon();
        roundSession_->Winsock1.Close();
        roundImap_->Winsock1.Close();
    }
    if (SaveSettings)
        SaveSettings();
    if (CloseAboutWindows)
        CloseAboutWindows();
}

void QuenbyMain::closeEvent(QCloseEvent *event)
{
    if (!unloaded_) {
        unloaded_ = true;
        Form_Unload();
    }
    event->accept();
    emit Unloaded();
}

// ---- Hiding and coming back through the tray icon ----

bool QuenbyMain::Minimized() const
{
    return windowState() & Qt::WindowMinimized;
}

void QuenbyMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

void QuenbyMain::Form_Resize()
{
    if (Minimized()) {
        cSysTray1().Set_intray(true);
        if (cSysTray1().Available())
            hide();
    } else {
        cSysTray1().Set_intray(true);
        show();
    }
}

void QuenbyMain::butn_hide_Click()
{
    if (cSysTray1().Available())
        hide();
    else
        setWindowState(windowState() | Qt::WindowMinimized); // stays in the task bar
}

void QuenbyMain::cSysTray1_MouseDown(int, int)
{
    RestoreWindow();
}

void QuenbyMain::cSysTray1_MouseDblClick(int, int)
{
    RestoreWindow();
}

void QuenbyMain::RestoreWindow()
{
    setWindowState(windowState() & ~Qt::WindowMinimized); // a minimized window is shown by Form_Resize
    show();
    raise();
    activateWindow();
}

// ---- The new-mail notification and the sound ----

void QuenbyMain::ShowCheckResult(qint32 msgCount, qint32 lastCount)
{
    const bool newMail = msgCount > lastCount;
    QString tip;
    if (newMail) {
        bool cancel = false;
        MMControl1_PlayClick(&cancel);
        ShowIcon(newMailIcon_);
        tip = QStringLiteral("Quenby - ") + NumberText(qint64(msgCount) - lastCount) +
              QStringLiteral(" new messages.");
    } else {
        ShowIcon(noMailIcon_);
        tip = QStringLiteral("Quenby - No New Mail");
    }
    tipBase_ = tip;
    ShowTip(tip);
    if (newMail) {
        const qint64 count = qint64(msgCount) - lastCount;
        Notify(count == 1 ? QStringLiteral("1 new message") : QStringLiteral("%1 new messages").arg(count), tip);
        emit NewMailFound(session_->Account(), qint32(count), msgCount);
    }
}

void QuenbyMain::ShowTip(const QString &tip)
{
    cSysTray1().Set_traytip(tip);
    cSysTray1().Set_intray(true);
    cSysTray1().Set_trayicon(windowIcon());
    if (Minimized())
        cSysTray1().Set_intray(true);
}

// The desktop's own notification when it has the service, whatever the tray; else the tray's balloon.
void QuenbyMain::Notify(const QString &body, const QString &tip)
{
    DesktopNotifications *desktop = components_.notifications;
    if (!desktop || !desktop->ShowNewMail(QStringLiteral("Quenby"), body, windowIcon()))
        cSysTray1().ShowMessage(QStringLiteral("Quenby"), tip, windowIcon());
}

// The icons show new mail when any account of the round has it; before any count the icons stay
// and the tip keeps the text it had, with the lines of the accounts that failed.
void QuenbyMain::ShowRoundResult(const RoundResult &result)
{
    if (!result.counted && result.problems.isEmpty())
        return;
    if (result.counted) {
        ShowIcon(result.newMail.isEmpty() ? noMailIcon_ : newMailIcon_);
        tipBase_ = result.Tip(QString()).section(u'\n', 0, 0);
    }
    ShowTip(result.Tip(tipBase_.isEmpty() ? QStringLiteral("Quenby") : tipBase_));
}

// One notification a round at most: the new mail of every account, and the accounts that began to
// fail or work again.
void QuenbyMain::TellRoundEnd(const RoundResult &result, const QStringList &startedFailing,
                              const QStringList &worksAgain)
{
    QStringList lines;
    if (result.newMail.size() == 1) {
        const qint64 count = result.newMail.first().count;
        lines << (count == 1 ? QStringLiteral("1 new message") : QStringLiteral("%1 new messages").arg(count));
    } else if (!result.newMail.isEmpty()) {
        lines << result.NewMailText().mid(QStringLiteral("Quenby - ").size()).trimmed();
    }
    lines << startedFailing << worksAgain;
    if (lines.isEmpty())
        return;
    QStringList tipLines = lines;
    tipLines.replace(0, result.newMail.isEmpty() ? lines.first() : result.NewMailText());
    Notify(lines.join(u'\n'), tipLines.join(u'\n'));
}

// Handing the desktop the window's icon again costs every size it has; the same icon stays.
void QuenbyMain::ShowIcon(const QIcon &icon)
{
    if (windowIcon().cacheKey() != icon.cacheKey())
        setWindowIcon(icon);
}

void QuenbyMain::MMControl1_PlayClick(bool *)
{
    MMControl1().Command(QStringLiteral("Prev"));
    MMControl1().Command(QStringLiteral("Play"));
}

void QuenbyMain::MMControl1_PlayCompleted(int)
{
    MMControl1().Command(QStringLiteral("Prev"));
}

void QuenbyMain::Txt_SndFile_Change()
{
    MMControl1().Command(QStringLiteral("Close"));
    MMControl1().SetFileName(Txt_SndFile->text());
    MMControl1().SetDeviceType(DeviceTypeFor(MMControl1().FileName()));
    MMControl1().Command(QStringLiteral("Open"));
}

void QuenbyMain::Buttn_changeSnd_Click()
{
    FileDialog &dialog = CommonDialog1();
    dialog.Flags = 4;
    dialog.Filter = SoundFilter;
    dialog.FilterIndex = 1;
    dialog.ShowOpen();
    if (!dialog.FileName.isEmpty())
        Txt_SndFile->setText(dialog.FileName);
}

void QuenbyMain::Txt_SndFile_DblClick()
{
    Buttn_changeSnd_Click();
}

bool QuenbyMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Txt_SndFile && event->type() == QEvent::MouseButtonDblClick) {
        Txt_SndFile_DblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Enter presses the focused button, or Butn_Check wherever else the focus is: the window's default.
void QuenbyMain::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (auto *focused = qobject_cast<QPushButton *>(focusWidget()); focused && focused != Butn_Check)
        focused->click();
    else if (Butn_Check->isEnabled())
        Butn_Check->click();
    event->accept();
}
