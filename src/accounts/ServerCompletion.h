// Completing the server name from the account history while it is typed or picked.
#pragma once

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
    qint16 LastSelStart = 0;

    void Cmb_Server_Change();
    void Cmb_Server_Click();

private:
    QComboBox &server_;
    QComboBox &name_;
    QLineEdit &txtPass_;
    const AccountHistory &history_;
    qint32 &lastCount_;
};
