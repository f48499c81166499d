// Variables the program puts into its own environment for itself alone (how Qt talks to the
// display), and the environment as the user gave it, which the programs it starts are given.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>

// Sets name to value for this process, unless the user has set it: the user's setting stands.
// Only before the application object is made (the environment is not guarded against threads).
void SetForThisProgramOnly(const char *name, const QByteArray &value);

// The system environment less what SetForThisProgramOnly put into it.
QProcessEnvironment UsersEnvironment();
