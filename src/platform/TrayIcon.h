// The icon in the notification area of the task bar: the members and events the window relies on.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class TrayIcon : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // True: the icon is shown. The window only ever sets it to true.
    virtual void Set_intray(bool shown) = 0;
    virtual bool intray() const = 0;
    // The picture the tray shows; the window hands it its own current icon.
    virtual void Set_trayicon(const QIcon &icon) = 0;
    virtual QIcon trayicon() const = 0;
    // The tip shown when the mouse rests on the icon.
    virtual void Set_traytip(const QString &tip) = 0;
    virtual QString traytip() const = 0;

    // Whether the desktop has a notification area at all. Without one a hidden window could never
    // come back, so the window stays minimized in the task bar instead of hiding.
    virtual bool Available() const = 0;
    // A desktop notification beside the icon (new mail).
    virtual void ShowMessage(const QString &title, const QString &text, const QIcon &icon) = 0;

signals:
    // Button and Id as the tray reports them; the window reads neither.
    void MouseDown(int Button, int Id);
    void MouseDblClick(int Button, int Id);
};
