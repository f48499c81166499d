// A file-dialog double: returns at once as if the user had chosen the file named in choice (or
// left the dialog, when choice is empty), and records what the window set before showing it (and,
// with a call log, "dialog ShowOpen" there).
#pragma once

#include "platform/FileDialog.h"
#include "support/CallLog.h"

class FakeFileDialog final : public FileDialog {
public:
    QString choice;  // what the user picks; empty: Cancel
    int shown = 0;
    qint32 flagsSeen = -1;
    QString filterSeen;
    qint16 filterIndexSeen = -1;
    CallLog *log = nullptr;

    void ShowOpen() override
    {
        ++shown;
        LogCall(log, QStringLiteral("dialog ShowOpen"));
        flagsSeen = Flags;
        filterSeen = Filter;
        filterIndexSeen = FilterIndex;
        if (!choice.isEmpty())
            FileName = choice;
    }
};
