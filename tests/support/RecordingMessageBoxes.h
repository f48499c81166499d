// A message-box double: records every box and returns at once, optionally running a callback
// while the box is "open" (events that arrive while a real box waits for the user). With a call
// log it writes "box " and the text there.
#pragma once

#include "platform/MessageBoxes.h"
#include "support/CallLog.h"

#include <QList>
#include <QString>

#include <functional>

struct RecordedBox {
    QString text;
    QString title;
    MessageBoxes::Icon icon;
    bool operator==(const RecordedBox &) const = default;
};

class RecordingMessageBoxes final : public MessageBoxes {
public:
    QList<RecordedBox> boxes;
    std::function<void()> whileOpen;
    CallLog *log = nullptr;

    QStringList Texts() const
    {
        QStringList t;
        for (const RecordedBox &b : boxes)
            t << b.text;
        return t;
    }

protected:
    void ShowBox(const QString &text, const QString &title, Icon icon) override
    {
        LogCall(log, QStringLiteral("box ") + text);
        boxes.append({text, title, icon});
        if (whileOpen)
            whileOpen();
    }
};
