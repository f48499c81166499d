// Completing the server name from the account history while it is typed or picked.
#pragma once

#include <QObject>
#include <QtGlobal>

class QComboBox;
class QLineEdit;
class AccountHistory;

class ServerCompletion {
public:
    // lastCount is the session's count, which a completion loads from the history entry.
    ServerCompletion(QComboBox &Cmb_Server, QComboBox &Cmb_Name, QLineEdit &Txt_Pass,
                     const AccountHistory &history, qint32 &lastCount);

    bool InServerChange = false;
    bool ServerListClicked = false;
    // Where the previous run saw the caret (or the length of the text it completed).
    qint16 LastSelStart = 0;

    // Every change of the server box's text, the user's and the program's alike.
    void Cmb_Server_Change();
    // A pick from the server box's drop-down list.
    void Cmb_Server_Click();

private:
    void Complete();
    void SelectCompletedTail();

    QComboBox &server_;
    QComboBox &name_;
    QLineEdit &txtPass_;
    const AccountHistory &history_;
    qint32 &lastCount_;
    // Set when the user edits the server text (typing, deleting, pasting); a change without it is
    // a text the program set.
    bool userEdit_ = false;
    // Ties the connections to the server box's line edit to this object's life.
    QObject connections_;
};
