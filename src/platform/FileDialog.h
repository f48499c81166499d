// The dialog in which the user chooses the sound or clip: the members the window relies on.
#pragma once

#include <QString>
#include <QStringList>

class FileDialog {
public:
    virtual ~FileDialog() = default;

    qint32 Flags = 0; // 4: no read-only check box (Qt's dialog never shows one)
    // File types as "description|pattern|description|pattern...".
    QString Filter;
    qint16 FilterIndex = 1; // the file type selected when the dialog opens, from 1
    // After ShowOpen, the full path of the chosen file; a dialog left without a choice keeps what
    // it held before.
    QString FileName;

    // Shows the dialog for opening a file and returns when the user has closed it.
    virtual void ShowOpen() = 0;
};
