// What assistive tools (screen readers) are told about the main window: every field named after
// its label, the player's buttons named, the status lines read-only, Last Status as the status bar.
#pragma once

#include <QAccessible>

class QComboBox;
class QLineEdit;
class QString;
class QuenbyMain;

// Names the window's fields after their labels and its player buttons after what they do, and
// marks the read-only lines. Once, after the controls are built.
void MakeAccessible(QuenbyMain &window);

// A combo box named `name` for assistive tools. On Linux Qt names a combo box after the text it
// holds; a named one is named by its name and shows its text as its value.
void NameComboBox(QComboBox &combo, const QString &name);
// A read-only line that assistive tools present in `role`, as read-only and not as editable text;
// its text can be read and selected.
void MarkReadOnlyLine(QLineEdit &line, QAccessible::Role role);
