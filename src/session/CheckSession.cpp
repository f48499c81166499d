// One check of the mailbox. (Being written: the handlers are wired, their steps still to come.)
#include "CheckSession.h"

#include "Clock.h"
#include "MessageBoxes.h"

CheckSession::CheckSession(Winsock &socket, const SessionControls &controls, MessageBoxes &boxes,
                           const Clock &clock, QObject *parent)
    : QObject(parent), Winsock1(socket), ui_(controls), boxes_(boxes), clock_(clock)
{
    Timer2.setInterval(1000);
    connect(&Timer2, &QTimer::timeout, this, &CheckSession::Timer2_Timer);
    connect(&Winsock1, &Winsock::ConnectEvent, this, &CheckSession::Winsock1_Connect);
    connect(&Winsock1, &Winsock::CloseEvent, this, &CheckSession::Winsock1_Close);
    connect(&Winsock1, &Winsock::ErrorEvent, this, &CheckSession::Winsock1_Error);
    connect(&Winsock1, &Winsock::SendComplete, this, &CheckSession::Winsock1_SendComplete);
    connect(&Winsock1, &Winsock::DataArrival, this, &CheckSession::Winsock1_DataArrival);
}

void CheckSession::StartCheck() {}
void CheckSession::Butn_Check_Click() {}
void CheckSession::Butn_Cancel_Click() {}
void CheckSession::Timer2_Timer() {}
void CheckSession::Winsock1_Connect() {}
void CheckSession::Winsock1_Close() {}
void CheckSession::Winsock1_Error(qint16, const QString &) {}
void CheckSession::Winsock1_SendComplete() {}
void CheckSession::Winsock1_DataArrival(qint32) {}
