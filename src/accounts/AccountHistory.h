// The accounts that were checked successfully: three parallel lists held in the item lists of the
// server, user name and (hidden) password combo boxes. Entry i of the three lists is one account.
#pragma once

#include <QString>

class QComboBox;
class QLineEdit;
class MessageBoxes;

class AccountHistory {
public:
    // lastCount is the session's count of the account shown in the fields.
    AccountHistory(QComboBox &Cmb_Server, QComboBox &Cmb_Name, QComboBox &Cmb_Pass, QLineEdit &Txt_Pass,
                   const qint32 &lastCount, MessageBoxes &boxes);

    // Entries past the end of a list read as the empty text, and their known count as 0.
    int Count() const; // the number of entries of the server list
    int ServerCount() const;
    int NameCount() const;
    int PassCount() const;
    QString Server(int i) const;
    QString Name(int i) const;
    QString Password(int i) const;
    qint32 KnownCount(int i) const;
    // The count of the last good check of entry i; nothing happens past the end of the list.
    void SetKnownCount(int i, qint32 count);

    // The restore rebuilds each list on its own; a user name comes with the known count 0.
    void AppendServer(const QString &server);
    void AppendName(const QString &name);
    void AppendPassword(const QString &password);

    // After a good statistics reply: record the account in the fields, or update its entry.
    void RememberAccount();
    // The "Remove This User" button.
    void butn_remove_Click();

private:
    QComboBox &server_;
    QComboBox &name_;
    QComboBox &pass_;
    QLineEdit &txtPass_;
    const qint32 &lastCount_;
    MessageBoxes &boxes_;
};
