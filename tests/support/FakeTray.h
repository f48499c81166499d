// A tray double: records every call the window makes on the tray, in order (in a shared call log
// too, as "tray ...", when given one), and lets a test say whether the desktop has a tray at all.
#pragma once

#include "platform/TrayIcon.h"
#include "support/CallLog.h"

#include <QStringList>

class FakeTray final : public TrayIcon {
    Q_OBJECT

public:
    QStringList calls; // "intray=true", "trayicon", "traytip=...", "message=title|text"
    CallLog *log = nullptr;
    bool available = true;
    bool shown = false;
    QIcon icon;
    QString tip = QStringLiteral("(default tip)");
    int messages = 0;

    void Set_intray(bool s) override
    {
        Record(s ? QStringLiteral("intray=true") : QStringLiteral("intray=false"));
        shown = s;
    }
    bool intray() const override { return shown; }
    void Set_trayicon(const QIcon &i) override
    {
        Record(QStringLiteral("trayicon"));
        icon = i;
    }
    QIcon trayicon() const override { return icon; }
    void Set_traytip(const QString &t) override
    {
        Record(QStringLiteral("traytip=") + t);
        tip = t;
    }
    QString traytip() const override { return tip; }
    bool Available() const override { return available; }
    void ShowMessage(const QString &title, const QString &text, const QIcon &) override
    {
        Record(QStringLiteral("message=") + title + u'|' + text);
        ++messages;
    }

    // What the tray reports for a press or a double-click on the icon.
    void Press(Qt::MouseButton button) { emit MouseDown(int(button), 0); }
    void DoubleClick() { emit MouseDblClick(int(Qt::LeftButton), 0); }

private:
    void Record(const QString &call)
    {
        calls << call;
        LogCall(log, QStringLiteral("tray ") + call);
    }
};
