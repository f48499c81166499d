// Server name completion. (Being written: its steps still to come.)
#include "ServerCompletion.h"

#include "AccountHistory.h"

ServerCompletion::ServerCompletion(QComboBox &Cmb_Server, QComboBox &Cmb_Name, QLineEdit &Txt_Pass,
                                   const AccountHistory &history, qint32 &lastCount)
    : server_(Cmb_Server), name_(Cmb_Name), txtPass_(Txt_Pass), history_(history), lastCount_(lastCount)
{
}

void ServerCompletion::Cmb_Server_Change() {}
void ServerCompletion::Cmb_Server_Click() {}
