// The icon in the notification area of the task bar: the members and events the window relies on,
// and the implementation on QSystemTrayIcon.
#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>

#include <memory>

class QSystemTrayIcon;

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

class QtTrayIcon final : public TrayIcon {
    Q_OBJECT

public:
    explicit QtTrayIcon(QObject *parent = nullptr);
    ~QtTrayIcon() override;

    // Until the first check sets one, the tip names the program.
    static QString DefaultTip() { return QStringLiteral("Quenby"); }

    void Set_intray(bool shown) override;
    bool intray() const override;
    void Set_trayicon(const QIcon &icon) override;
    QIcon trayicon() const override;
    void Set_traytip(const QString &tip) override;
    QString traytip() const override;
    bool Available() const override;
    void ShowMessage(const QString &title, const QString &text, const QIcon &icon) override;

    // Where the icon sits on the screen (empty when the tray does not say).
    QRect Geometry() const;

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
};
