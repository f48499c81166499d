// Server name completion: while the user types into the server box, the first remembered server
// that begins with the typed text is filled in with its account, and the completed tail is selected
// so that the next character replaces it. A pick from the drop-down list fills in the same way.
#include "accounts/ServerCompletion.h"

#include "accounts/AccountHistory.h"
#include "common/WildcardMatch.h"

#include <QComboBox>
#include <QLineEdit>

#include <utility>

namespace {

// The start of the selection, or the cursor when nothing is selected.
int CaretPosition(const QLineEdit &edit)
{
    return edit.hasSelectedText() ? edit.selectionStart() : edit.cursorPosition();
}

} // namespace

ServerCompletion::ServerCompletion(QComboBox &Cmb_Server, QComboBox &Cmb_Name, QLineEdit &Txt_Pass,
                                   const AccountHistory &history, qint32 &lastCount)
    : server_(Cmb_Server), name_(Cmb_Name), txtPass_(Txt_Pass), history_(history), lastCount_(lastCount)
{
    QLineEdit *edit = server_.lineEdit();
    Q_ASSERT(edit);
    // The line edit tells the user's edits from the program's texts just before it reports the
    // change of the text; QComboBox passes on only the change.
    QObject::connect(edit, &QLineEdit::textEdited, &connections_, [this] { userEdit_ = true; });
    // Leaving the box or pressing Return would make QComboBox pick the entry whose text equals the
    // typed one and report it as a pick, filling in an account the user never picked (and bringing
    // back a tail the user deleted). Only the drop-down list and the arrow keys pick.
    QObject::disconnect(edit, &QLineEdit::editingFinished, &server_, nullptr);
}

void ServerCompletion::Cmb_Server_Change()
{
    const bool typed = std::exchange(userEdit_, false);
    if (InServerChange)
        return;

    QLineEdit &edit = *server_.lineEdit();
    // QLineEdit puts the caret at the end of a text the program sets; this program's texts leave it
    // at the start, which never lies right of the recorded position, so they complete nothing.
    if (!typed)
        edit.setCursorPosition(0);
    const int caret = CaretPosition(edit);

    if (LastSelStart < caret || ServerListClicked)
        Complete();
    else
        LastSelStart = qint16(caret);
    InServerChange = false;
    ServerListClicked = false;
}

void ServerCompletion::Cmb_Server_Click()
{
    ServerListClicked = true;
    Cmb_Server_Change();
}

void ServerCompletion::Complete()
{
    InServerChange = true;
    LastSelStart = 0;

    // The whole text, wherever the caret stands; the user's own wildcards act as wildcards.
    const QString typed = server_.currentText();
    const QString pattern = typed + u'*';
    const int entries = history_.Count();
    for (int i = 0; i < entries; ++i) {
        const QString server = history_.Server(i);
        if (!WildcardMatch(server, pattern))
            continue;
        name_.setEditText(history_.Name(i));
        lastCount_ = history_.KnownCount(i);
        LastSelStart = qint16(typed.size());
        server_.setEditText(server); // its change returns at once: InServerChange is set
        txtPass_.setText(history_.Password(i));
        SelectCompletedTail();
        return; // the first match in list order wins
    }
}

void ServerCompletion::SelectCompletedTail()
{
    QLineEdit &edit = *server_.lineEdit();
    const int end = edit.text().size();
    // Wildcards can make the typed text longer than the server it completed to: then the caret
    // goes to the end and nothing is selected.
    if (LastSelStart <= end)
        edit.setSelection(LastSelStart, end - LastSelStart);
    else
        edit.setCursorPosition(end);
}
