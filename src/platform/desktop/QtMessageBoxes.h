// Message boxes on QMessageBox: modal, OK only.
#pragma once

#include "platform/MessageBoxes.h"

// Shows message boxes over a parent widget it doesn't own, which must therefore be replaced
// through SetParent before it is destroyed.
class QWidget;

class QtMessageBoxes final : public MessageBoxes {
public:
    explicit QtMessageBoxes(QWidget *parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget *parent) { parent_ = parent; }

protected:
    void ShowBox(const QString &text, const QString &title, Icon icon) override;

private:
    QWidget *parent_;
};
