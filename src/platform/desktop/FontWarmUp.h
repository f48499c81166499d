// The system's font configuration, read on a thread of its own while the program starts.
//
// Reading it (fontconfig parses its XML files and maps the cache of every font folder) is the
// longest single step before a window with text can be laid out. Nothing needs it until the
// first control measures a text, so it is read beside the program's own start (the single-start
// guard, the tray, the session bus) and the window waits only for what is left of it. Should
// anything ask for a font before Wait, fontconfig reads its configuration once more there and
// keeps one of the two: slower, never wrong.
#pragma once

#include <thread>

class FontWarmUp {
public:
    FontWarmUp();
    ~FontWarmUp(); // waits: no thread of the start outlives it
    FontWarmUp(const FontWarmUp &) = delete;
    FontWarmUp &operator=(const FontWarmUp &) = delete;

    // Returns once the configuration is read.
    void Wait();

private:
    std::thread reader_;
};
