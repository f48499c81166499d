// QMessageBox::exec runs a nested event loop, so timer ticks and socket events go on meanwhile.
#include "platform/desktop/QtMessageBoxes.h"

#include <QMessageBox>

void QtMessageBoxes::ShowBox(const QString &text, const QString &title, Icon icon)
{
    QMessageBox box(parent_ && parent_->isVisible() ? parent_ : nullptr);
    box.setWindowTitle(title);
    box.setText(text);
    box.setTextFormat(Qt::PlainText); // server and user texts are shown, never interpreted
    box.setStandardButtons(QMessageBox::Ok);
    box.setIcon(icon == Icon::Information ? QMessageBox::Information
                : icon == Icon::Warning   ? QMessageBox::Warning
                                          : QMessageBox::NoIcon);
    box.exec();
}
