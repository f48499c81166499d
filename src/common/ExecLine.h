// A command line read the way a desktop entry's Exec key is read, never through a shell: words
// apart by blanks, a word in double quotes may hold blanks, and inside the quotes a backslash
// keeps the next '"', '`', '$' or '\' as it is. The entry's field codes ("%u", "%U", "%f", ...)
// stand for what a launcher hands the program; here nothing is handed: a word that is only a field
// code is left out, and one inside a word is dropped; "%%" is one '%'.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The program and its arguments; nothing when the line names no program or a quote is not
// closed (problem then says which).
std::optional<QStringList> SplitExecLine(const QString &line, QString *problem = nullptr);
