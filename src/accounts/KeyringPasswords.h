// The passwords kept in the desktop's keyring instead of the settings file, for those who choose
// it: one secret per stored password, the fields' one and each history entry's, under a key that
// names which it is, its user name and its server, so that none ever overwrites another.
//
// Nothing is ever lost on the way: a password leaves one place only once the other has confirmed
// it. Moving in, every password is written into the keyring first and the file's password keys are
// emptied only after that; moving out, the file is written first and the keyring's secrets are
// removed only after that. A refusal part-way leaves every password where it was.
#pragma once

#include "accounts/AccountHistory.h"
#include "accounts/Persistence.h"

#include <QSet>
#include <QString>

#include <functional>

class Keyring;

class KeyringPasswords {
public:
    explicit KeyringPasswords(Keyring &keyring);

    static QString FieldsKey(const QString &server, const QString &user);
    static QString HistoryKey(int entry, const QString &server, const QString &user);

    // At the start, with the keyring chosen: each password the file holds none for is read from the
    // keyring (a password the file does hold, such as one saved there when the keyring refused it
    // at the last exit, is the newer one and stays). Empty when every read was answered; else why
    // not, and from then on this run removes nothing from the keyring: what could not be read is
    // not written over.
    QString Fill(KeptFields &fields, AccountHistory &history);

    // Writes every password into the keyring, and removes the secrets of this run that no longer
    // stand for a stored password (an entry removed, a user name changed). Empty when the keyring
    // confirmed every write; else why not (what was written stays written).
    QString Store(const KeptFields &fields, const AccountHistory &history);

    // Removes every secret this run read or wrote. Empty when all went.
    QString RemoveAll();

    // Turning the keyring on: Store, then writeFileWithoutPasswords (which empties the file's
    // password keys and records the choice; false with a problem when the file could not be
    // written). When either fails, the secrets written are removed again and the problem comes
    // back: the passwords stay in the file.
    QString MoveIn(const KeptFields &fields, const AccountHistory &history,
                   const std::function<bool(QString &problem)> &writeFileWithoutPasswords);

    // Turning it off: writeFileWithPasswords (the passwords enciphered back into the file, the
    // choice recorded), and only when that succeeded, RemoveAll. The problem of the file comes back
    // when it failed (the keyring is left as it was); a keyring that keeps a secret it was asked to
    // remove is not a loss and is only logged. Refused when the keyring's passwords could not be
    // read at the start: they would be lost.
    QString MoveOut(const std::function<bool(QString &problem)> &writeFileWithPasswords);

private:
    Keyring &keyring_;
    QSet<QString> held_;       // the keys of the secrets this run read or wrote
    bool readFailed_ = false;  // a read at the start went unanswered
};
