// The tray icon on QSystemTrayIcon.
#pragma once

#include "platform/TrayIcon.h"

#include <QRect>

#include <memory>

class QSystemTrayIcon;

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

    // Shows the icon with this picture now rather than on the event loop's next turn, and lets
    // the event loop run until the tray has taken it in and it is painted there, for at most
    // `mostMs` milliseconds: what a start does that shows the icon before its window is built.
    // Meanwhile user input and socket events wait, to be handled once the start goes on to its
    // event loop. Where no tray is there yet, or the desktop paints the icon itself (its status
    // notifier service), it does not wait.
    void ShowBeforeWindow(const QIcon &icon, int mostMs);

private:
    void PutIntoTray();
    bool Showable() const;

    std::unique_ptr<QSystemTrayIcon> icon_;
    bool wanted_ = false;  // what Set_intray asked for last
    bool placed_ = false;  // the icon has been handed to the tray
    bool placing_ = false; // the handing is queued
};
