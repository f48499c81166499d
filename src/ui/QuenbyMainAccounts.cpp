// The main window's side of the accounts: the history's server and user name lists shown in the
// drop-down lists of the two boxes, the completion of the server name applied to the fields, the
// "Remove This User" button, and the kept fields handed to the restore and the save. Entries that
// share a server show their user name after it in the server box's list. The history,
// the completion and the restore and save themselves know no widget; the passwords of the history
// are in none, and the password box shows its own as one "*" per character.
#include "ui/QuenbyMain.h"

#include "accounts/ServerCompletion.h"
#include "platform/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <utility>

namespace {

// The server box's items: what the drop-down list shows (the display text) may say more than what
// a pick puts into the box (the edit text, which an editable QComboBox takes), the server alone.
class ServerListModel final : public QStandardItemModel {
public:
    static constexpr int LabelRole = Qt::UserRole + 1;
    using QStandardItemModel::QStandardItemModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole) {
            const QVariant label = QStandardItemModel::data(index, LabelRole);
            if (label.isValid())
                return label;
        }
        return QStandardItemModel::data(index, role);
    }
};

// Changes a box's item list without touching the text in its edit field. An editable QComboBox puts
// its first item into the field when an item goes into an empty list, and the next item when the
// current one is removed; the history's lists change under the user's typing, so that text is put
// back, quietly, with the caret and selection where they were. No change of the text is raised.
template <typename ListChange>
void KeepingEditText(QComboBox &box, ListChange change)
{
    QLineEdit *edit = box.lineEdit();
    if (!edit) {
        change();
        return;
    }
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    const int selStart = edit->selectionStart();
    const int selLength = edit->selectedText().size();

    const QSignalBlocker quiet(edit);
    change();
    if (edit->text() == text)
        return;
    edit->setText(text);
    if (selStart < 0) {
        edit->setCursorPosition(cursor);
    } else {
        const int anchor = cursor == selStart ? selStart + selLength : selStart;
        edit->setSelection(anchor, cursor - anchor);
    }
}

void AppendItem(QComboBox &box, const QString &text)
{
    KeepingEditText(box, [&] { box.addItem(text); });
}

void RemoveItem(QComboBox &box, int i)
{
    KeepingEditText(box, [&] { box.removeItem(i); });
}

void ReplaceItems(QComboBox &box, const QStringList &items)
{
    KeepingEditText(box, [&] {
        box.clear();
        box.addItems(items);
    });
}

// The start of the selection, or the cursor when nothing is selected.
int CaretPosition(const QLineEdit &edit)
{
    return edit.hasSelectedText() ? edit.selectionStart() : edit.cursorPosition();
}

// The Start Minimized box has three values: 0 not ticked, 1 ticked, 2 greyed.
Qt::CheckState CheckStateOf(qint16 value)
{
    switch (value) {
    case 1:
        return Qt::Checked;
    case 2:
        return Qt::PartiallyChecked;
    default:
        return Qt::Unchecked;
    }
}

qint16 ValueOf(Qt::CheckState state)
{
    switch (state) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    case Qt::Unchecked:
        break;
    }
    return 0;
}

} // namespace

void QuenbyMain::WireAccountHandlers()
{
    Cmb_Server->setModel(new ServerListModel(Cmb_Server));
    connect(butn_remove, &QPushButton::clicked, this, &QuenbyMain::butn_remove_Click);
    connect(Cmb_Server, &QComboBox::editTextChanged, this, &QuenbyMain::Cmb_Server_Change);
    connect(Cmb_Server, &QComboBox::activated, this, &QuenbyMain::Cmb_Server_Click);
    QLineEdit *edit = Cmb_Server->lineEdit();
    // The line edit tells the user's edits from the program's texts just before it reports the
    // change of the text; QComboBox passes on only the change.
    connect(edit, &QLineEdit::textEdited, this, [this] { serverEdited_ = true; });
    // Leaving the box or pressing Return would make QComboBox pick the entry whose text equals the
    // typed one and report it as a pick, filling in an account the user never picked (and bringing
    // back a tail the user deleted). Only the drop-down list and the arrow keys pick.
    disconnect(edit, &QLineEdit::editingFinished, Cmb_Server, nullptr);
    // Any new text in the password box replaces the stored text it stood for; the texts the
    // program puts there say themselves what they stand for.
    connect(Txt_Pass, &QLineEdit::textChanged, this, [this] { passUndeciphered_.clear(); });
}

// ---- Server name completion ----

void QuenbyMain::Cmb_Server_Change()
{
    const bool typed = std::exchange(serverEdited_, false);
    if (InServerChange)
        return;

    QLineEdit &edit = *Cmb_Server->lineEdit();
    // QLineEdit puts the caret at the end of a text the program sets; this program's texts leave it
    // at the start, which never lies right of the recorded position, so they complete nothing.
    if (!typed)
        edit.setCursorPosition(0);
    // A pick has made the picked entry the box's current one.
    const ServerCompletionStep step =
        CompleteServerName(Cmb_Server->currentText(), CaretPosition(edit), LastSelStart, ServerListClicked, history_,
                           ServerListClicked ? Cmb_Server->currentIndex() : -1);
    if (step.fill) {
        const CompletedAccount &account = *step.fill;
        InServerChange = true;
        Cmb_Name->setEditText(account.name);
        session_->SetLastCount(account.knownCount);
        Cmb_Server->setEditText(account.server); // its change returns at once: InServerChange is set
        Txt_Pass->setText(account.password);
        passUndeciphered_ = account.undeciphered;
        if (account.selectionLength > 0)
            edit.setSelection(account.selectionStart, account.selectionLength);
        else
            edit.setCursorPosition(account.selectionStart);
    }
    LastSelStart = step.LastSelStart;
    InServerChange = false;
    ServerListClicked = false;
}

void QuenbyMain::Cmb_Server_Click()
{
    ServerListClicked = true;
    Cmb_Server_Change();
}

// ---- The history ----

// After a good statistics reply, with the account the check logged in with (the fields as they
// were when it started) and the count of that check: the account goes into the history, or its
// entry takes the new count and password. What the fields hold meanwhile was never checked.
void QuenbyMain::RememberAccount(const CheckAccount &account, qint32 count)
{
    const Account checked{account.server, account.userName, account.password};
    if (history_.RememberAccount(checked, count)) {
        AppendItem(*Cmb_Server, checked.server);
        AppendItem(*Cmb_Name, checked.name);
        RelabelServerList();
    }
}

void QuenbyMain::RelabelServerList()
{
    auto *model = static_cast<ServerListModel *>(Cmb_Server->model());
    const QStringList labels = ServerListLabels(history_);
    KeepingEditText(*Cmb_Server, [&] {
        for (int i = 0; i < model->rowCount() && i < labels.size(); ++i) {
            const QModelIndex index = model->index(i, 0);
            const QVariant label = labels[i] == history_.Server(i) ? QVariant() : QVariant(labels[i]);
            if (model->data(index, ServerListModel::LabelRole) != label)
                model->setData(index, label, ServerListModel::LabelRole);
        }
    });
}

void QuenbyMain::butn_remove_Click()
{
    const AccountRemoval removal = history_.RemoveAccount(Cmb_Server->currentText(), Cmb_Name->currentText());
    if (removal.removed) {
        RemoveItem(*Cmb_Server, removal.index);
        RemoveItem(*Cmb_Name, removal.index);
        RelabelServerList();
        // The server text goes in as the program's own, so it completes nothing.
        Cmb_Server->setEditText(removal.shown.server);
        Cmb_Name->setEditText(removal.shown.name);
        Txt_Pass->setText(removal.shown.password);
        passUndeciphered_ = removal.shown.undeciphered;
    }
    components_.boxes->Show(removal.message, QStringLiteral("Quenby"), MessageBoxes::Icon::Information);
}

void QuenbyMain::SetHistory(AccountHistory history)
{
    history_ = std::move(history);
    ReplaceItems(*Cmb_Server, history_.Servers());
    ReplaceItems(*Cmb_Name, history_.Names());
    RelabelServerList();
}

// ---- The fields kept between runs ----

KeptFields QuenbyMain::Kept() const
{
    return {Cmb_Server->currentText(), Cmb_Name->currentText(), Txt_Pass->text(),
            Txt_Interval->text(),      Txt_SndFile->text(),     ValueOf(chk_stmin->checkState()),
            passUndeciphered_};
}

void QuenbyMain::ShowRestored(const KeptFields &fields, AccountHistory history)
{
    // Setting the server text runs the completion, which finds nothing in the still empty history;
    // the interval's text sets the schedule, the sound file's hands the file to the player.
    Cmb_Server->setEditText(fields.server);
    Cmb_Name->setEditText(fields.user);
    Txt_Pass->setText(fields.password);
    passUndeciphered_ = fields.passwordUndeciphered;
    Txt_Interval->setText(fields.interval);
    Txt_SndFile->setText(fields.soundFile);
    chk_stmin->setCheckState(CheckStateOf(fields.startMinimized));
    SetHistory(std::move(history));
    status_.SetBoxesAccount(fields.server, fields.user);
}
