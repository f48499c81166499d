// Writing the whole of a text to a descriptor that blocks (a file, a pipe): the system may take
// part of it at a time, and a signal may interrupt a write before or after some of it went.
#pragma once

#include <QByteArrayView>

// true once every byte was written; false on the first error (errno says which) or when the
// descriptor takes nothing more.
bool WriteAll(int fd, QByteArrayView bytes);
