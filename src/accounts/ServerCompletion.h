// Completing the server name from the account history while it is typed or picked: a function of
// the server box's text and caret, the caret its previous run saw and the history, which says what
// to fill in. The window applies the result to its fields. A typed text is a pattern; a pick from
// the drop-down list is one entry, at its place in the list, and fills in that entry.
#pragma once

#include "accounts/AccountHistory.h"

#include <QString>
#include <QStringList>

#include <optional>

// The account a completion brings back, and the selection it leaves in the server box: the
// completed tail, so that the next typed character replaces it.
struct CompletedAccount {
    QString server;   // the server box's new text
    QString name;     // the user name box's
    QString password; // the password box's
    qint32 knownCount = 0; // the check's count of the account from now on
    QString undeciphered = {}; // the stored text the empty password stands for, if it could not be deciphered
    int selectionStart = 0;
    int selectionLength = 0; // 0: the caret at selectionStart, nothing selected
};

struct ServerCompletionStep {
    std::optional<CompletedAccount> fill; // empty: the fields keep what they show
    // Where this run saw the caret (or the length of the text it completed), for the next run.
    qint16 LastSelStart = 0;
};

// One run for one change of the server box's text. caret is the start of the selection (or the
// cursor); LastSelStart is what the previous run recorded; listClicked is set for a pick from the
// drop-down list, which completes wherever the caret stands, with the entry picked, at index
// picked in the list: two accounts on one server are two entries, and either can be picked.
// Without a place (picked -1), or one that does not hold the picked text, it is the first entry
// whose server is the picked text itself (a server such as "[::1]:110" would not match itself as
// a pattern, and one that begins like the picked one must not win over it).
ServerCompletionStep CompleteServerName(const QString &typed, int caret, qint16 LastSelStart, bool listClicked,
                                        const AccountHistory &history, int picked = -1);

// What the server box's drop-down list shows for each entry: its server, and after it, where
// other entries have the same server, its user name in brackets ("mail.example.org (dave)"), so
// that the entries of one server can be told apart. The box's text stays the server alone.
QStringList ServerListLabels(const AccountHistory &history);
