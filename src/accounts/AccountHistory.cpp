// The account history on the combo boxes' item lists.
#include "AccountHistory.h"

#include "MessageBoxes.h"

#include <QComboBox>
#include <QLineEdit>

namespace {
QString ItemText(const QComboBox &box, int i)
{
    return i >= 0 && i < box.count() ? box.itemText(i) : QString();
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

void AccountHistory::AppendServer(const QString &server) { server_.addItem(server); }
void AccountHistory::AppendName(const QString &name) { name_.addItem(name, qint32(0)); }
void AccountHistory::AppendPassword(const QString &password) { pass_.addItem(password); }

void AccountHistory::RememberAccount() {}
void AccountHistory::butn_remove_Click() {}
