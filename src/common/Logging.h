// One logging category per subsystem. All are quiet below warnings unless switched on, for
// example QT_LOGGING_RULES="quenby.session.debug=true" to trace a check that hangs.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSession)   // quenby.session: the check, its states and its limits
Q_DECLARE_LOGGING_CATEGORY(lcAccounts)  // quenby.accounts: the history, completion, restore and save
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)  // quenby.platform: socket, tray, player, settings file
Q_DECLARE_LOGGING_CATEGORY(lcUi)        // quenby.ui: the window, start-up and shut-down
Q_DECLARE_LOGGING_CATEGORY(lcCommand)   // quenby.command: what the command on new mail printed (shown)
