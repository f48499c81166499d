// Modal message boxes, behind an interface so that tests can record them instead of blocking.
#pragma once

#include <QString>

class MessageBoxes {
public:
    enum class Icon { None, Information, Warning };

    virtual ~MessageBoxes() = default;

    // Shows a modal box with an OK button only and returns when the user has closed it.
    // Timer ticks and socket events go on being delivered while it is open.
    void Show(const QString &text, const QString &title = QStringLiteral("Quenby"), Icon icon = Icon::None)
    {
        ++open_;
        struct Closed {
            int &open;
            ~Closed() { --open; }
        } closed{open_};
        ShowBox(text, title, icon);
    }

    // True while one of the program's boxes is open (the scheduler holds back meanwhile).
    bool AnyOpen() const { return open_ > 0; }

protected:
    virtual void ShowBox(const QString &text, const QString &title, Icon icon) = 0;

private:
    int open_ = 0;
};
