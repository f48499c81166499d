// Accessible names, roles and states of the main window's controls. Two kinds of control need
// an accessible interface of their own, as Qt's does not say what they are: a combo box, which
// Qt on Linux names after the text it holds whatever its accessible name, and a read-only line,
// which Qt reports as editable as well as read-only. Both are given only to the controls marked
// for them here; every other widget keeps Qt's interface.
#include "ui/Accessibility.h"

#include "ui/PlayerBar.h"
#include "ui/QuenbyMain.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

constexpr char NamedComboMark[] = "quenbyNamedCombo";
constexpr char ReadOnlyLineMark[] = "quenbyReadOnlyLine";

// A combo box as Qt presents it, but named by its accessible name (or its label): the list is its
// first child, the editable line its second, and the text it holds is its value.
class NamedComboInterface final : public QAccessibleWidget {
public:
    explicit NamedComboInterface(QComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QComboBox *Combo() const { return static_cast<QComboBox *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return Combo()->currentText();
        return QAccessibleWidget::text(t); // Name: the accessible name, else the label's text
    }

    int childCount() const override { return Combo()->isEditable() ? 2 : 1; }
    QAccessibleInterface *child(int index) const override
    {
        if (index == 0 && Combo()->view())
            return QAccessible::queryAccessibleInterface(Combo()->view());
        if (index == 1 && Combo()->isEditable())
            return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (child && child->object() == Combo()->view())
            return 0;
        if (child && Combo()->isEditable() && child->object() == Combo()->lineEdit())
            return 1;
        return -1;
    }
    // The line takes no focus of its own (the combo box is its focus proxy), but it is where the
    // caret is.
    QAccessibleInterface *focusChild() const override { return Combo()->isEditable() ? child(1) : nullptr; }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = Combo()->view() && Combo()->view()->isVisible();
        s.editable = Combo()->isEditable();
        return s;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction())
            Combo()->showPopup();
    }
};

// A line of text that can be read and selected but not changed.
class ReadOnlyLineInterface final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    ReadOnlyLineInterface(QLineEdit *line, QAccessible::Role role) : QAccessibleWidget(line, role) {}

    QLineEdit *Line() const { return static_cast<QLineEdit *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return Line()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = false;
        s.readOnly = true;
        s.selectableText = true;
        return s;
    }

    // The text interface: the text, the caret and the selection.
    QString text(int startOffset, int endOffset) const override
    {
        return Line()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(Line()->text().size()); }
    int cursorPosition() const override { return Line()->cursorPosition(); }
    void setCursorPosition(int position) override { Line()->setCursorPosition(position); }
    int selectionCount() const override { return Line()->hasSelectedText() ? 1 : 0; }
    void selection(int index, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (index == 0 && Line()->hasSelectedText()) {
            *startOffset = Line()->selectionStart();
            *endOffset = *startOffset + Line()->selectedText().size();
        }
    }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int index) override
    {
        if (index == 0)
            Line()->deselect();
    }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        if (index == 0)
            Line()->setSelection(startOffset, endOffset - startOffset);
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
    // Where a character stands on the screen, counted from the start of the text; the lines are
    // short enough never to scroll.
    QRect characterRect(int offset) const override
    {
        const QString text = Line()->text();
        if (offset < 0 || offset >= text.size())
            return {};
        const QFontMetrics metrics(Line()->font());
        const QRect area = Line()->contentsRect().marginsRemoved(Line()->textMargins());
        const QRect local(area.left() + metrics.horizontalAdvance(text.left(offset)), area.top(),
                          metrics.horizontalAdvance(text.at(offset)), metrics.height());
        return QRect(Line()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return Line()->cursorPositionAt(Line()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        Line()->setCursorPosition(endIndex);
        Line()->setCursorPosition(startIndex);
    }
};

QAccessibleInterface *MarkedControlInterface(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("QComboBox") && object->property(NamedComboMark).toBool())
        return new NamedComboInterface(static_cast<QComboBox *>(object));
    if (className == QLatin1String("QLineEdit") && object->property(ReadOnlyLineMark).isValid())
        return new ReadOnlyLineInterface(static_cast<QLineEdit *>(object),
                                         QAccessible::Role(object->property(ReadOnlyLineMark).toInt()));
    return nullptr;
}

void InstallFactory()
{
    // Factories installed later are asked first, so this one comes before Qt's own.
    static const bool installed = [] {
        QAccessible::installFactory(MarkedControlInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

// Qt may have made and kept an interface for the control while it was being built, before it
// was marked: that one goes, so that the next to ask gets the marked control's own.
template <class Interface>
void ForgetQtInterface(QWidget &control)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&control);
    if (iface && !dynamic_cast<Interface *>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

// "Mail Server :" names its field "Mail Server".
QString NameOf(const QLabel *label)
{
    QString name = label->text().simplified();
    while (name.endsWith(u':') || name.endsWith(u' '))
        name.chop(1);
    return name;
}

void Label(QLabel *label, QWidget *field)
{
    label->setBuddy(field);
    if (auto *combo = qobject_cast<QComboBox *>(field))
        NameComboBox(*combo, NameOf(label));
    else
        field->setAccessibleName(NameOf(label));
}

} // namespace

void NameComboBox(QComboBox &combo, const QString &name)
{
    InstallFactory();
    combo.setProperty(NamedComboMark, true);
    combo.setAccessibleName(name);
    if (combo.lineEdit())
        combo.lineEdit()->setAccessibleName(name);
    ForgetQtInterface<NamedComboInterface>(combo);
}

void MarkReadOnlyLine(QLineEdit &line, QAccessible::Role role)
{
    InstallFactory();
    line.setProperty(ReadOnlyLineMark, int(role));
    ForgetQtInterface<ReadOnlyLineInterface>(line);
}

void MakeAccessible(QuenbyMain &w)
{
    Label(w.Label1, w.Cmb_Server);
    Label(w.Label2, w.Cmb_Name);
    Label(w.Label3, w.Txt_Pass);
    Label(w.Label6, w.Txt_SndFile);
    Label(w.Label7, w.Txt_Interval);
    Label(w.Label4, w.Txt_LastCheck);
    Label(w.Label5, w.Txt_lastStatus);
    // The line at the foot has no label: it shows the server's replies and the connection's state.
    w.txt_winsock->setAccessibleName(QStringLiteral("Connection"));
    for (QLineEdit *line : {w.Txt_SndFile, w.Txt_LastCheck, w.txt_winsock})
        MarkReadOnlyLine(*line, QAccessible::EditableText);
    // Last Status is the window's status line: a screen reader finds it as the status bar and
    // can read it out on request, and each change of it goes out as a change of its text.
    MarkReadOnlyLine(*w.Txt_lastStatus, QAccessible::StatusBar);

    w.MMControl1Place->setAccessibleName(QStringLiteral("Player"));
    w.MMControl1Place->PrevButton->setAccessibleName(QStringLiteral("Previous"));
    w.MMControl1Place->PlayButton->setAccessibleName(QStringLiteral("Play"));
    w.MMControl1Place->StopButton->setAccessibleName(QStringLiteral("Stop"));
}
