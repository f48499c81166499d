// The program's one working window: the account fields, the buttons, the status lines, and the
// objects that do the work. Each control's object name is its name in the window's design.
#pragma once

#include "AccountHistory.h"
#include "CheckScheduler.h"
#include "CheckSession.h"
#include "Clock.h"
#include "ServerCompletion.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class MessageBoxes;

// The platform components the window works through; tests hand in doubles.
struct MainComponents {
    Winsock *socket = nullptr;
    MessageBoxes *boxes = nullptr;
    const Clock *clock = nullptr;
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
    QWidget *MMControl1Place; // where the player's buttons sit
    QLineEdit *Txt_SndFile, *Txt_Interval, *Txt_LastCheck, *Txt_lastStatus, *txt_winsock;
    QCheckBox *chk_stmin;
    // Not seen: only its item list is used, the passwords of the history.
    QComboBox *Cmb_Pass;

    CheckSession &Session() { return *session_; }
    CheckScheduler &Scheduler() { return *scheduler_; }
    AccountHistory &History() { return *history_; }
    ServerCompletion &Completion() { return *completion_; }

private:
    void BuildControls();
    void WireHandlers();

    MainComponents components_;
    std::unique_ptr<CheckSession> session_;
    std::unique_ptr<CheckScheduler> scheduler_;
    std::unique_ptr<AccountHistory> history_;
    std::unique_ptr<ServerCompletion> completion_;
};
