// A password and its stored text: the password is enciphered with an end marker, and each cipher
// byte becomes one character of the stored text (codes 0 to 255, nothing else).
#pragma once

#include <QString>

#include <optional>

class DesCipher;
class MessageBoxes;

class PasswordCipher {
public:
    // EsDES must have been given its key text before the first call.
    PasswordCipher(DesCipher &EsDES, MessageBoxes &boxes);

    // The stored text of a password; the empty password gives a non-empty one.
    QString EncryptPassword(const QString &text);

    // The password of a stored text, or the empty text when it is empty (nothing is touched) or
    // cannot be deciphered (after the box "decrypt failed " with the stored text and one blank).
    QString DecryptPassword(const QString &stored);
    // The same, but a stored text that cannot be deciphered (its box shown) gives no value, so
    // that the caller can tell it from the empty password and keep the text.
    std::optional<QString> DecryptStoredPassword(const QString &stored);

private:
    std::nullopt_t Failed(const QString &stored);

    DesCipher &EsDES_;
    MessageBoxes &boxes_;
};
