// How long one keystroke in the server box takes with a large account history, in the real window
// (offscreen): the key event, the completion over the history and the fields filled in. Each
// keystroke is at most one pass over the history, so the time should grow in step with the number
// of entries, not faster. A wildcard keystroke takes the full pattern match for every entry.
// Run by hand: build/bench/bench_completion (uses Qt's offscreen platform unless told otherwise).
#include "support/WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Keystroke {
    const char *what;
    const char *before; // the box's text, the caret at its end
    QChar key;
};

// The median time of one keystroke typed at the end of the server box's text, in microseconds.
double MedianKeystrokeMicros(WindowFixture &t, const Keystroke &k, int repeats)
{
    std::vector<qint64> nanos;
    nanos.reserve(repeats);
    const QChar key = k.key;
    for (int r = 0; r < repeats; ++r) {
        t.window.Cmb_Server->setEditText(QString::fromLatin1(k.before));
        QTest::keyClick(t.ServerEdit(), Qt::Key_End);
        QElapsedTimer timer;
        timer.start();
        QTest::keyClicks(t.ServerEdit(), QString(key));
        nanos.push_back(timer.nsecsElapsed());
    }
    std::nth_element(nanos.begin(), nanos.begin() + repeats / 2, nanos.end());
    return nanos[repeats / 2] / 1000.0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const Keystroke keystrokes[] = {
        {"matches the first entry", "", u'm'},
        {"matches the last entry", "", u'z'},
        {"matches nothing", "", u'q'},
        {"# matches nothing", "", u'#'},
        {"mail?x matches nothing", "mail?", u'x'},
        // No first character to pass entries over by: the whole pattern for every entry.
        {"[!m] matches the last entry", "[!m", u']'},
    };
    std::printf("%-8s %-28s %14s %14s\n", "entries", "keystroke", "us/keystroke", "ns/entry");
    for (int entries : {10, 1000, 32767}) {
        WindowFixture t({.shown = true});
        QStringList history;
        for (int i = 0; i < entries - 1; ++i)
            history << QStringLiteral("mail%1.example|user%1|pass%1|%1").arg(i, 5, 10, QLatin1Char('0'));
        history << QStringLiteral("zeta.example|last|pass|1");
        QElapsedTimer fill;
        fill.start();
        t.SetEntries(history);
        const double fillMillis = fill.nsecsElapsed() / 1e6;

        const int repeats = std::max(21, 200000 / entries);
        for (const Keystroke &k : keystrokes) {
            const double micros = MedianKeystrokeMicros(t, k, repeats);
            std::printf("%-8d %-28s %14.1f %14.1f\n", entries, k.what, micros, micros * 1000.0 / entries);
        }
        std::printf("%-8d %-28s %11.1f ms\n", entries, "(the history into the window)", fillMillis);
    }
    return 0;
}
