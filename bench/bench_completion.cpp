// How long one keystroke in the server box takes with a large account history. Each keystroke is
// one pass over the history, so the time should grow in step with the number of entries, not faster.
// Run by hand: build/bench/bench_completion (uses Qt's offscreen platform unless told otherwise).
#include "support/MainWindowUnderTest.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Keystroke {
    const char *what;
    QChar key;
};

// The median time of one keystroke typed into an emptied server box, in microseconds.
double MedianKeystrokeMicros(MainWindowUnderTest &t, QChar key, int repeats)
{
    std::vector<qint64> nanos;
    nanos.reserve(repeats);
    for (int r = 0; r < repeats; ++r) {
        t.w.Cmb_Server->setEditText(QString());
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
        {"matches the first entry", u'm'},
        {"matches the last entry", u'z'},
        {"matches nothing", u'q'},
    };
    std::printf("%-8s %-26s %14s %14s\n", "entries", "keystroke", "us/keystroke", "ns/entry");
    for (int entries : {10, 1000, 32767}) {
        MainWindowUnderTest t;
        QElapsedTimer fill;
        fill.start();
        for (int i = 0; i < entries - 1; ++i)
            t.Add(QStringLiteral("mail%1.example").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("user%1").arg(i),
                  QStringLiteral("pass%1").arg(i), i);
        t.Add(QStringLiteral("zeta.example"), QStringLiteral("last"), QStringLiteral("pass"), 1);
        const double fillMillis = fill.nsecsElapsed() / 1e6;

        const int repeats = std::max(21, 200000 / entries);
        for (const Keystroke &k : keystrokes) {
            const double micros = MedianKeystrokeMicros(t, k.key, repeats);
            std::printf("%-8d %-26s %14.1f %14.1f\n", entries, k.what, micros, micros * 1000.0 / entries);
        }
        std::printf("%-8d %-26s %11.1f ms\n", entries, "(filling the history)", fillMillis);
    }
    return 0;
}
