// The controls, boxes and clock one CheckSession needs in a test, built as real widgets.
#pragma once

#include "session/CheckSession.h"
#include "support/FixedClock.h"
#include "support/RecordingMessageBoxes.h"

#include <QComboBox>
#include <QLineEdit>

#include <memory>

struct SessionRig {
    QComboBox Cmb_Server;
    QComboBox Cmb_Name;
    QLineEdit Txt_Pass;
    QLineEdit Txt_lastStatus;
    QLineEdit Txt_LastCheck;
    QLineEdit txt_winsock;
    RecordingMessageBoxes boxes;
    FixedClock clock;
    std::unique_ptr<CheckSession> session;

    explicit SessionRig(Winsock &socket)
    {
        Cmb_Server.setEditable(true);
        Cmb_Name.setEditable(true);
        session = std::make_unique<CheckSession>(
            socket, SessionControls{&Cmb_Server, &Cmb_Name, &Txt_Pass, &Txt_lastStatus, &Txt_LastCheck, &txt_winsock},
            boxes, clock);
    }

    void Fill(const QString &server, const QString &name, const QString &password)
    {
        Cmb_Server.setEditText(server);
        Cmb_Name.setEditText(name);
        Txt_Pass.setText(password);
    }

    CheckSession &operator*() { return *session; }
    CheckSession *operator->() { return session.get(); }
};
