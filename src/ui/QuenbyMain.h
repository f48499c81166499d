// The program's one working window: the account fields, the buttons, the status lines, and the
// objects that do the work. Each control's object name is its name in the window's design.
#pragma once

#include "accounts/AccountHistory.h"
#include "accounts/Choices.h"
#include "accounts/Persistence.h"
#include "platform/Clock.h"
#include "session/CheckRound.h"
#include "session/CheckScheduler.h"
#include "session/MailCheck.h"
#include "session/SessionCheck.h"
#include "session/StatusBoard.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QMenu;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class DesktopNotifications;
class FileDialog;
class MediaPlayer;
class MessageBoxes;
class PlayerBar;
class TrayIcon;

// The platform components the window works through; tests hand in doubles. A tray, player or file
// dialog left out is made by the window itself, on Qt.
struct MainComponents {
    Winsock *socket = nullptr;
    MessageBoxes *boxes = nullptr;
    const Clock *clock = nullptr;
    TrayIcon *tray = nullptr;          // cSysTray1
    MediaPlayer *player = nullptr;     // MMControl1
    FileDialog *fileDialog = nullptr;  // CommonDialog1
    // The desktop's notification service for the new-mail message; left out, the tray's balloon.
    DesktopNotifications *notifications = nullptr;
    // The socket of the round's checks of the other saved accounts; left out, no rounds.
    Winsock *roundSocket = nullptr;
    // The connections of IMAP checks (the boxes' and the round's) and of push; left out, the
    // window makes them on the system's sockets.
    Winsock *imapSocket = nullptr;
    Winsock *pushSocket = nullptr;
    Winsock *roundImapSocket = nullptr;
};

class QuenbyMain : public QWidget {
    Q_OBJECT

public:
    explicit QuenbyMain(const MainComponents &components, QWidget *parent = nullptr);
    ~QuenbyMain() override;

    // Visible controls, top to bottom.
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8;
    QComboBox *Cmb_Server, *Cmb_Name;
    QPushButton *butn_remove;
    QLineEdit *Txt_Pass;
    QPushButton *Butn_Check, *Butn_Cancel, *Buttn_changeSnd, *butn_hide, *Butn_About;
    PlayerBar *MMControl1Place; // the player's buttons
    QLineEdit *Txt_SndFile, *Txt_Interval, *Txt_LastCheck, *Txt_lastStatus, *txt_winsock;
    QCheckBox *chk_stmin;

    // The menu of a right click on the window's background or its labels: "Options..." (also
    // Ctrl+Comma anywhere in the window) and "About" (as Butn_About).
    QMenu *ContextMenu;
    QAction *OptionsAction, *AboutAction;

    MailCheck &Session() { return *session_; }
    CheckScheduler &Scheduler() { return *scheduler_; }
    // The round over every saved account and its check of the other accounts (null without a
    // round socket).
    CheckRound *Round() { return round_.get(); }
    // What the checks found, account by account, for a later start's --status.
    const StatusBoard &Status() const { return status_; }
    CheckSession *RoundSession() { return roundSession_.get(); }
    ImapCheck *RoundImap() { return roundImap_.get(); }
    const AccountHistory &History() const { return history_; }
    TrayIcon &cSysTray1() { return *components_.tray; }
    MediaPlayer &MMControl1() { return *components_.player; }
    FileDialog &CommonDialog1() { return *components_.fileDialog; }

    // The start routine: showing the window loads it first; a minimized start leaves it hidden
    // (or, on a desktop without a tray, minimized in the task bar).
    void Start();

    // The load and the unload, step by step. The cipher key is given before the load.
    void Form_Load();
    void Form_Unload();
    // The steps of the load and unload that other parts of the program fill in: giving the
    // password cipher its key, the restore of every field and the history from the settings
    // store, its save, and closing the About windows.
    std::function<void()> GiveCipherKey;
    std::function<void()> RestoreSettings;
    std::function<void()> SaveSettings;
    std::function<void()> CloseAboutWindows;

    void Form_Resize();
    void butn_hide_Click();
    void cSysTray1_MouseDown(int Button, int Id);
    void cSysTray1_MouseDblClick(int Button, int Id);

    // ---- The accounts: the history in the drop-down lists, completion, the kept fields ----
    // Completion's fields: the guard while a completion fills in the fields, a pick from the
    // drop-down list, and where the previous run saw the caret.
    bool InServerChange = false;
    bool ServerListClicked = false;
    qint16 LastSelStart = 0;
    void Cmb_Server_Change();
    void Cmb_Server_Click();
    void butn_remove_Click();
    // A history of its own for the window, its lists shown in the drop-down lists.
    void SetHistory(AccountHistory history);
    // The kept fields as they stand, for the save.
    KeptFields Kept() const;
    // The restore's values into the fields, in order, then the history into the lists.
    void ShowRestored(const KeptFields &fields, AccountHistory history);

    // The choices of the Options window that the window itself follows (checking all accounts).
    void SetChoices(const Choices &choices);
    const Choices &CurrentChoices() const { return choices_; }

    // From now on scheduled checks wait while the watch says the network is away; the status line
    // says so. Checks the user asks for always run.
    void WatchNetwork(NetworkWatch &watch);

    // The start of a check with the account the three fields hold, from the check button, the
    // schedule and the load.
    void StartCheck();
    void Butn_Check_Click();
    // The check's result: the notification with both counts, and the history after the quit with
    // the account the check logged in with.
    void ShowCheckResult(qint32 msgCount, qint32 lastCount);
    // What a round has found so far, in the icons and the tip; and at its end the notification.
    void ShowRoundResult(const RoundResult &result);
    void TellRoundEnd(const RoundResult &result, const QStringList &startedFailing, const QStringList &worksAgain);
    void RememberAccount(const CheckAccount &account, qint32 count);
    void MMControl1_PlayClick(bool *Cancel);
    void MMControl1_PlayCompleted(int Errorcode);
    void Txt_SndFile_Change();
    void Buttn_changeSnd_Click();
    void Txt_SndFile_DblClick();

signals:
    // The user asked for the Options window.
    void OptionsRequested();
    // The unload has run and the window is closed: the program ends.
    void Unloaded();
    // A check found new mail, after its sound has started: the account, the new and the total count.
    void NewMailFound(const CheckAccount &account, qint32 newMessages, qint32 totalMessages);

protected:
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    void SetFonts();
    void SetStyles();
    void SetTooltips();
    void SetFocusOrder();
    void BuildContextMenu();
    void WireHandlers();
    void WireSession();
    void WireAccountHandlers();
    void WireRound();
    void FollowFieldsCheck();
    void BeginRound();
    bool RoundsOn() const;
    QList<RoundAccount> OtherAccounts() const;
    void ShowTip(const QString &tip);
    void Notify(const QString &body, const QString &tip);
    void Butn_Cancel_Click();
    CheckAccount FieldsAccount() const;
    bool TypingIntoAccount() const;
    void RestoreWindow();
    void ShowIcon(const QIcon &icon);
    bool Minimized() const;

    bool unloaded_ = false;
    // The two mailbox pictures, shared by the window and the tray: each size is decoded once.
    QIcon noMailIcon_, newMailIcon_;

    MainComponents components_;
    std::unique_ptr<TrayIcon> ownTray_;
    std::unique_ptr<MediaPlayer> ownPlayer_;
    std::unique_ptr<FileDialog> ownFileDialog_;
    QSet<const QWidget *> typedSinceCheck_;
    std::unique_ptr<Winsock> ownImapSocket_, ownPushSocket_, ownRoundImapSocket_;
    std::unique_ptr<MailCheck> session_;
    std::unique_ptr<CheckScheduler> scheduler_;
    StatusBoard status_;
    // The round's checks of the other accounts: POP3 or IMAP by the server text, never push.
    std::unique_ptr<CheckSession> roundSession_;
    std::unique_ptr<ImapCheck> roundImap_;
    std::unique_ptr<SessionCheck> othersPop3_, othersImap_;
    std::unique_ptr<ProtocolCheck> othersCheck_;
    std::unique_ptr<CheckRound> round_;
    // The check of the boxes runs as part of a round, which shows its result with the others'.
    bool resultsByRound_ = false;
    // The tip of the last result shown, without the lines of the round's problems.
    QString tipBase_;
    AccountHistory history_;
    // The stored text of a password that could not be deciphered, while the empty password box
    // stands for it (kept for the save until the box gets a text of its own).
    QString passUndeciphered_;
    // Set when the user edits the server text (typing, deleting, pasting); a change without it is
    // a text the program set.
    bool serverEdited_ = false;
    // What the server box's drop-down list shows now follows the history.
    void RelabelServerList();
    Choices choices_;

};
