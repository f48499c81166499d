// The Options window's controls, and the change of one choice: asked of its handler, saved under
// its key alone, then told to the working objects.
#include "ui/OptionsWindow.h"

#include "platform/SettingsStore.h"
#include "ui/WindowPlacement.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Strips every ampersand, not just the one that marks the shortcut key, so "&Check all saved
// accounts" is read out as "Check all saved accounts". The text is taken by value, so the caller's
// label keeps its mark.
QString PlainText(QString text)
{
    return text.remove(u'&');
}

} // namespace

// Builds the controls, lays them out, connects them and only then fills them from choices_. The
// controls are children of the window and go with it; the store is only referenced and has to
// outlive the window, since even hiding the window can save a text.
OptionsWindow::OptionsWindow(SettingsStore &store, QWidget *owner) : QDialog(owner), store_(store)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Quenby - Options"));
    setModal(false);
    setAccessibleName(windowTitle());

    auto check = [this](const char *name, const QString &text) {
        auto *box = new QCheckBox(text, this);
        box->setObjectName(QLatin1String(name));
        box->setAccessibleName(PlainText(text));
        return box;
    };
    chk_checkAll = check("chk_checkAll", QStringLiteral("&Check all saved accounts"));
    chk_push = check("chk_push", QStringLiteral("Tell new mail on IMAP accounts at once (&push)"));
    chk_keyring = check("chk_keyring", QStringLiteral("Keep passwords in the desktop's &keyring"));
    chk_exactNewMail = check("chk_exactNewMail", QStringLiteral("Count only mail not seen &before"));
    chk_pipelining = check("chk_pipelining", QStringLiteral("Send the &login and the count together"));

    // Makes a field and hands its label back through buddy, so that the layout below can place
    // both. The last character of the label is cut from the accessible name whatever it is, so
    // each label passed here has to end in its colon.
    auto text = [this](const char *name, const QString &label, QLabel *&buddy) {
        auto *line = new QLineEdit(this);
        line->setObjectName(QLatin1String(name));
        line->setAccessibleName(PlainText(label).chopped(1)); // without the colon
        buddy = new QLabel(label, this);
        buddy->setBuddy(line);
        return line;
    };
    QLabel *mailLabel = nullptr, *commandLabel = nullptr;
    Txt_MailProgram = text("Txt_MailProgram", QStringLiteral("&Mail program:"), mailLabel);
    Txt_NewMailCommand = text("Txt_NewMailCommand", QStringLiteral("Command on &new mail:"), commandLabel);
    mailLabel->setObjectName(QStringLiteral("Lbl_MailProgram"));
    commandLabel->setObjectName(QStringLiteral("Lbl_NewMailCommand"));

    Lbl_Problem = new QLabel(this);
    Lbl_Problem->setObjectName(QStringLiteral("Lbl_Problem"));
    Lbl_Problem->setWordWrap(true);
    Lbl_Problem->setAccessibleName(QStringLiteral("Saving"));
    Lbl_Problem->hide();
    butn_close = new QPushButton(QStringLiteral("Cl&ose"), this);
    butn_close->setObjectName(QStringLiteral("butn_close"));
    butn_close->setAccessibleName(QStringLiteral("Close"));
    // In a QDialog a push button is an auto-default one unless told otherwise, and Enter in a text
    // field would then press Close as well as finish the edit.
    butn_close->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    for (QCheckBox *box : {chk_checkAll, chk_push, chk_keyring, chk_exactNewMail, chk_pipelining})
        layout->addWidget(box);
    auto *texts = new QFormLayout;
    texts->addRow(mailLabel, Txt_MailProgram);
    texts->addRow(commandLabel, Txt_NewMailCommand);
    layout->addLayout(texts);
    layout->addWidget(Lbl_Problem);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(butn_close);
    layout->addLayout(buttons);
    Txt_MailProgram->setMinimumWidth(fontMetrics().averageCharWidth() * 36);

    // Each flag proposes a full copy of the current choices with one member changed, and Change
    // saves only the key given here. The key is captured as a pointer, so its text has to live as
    // long as the window.
    auto flag = [this](QCheckBox *box, const char *key, bool Choices::*member) {
        connect(box, &QCheckBox::toggled, this, [this, key, member](bool on) {
            Choices proposed = choices_;
            proposed.*member = on;
            Change(key, proposed);
        });
    };
    flag(chk_checkAll, ChoiceKey::CheckAllAccounts, &Choices::checkAllAccounts);
    flag(chk_push, ChoiceKey::Push, &Choices::push);
    flag(chk_exactNewMail, ChoiceKey::ExactNewMail, &Choices::exactNewMail);
    flag(chk_pipelining, ChoiceKey::Pipelining, &Choices::pipelining);
    // This choice is stored as a text, not a flag, so it needs a handler of its own: ticked gives
    // "keyring", unticked an empty text.
    connect(chk_keyring, &QCheckBox::toggled, this, [this](bool on) {
        Choices proposed = choices_;
        proposed.passwordStore = on ? QStringLiteral("keyring") : QString();
        Change(ChoiceKey::PasswordStore, proposed);
    });
    // A text is saved once it is typed: on Enter, when the focus leaves it, or when the window
    // closes.
    connect(Txt_MailProgram, &QLineEdit::editingFinished, this, &OptionsWindow::TakeTexts);
    connect(Txt_NewMailCommand, &QLineEdit::editingFinished, this, &OptionsWindow::TakeTexts);
    connect(butn_close, &QPushButton::clicked, this, &QDialog::close);
    ShowChoices();
}

// Replaces all choices without asking a handler, saving or emitting ChoicesChanged.
void OptionsWindow::SetChoices(const Choices &choices)
{
    choices_ = choices;
    ShowChoices();
}

// The map holds its own copy of the key and compares by text, so equal keys at different addresses
// find the same handler. A second call for a key replaces the first; an empty function counts as
// no handler.
void OptionsWindow::SetAcceptChange(const char *key, AcceptChange accept)
{
    accept_[key] = std::move(accept);
}

void OptionsWindow::ShowChoices()
{
    // toggled is also emitted when code ticks a box, and each setChecked below would then run
    // through Change and be saved as if the user had clicked. The blocks last until the function
    // returns. The text fields need none, as setText does not emit editingFinished.
    const QSignalBlocker blocks[] = {QSignalBlocker(chk_checkAll), QSignalBlocker(chk_push),
                                     QSignalBlocker(chk_keyring),  QSignalBlocker(chk_exactNewMail),
                                     QSignalBlocker(chk_pipelining)};
    chk_checkAll->setChecked(choices_.checkAllAccounts);
    chk_push->setChecked(choices_.push);
    // Any other stored text is a store the program does not know: the settings file then.
    chk_keyring->setChecked(choices_.passwordStore == QLatin1String("keyring"));
    chk_exactNewMail->setChecked(choices_.exactNewMail);
    chk_pipelining->setChecked(choices_.pipelining);
    // Setting even the same text again would move the cursor to the end and drop the undo history.
    if (Txt_MailProgram->text() != choices_.mailProgram)
        Txt_MailProgram->setText(choices_.mailProgram);
    if (Txt_NewMailCommand->text() != choices_.newMailCommand)
        Txt_NewMailCommand->setText(choices_.newMailCommand);
}

// Enter, a loss of focus and the hiding of the window can each lead here for the same edit. The
// comparison with choices_ lets only the first one save; the later ones find nothing changed.
void OptionsWindow::TakeTexts()
{
    if (Txt_MailProgram->text() != choices_.mailProgram) {
        Choices proposed = choices_;
        proposed.mailProgram = Txt_MailProgram->text();
        Change(ChoiceKey::MailProgram, proposed);
    }
    if (Txt_NewMailCommand->text() != choices_.newMailCommand) {
        // Copied afresh from choices_, so a mail program accepted just above is part of this
        // proposal too.
        Choices proposed = choices_;
        proposed.newMailCommand = Txt_NewMailCommand->text();
        Change(ChoiceKey::NewMailCommand, proposed);
    }
}

// The single way by which a user's change becomes the current choice. The handler is asked while
// choices_ still holds the old values, so a refusal needs nothing undone but the control.
void OptionsWindow::Change(const char *key, const Choices &proposed)
{
    if (const auto handler = accept_.find(key); handler != accept_.end() && handler->second &&
                                                !handler->second(proposed)) {
        ShowChoices(); // the control goes back to the choice as it stays
        return;
    }
    // Taken over before the saving and kept if that fails: the choice then holds for this run, the
    // label shows the problem, and ChoicesChanged is emitted all the same.
    choices_ = proposed;
    QString problem;
    if (SaveChoice(store_, choices_, key, problem)) {
        Lbl_Problem->clear();
        Lbl_Problem->hide();
    } else {
        Lbl_Problem->setText(problem);
        Lbl_Problem->show();
    }
    emit ChoicesChanged(choices_);
}

void OptionsWindow::ShowOptions()
{
    // A file the program could not read is said before anything is changed.
    if (const QString problem = store_.ReadProblem(); !problem.isEmpty() && Lbl_Problem->text().isEmpty()) {
        Lbl_Problem->setText(QStringLiteral("The settings file could not be read at start: a change made here lasts "
                                            "until Quenby ends, and the file is left as it is."));
        Lbl_Problem->show();
    }
    // Only the first showing places the window; later ones leave it where the user moved it. The
    // size is settled first because the centring uses it: with the owner's centre at (500, 400)
    // and a window of 300 by 200, rect().center() is (149, 99) and the corner goes to (351, 301).
    if (!placed_) {
        adjustSize();
        if (parentWidget())
            move(parentWidget()->frameGeometry().center() - rect().center());
        KeepInsideScreen(*this);
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
}

// Close and Escape both end in hiding the window, so a text still being typed is taken here.
void OptionsWindow::hideEvent(QHideEvent *event)
{
    TakeTexts();
    QDialog::hideEvent(event);
}
