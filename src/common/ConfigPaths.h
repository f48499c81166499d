// Where the program keeps the user's files: one folder under the user's configuration folder.
#pragma once

#include <QString>

// $XDG_CONFIG_HOME/Quenby (by default ~/.config/Quenby), without a trailing slash.
QString ConfigFolder();
// The settings file.
QString SettingsFilePath();
// The user's own key text for the password cipher, which overrides the built-in default.
QString CipherKeyFilePath();
// Certificates (PEM) the user trusts in addition to the system's, for servers with their own.
QString TrustedCertificatesPath();
// The unique ids of the messages each account's server held at its last check (choice ExactNewMail).
QString SeenIdsFilePath();
