// The Options window: the choices that go beyond the main window's fields, each saved at once when
// it changes. Modeless; Escape closes it. The working objects learn of a change through
// ChoicesChanged, and a handler may refuse the change of one choice before it is made.
#pragma once

#include "accounts/Choices.h"

#include <QDialog>

#include <functional>
#include <map>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsStore;

class OptionsWindow final : public QDialog {
    Q_OBJECT

public:
    explicit OptionsWindow(SettingsStore &store, QWidget *owner = nullptr);

    QCheckBox *chk_checkAll, *chk_push, *chk_keyring, *chk_exactNewMail, *chk_pipelining;
    QLineEdit *Txt_MailProgram, *Txt_NewMailCommand;
    QLabel *Lbl_Problem; // what could not be saved
    QPushButton *butn_close;

    // The choices as read at start, shown without being saved.
    void SetChoices(const Choices &choices);
    const Choices &Current() const { return choices_; }

    // A handler asked before the choice under `key` changes, with the choices as they would be.
    // Returning false keeps the choice as it was (the handler says why itself). None: accepted.
    using AcceptChange = std::function<bool(const Choices &proposed)>;
    void SetAcceptChange(const char *key, AcceptChange accept);

    // Shows the window (placed inside the screen the first time) and brings it to the front.
    void ShowOptions();

signals:
    // A choice changed and was saved (or could not be: Lbl_Problem says so).
    void ChoicesChanged(const Choices &choices);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void Change(const char *key, const Choices &proposed);
    void ShowChoices();
    void TakeTexts();

    SettingsStore &store_;
    Choices choices_;
    std::map<std::string, AcceptChange> accept_;
    bool placed_ = false;
};
