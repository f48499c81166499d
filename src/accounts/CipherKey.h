// Where the key text of the password cipher comes from: the user's own key file when there is one,
// else the default built into the program.
#pragma once

#include "common/BuildSettings.h"

#include <QString>

struct CipherKeySetting {
    QString keyText; // the key text to give the cipher; empty when there is a problem
    QString problem; // empty, or a message for the user that names the file and what is wrong

    bool usable() const { return problem.isEmpty(); }
};

// The key text built into the program (QUENBY_DEFAULT_KEY).
QString BuiltInCipherKeyText();

// The key file is used when it exists. It must be a regular file of the user's own that no other
// user may read or write (as ssh asks of a private key), and hold a key text: 13 numbers from 0 to
// 255 separated by commas, blanks around them and line ends after them allowed. Anything else is
// refused with a problem, and the program must then end without reading or writing its settings:
// passwords saved under the key the user meant would otherwise be lost at the next save.
CipherKeySetting LoadCipherKey(const QString &keyFilePath, const QString &builtInKeyText);
// The same with CipherKeyFilePath() and BuiltInCipherKeyText().
CipherKeySetting LoadCipherKey();
