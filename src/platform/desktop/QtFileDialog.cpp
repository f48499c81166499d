// The Open dialog on QFileDialog. exec() runs a nested event loop, so timer ticks and socket
// events go on being delivered while the user chooses.
#include "platform/desktop/QtFileDialog.h"

#include <QFileDialog>

// Turns a filter text of description and pattern pairs into Qt's form and runs a modal Open dialog
// with it. ShowOpen starts from Filter, FilterIndex and FileName, and writes FileName only when a
// file was accepted, so a cancel leaves the earlier name in place.
QStringList QtNameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Reading in pairs drops a last description that has no pattern; an empty text yields no
    // filters.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString patterns = QString(parts[i + 1]).replace(u';', u' ').trimmed();
        if (description.contains(u'(') && description.endsWith(u')'))
            filters << description;
        else
            filters << description + QStringLiteral(" (") + patterns + u')';
    }
    return filters;
}

void QtFileDialog::ShowOpen()
{
    QFileDialog dialog(parent_ && parent_->isVisible() ? parent_ : nullptr);
    dialog.setWindowTitle(QStringLiteral("Open"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList filters = QtNameFilters(Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // FilterIndex counts from 1 and is clamped: with two filters, 0 picks the first and 5 the
        // second.
        dialog.selectNameFilter(filters.value(qBound(1, int(FilterIndex), int(filters.size())) - 1));
    }
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    FileName = dialog.selectedFiles().constFirst();
}
