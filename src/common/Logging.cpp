// The logging categories; debug and info messages are off until QT_LOGGING_RULES switches them on,
// but for what the user's own command on new mail prints, which is shown unless switched off.
#include "common/Logging.h"

Q_LOGGING_CATEGORY(lcSession, "quenby.session", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAccounts, "quenby.accounts", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatform, "quenby.platform", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUi, "quenby.ui", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCommand, "quenby.command", QtInfoMsg)
