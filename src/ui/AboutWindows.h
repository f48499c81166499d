// The two About windows: frmAbout, the borderless picture with "Ok" and "More", and frmAboutMore,
// the program's name, version and credits; and AboutWindows, which loads, shows and unloads them.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;

// "Quenby Version 2.0 Rev. 3": each number in its plain digits, a minor of 0 written 0.
QString VersionLine(const QString &productName, int major, int minor, int revision);
// The line above for this build of the program.
QString ProgramVersionLine();

class frmAbout final : public QDialog {
    Q_OBJECT

public:
    // `openMore` runs when "More" is pressed and returns when frmAboutMore is gone again.
    explicit frmAbout(std::function<void()> openMore);

    QPushButton *butn_ok;
    QPushButton *butn_more;

    void butn_ok_Click();
    void butn_more_Click();

    // Escape does what "Ok" does: the window is hidden and stays loaded.
    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPixmap artwork_;
    std::function<void()> openMore_;
};

class frmAboutMore final : public QDialog {
    Q_OBJECT

public:
    explicit frmAboutMore(QWidget *owner);

    QLabel *Image1;
    QLabel *Label9, *Label2, *Label4, *Label3, *Label5, *Label6, *Label7, *Label1, *Label8;
    QPushButton *butn_ok;

    // Runs once when the window is loaded, before it first shows: the caption and the version line.
    void Form_Load();
    void butn_ok_Click();

    // Escape does what "OK" does; only the title bar's close button unloads the window.
    void reject() override;

signals:
    // The window was closed by its title bar and is being unloaded (deleted later).
    void Unloaded();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool unloading_ = false;
};

// Owns the About windows of one main window. Each is loaded the first time it is shown and stays
// loaded while hidden, until frmAboutMore is closed by its title bar or UnloadAll runs.
class AboutWindows final : public QObject {
    Q_OBJECT

public:
    explicit AboutWindows(QWidget *mainWindow);
    ~AboutWindows() override;

    // The main window's "About": shows frmAbout modally, without an owner; returns when it is hidden.
    void Butn_About_Click();
    // frmAbout's "More": shows frmAboutMore modally with the main window as its owner.
    void ShowAboutMore();
    // Shut-down: closes frmAbout, then frmAboutMore, ending their modal showings if they are open.
    // Afterwards neither window exists, so neither can hold the program open.
    void UnloadAll();

    // The loaded windows, or null when a window is not loaded.
    frmAbout *About() const { return about_; }
    frmAboutMore *AboutMore() const { return more_; }
    // How many times frmAboutMore has been loaded (its Form_Load has run).
    int AboutMoreLoads() const { return moreLoads_; }

private:
    QPointer<QWidget> mainWindow_;
    QPointer<frmAbout> about_;
    QPointer<frmAboutMore> more_;
    int moreLoads_ = 0;
};
