// The dialog in which the user chooses the sound or clip: the members the window relies on, and
// the implementation on QFileDialog.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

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

// "Wave Sound Files (*.wav)|*.wav|AVI Movie (*.avi)|*.avi" as Qt's name filters:
// "Wave Sound Files (*.wav)", "AVI Movie (*.avi)". A description that does not show its pattern
// in brackets gets it added, since Qt reads the patterns from the brackets.
QStringList QtNameFilters(const QString &filter);

class QtFileDialog final : public FileDialog {
public:
    explicit QtFileDialog(QWidget *parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget *parent) { parent_ = parent; }
    void ShowOpen() override;

private:
    QWidget *parent_;
};
