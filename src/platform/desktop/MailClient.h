// The desktop's default mail program: the desktop entry that the user's and the system's
// mimeapps.list name first for "x-scheme-handler/mailto" (the handler of mailto: links), its Exec
// line split as a launcher splits it, its field codes dropped, so that the program opens on its
// mailboxes, not on a new message.
#pragma once

#include <QStringList>

// The program and its arguments; empty when no mail program is known or its entry cannot be used.
QStringList DefaultMailProgram();
