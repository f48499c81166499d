// The file dialog on QFileDialog.
#pragma once

#include "platform/FileDialog.h"

#include <QStringList>

class QWidget;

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
