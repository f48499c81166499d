// The account history on the combo boxes' item lists: reading an entry, appending to a list,
// recording an account after a good check, and the "Remove This User" button.
#include "accounts/AccountHistory.h"

#include "platform/MessageBoxes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

QString ItemText(const QComboBox &box, int i)
{
    return i >= 0 && i < box.count() ? box.itemText(i) : QString();
}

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

void RemoveItem(QComboBox &box, int i)
{
    KeepingEditText(box, [&] { box.removeItem(i); });
}

} // namespace

AccountHistory::AccountHistory(QComboBox &Cmb_Server, QComboBox &Cmb_Name, QComboBox &Cmb_Pass,
                               QLineEdit &Txt_Pass, const qint32 &lastCount, MessageBoxes &boxes)
    : server_(Cmb_Server), name_(Cmb_Name), pass_(Cmb_Pass), txtPass_(Txt_Pass), lastCount_(lastCount),
      boxes_(boxes)
{
}

int AccountHistory::Count() const { return server_.count(); }
int AccountHistory::ServerCount() const { return server_.count(); }
int AccountHistory::NameCount() const { return name_.count(); }
int AccountHistory::PassCount() const { return pass_.count(); }
QString AccountHistory::Server(int i) const { return ItemText(server_, i); }
QString AccountHistory::Name(int i) const { return ItemText(name_, i); }
QString AccountHistory::Password(int i) const { return ItemText(pass_, i); }

qint32 AccountHistory::KnownCount(int i) const
{
    return i >= 0 && i < name_.count() ? name_.itemData(i).toInt() : 0;
}

void AccountHistory::SetKnownCount(int i, qint32 count)
{
    // QComboBox puts the current item's text into the field again when its data changes.
    KeepingEditText(name_, [&] { name_.setItemData(i, count); });
}

void AccountHistory::AppendServer(const QString &server)
{
    KeepingEditText(server_, [&] { server_.addItem(server); });
}

void AccountHistory::AppendName(const QString &name)
{
    KeepingEditText(name_, [&] { name_.addItem(name, qint32(0)); });
}

void AccountHistory::AppendPassword(const QString &password)
{
    KeepingEditText(pass_, [&] { pass_.addItem(password); });
}

void AccountHistory::RememberAccount()
{
    // The fields as they are now, not as they were when the check started.
    const QString server = server_.currentText();
    const QString name = name_.currentText();
    const QString password = txtPass_.text();

    // Every entry of that server and user name gets the new count and password; a match of the
    // server alone is enough to look further before appending.
    bool AccountFound = false;
    const int entries = Count();
    for (int i = 0; i < entries; ++i) {
        if (Server(i) != server)
            continue;
        if (Name(i) == name) {
            SetKnownCount(i, lastCount_);
            KeepingEditText(pass_, [&] { pass_.setItemText(i, password); });
        }
        AccountFound = true;
    }

    // The server is known: the account is new only when its user name is nowhere in the history.
    if (AccountFound) {
        AccountFound = false;
        const int names = NameCount();
        for (int i = 0; i < names && !AccountFound; ++i)
            AccountFound = Name(i) == name;
        if (AccountFound)
            return;
    }

    AppendServer(server);
    AppendName(name);
    AppendPassword(password);
}

void AccountHistory::butn_remove_Click()
{
    const QString server = server_.currentText();
    const QString name = name_.currentText();

    const int entries = Count();
    for (int i = 0; i < entries; ++i) {
        if (Server(i) != server || Name(i) != name)
            continue;
        RemoveItem(server_, i);
        RemoveItem(pass_, i);
        RemoveItem(name_, i);
        // The entry that moved up into this place, or the empty texts when it was the last one.
        // The server text goes in as the program's own, so it completes nothing.
        server_.setEditText(Server(i));
        name_.setEditText(Name(i));
        txtPass_.setText(Password(i));
        boxes_.Show(QStringLiteral("Item Removed"), QStringLiteral("Quenby"), MessageBoxes::Icon::Information);
        return;
    }
    boxes_.Show(QStringLiteral("The UserID, Server, and Password displayed is not in the history"),
                QStringLiteral("Quenby"), MessageBoxes::Icon::Information);
}
