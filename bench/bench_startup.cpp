// How long a program takes from its start to its window being mapped on the X display, for two
// programs or more in turn (A, B, A, B...): Quenby and the bare tray program beside it.
//
//   bench_startup [--tray] [--settings FILE] ROUNDS NAME TITLE PROGRAM NAME TITLE PROGRAM
//                 [NAME TITLE PROGRAM]...
//
// A PROGRAM of several words is its environment's additions (NAME=VALUE) and then its path, as
// env takes them: "QUENBY_BENCH_WITHOUT=libpng build-bench/src/quenby".
//
// Runs on the display of $DISPLAY (bench/run gives it a private Xvfb with a tray host). Each start
// gets a settings folder of its own, empty. A start is timed from just before the program is
// started to the X server's report that a window with the given title was mapped; the program is
// then ended (SIGTERM) and waited for before the next one starts. Under a window manager, which
// puts the window into a frame of its own, the start ends when that frame is mapped. With --tray
// the start ends instead when the program's tray icon is mapped into the tray host (with no window
// manager running: any window of the program's mapped inside another's). --settings FILE is
// copied into each start's settings folder as Quenby/Quenby.conf. Prints one line per start:
//   startup NAME ROUND MICROSECONDS
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

struct Program {
    std::string name, title, path;
    std::vector<std::string> environment; // added to this process's
};

Program ProgramOf(const char *name, const char *title, const char *command)
{
    Program program{name, title, {}, {}};
    std::string word;
    for (const char *c = command;; ++c) {
        if (*c != ' ' && *c != '\0') {
            word += *c;
            continue;
        }
        if (!word.empty()) {
            if (program.path.empty() && word.find('=') != std::string::npos)
                program.environment.push_back(word);
            else
                program.path = word;
        }
        word.clear();
        if (*c == '\0')
            return program;
    }
}

long long NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string WindowTitle(xcb_connection_t *x, xcb_window_t window)
{
    xcb_get_property_cookie_t cookie = xcb_get_property(x, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(x, cookie, nullptr);
    std::string title;
    if (reply) {
        title.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                     size_t(xcb_get_property_value_length(reply)));
        free(reply);
    }
    return title;
}

struct Options {
    bool tray = false;
    QString settings;
};

// Starts the program and waits for the map of its window; the microseconds, or -1.
long long TimeStart(xcb_connection_t *x, xcb_window_t root, const Program &program, const Options &options)
{
    QTemporaryDir config;
    if (!options.settings.isEmpty() && (!QDir().mkpath(config.filePath(QStringLiteral("Quenby"))) ||
                                        !QFile::copy(options.settings, config.filePath(QStringLiteral("Quenby/Quenby.conf")))))
        return -1;
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
            env.emplace_back(*e);
    env.push_back("XDG_CONFIG_HOME=" + config.path().toStdString());
    env.insert(env.end(), program.environment.begin(), program.environment.end());
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program.path;
    char *argv[] = {path.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const long long start = NowUs();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;

    long long mapped = -1;
    const long long deadline = start + 20'000'000;
    std::map<xcb_window_t, xcb_window_t> parents; // the windows made since the start
    std::set<xcb_window_t> frames;                // a window manager's frames around the window
    pollfd p{xcb_get_file_descriptor(x), POLLIN, 0};
    while (mapped < 0 && NowUs() < deadline) {
        xcb_generic_event_t *event = xcb_poll_for_event(x);
        if (!event) {
            poll(&p, 1, 100);
            continue;
        }
        const long long at = NowUs();
        switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            auto *made = reinterpret_cast<xcb_create_notify_event_t *>(event);
            parents[made->window] = made->parent;
            if (options.tray) { // its map inside the tray host is told to listeners on it alone
                const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(x, made->window, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(x);
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            auto *moved = reinterpret_cast<xcb_reparent_notify_event_t *>(event);
            parents[moved->window] = moved->parent;
            if (!options.tray && WindowTitle(x, moved->window) == program.title)
                frames.insert(moved->parent);
            // On a busy machine the tray host can take the icon in and map it before this program
            // has asked to hear of the icon's map: then the icon is found mapped already, and the
            // start ends here, a little late.
            if (options.tray && moved->parent != root) {
                xcb_get_window_attributes_reply_t *attributes =
                    xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, moved->window), nullptr);
                if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED)
                    mapped = NowUs();
                free(attributes);
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (options.tray) {
                const auto known = parents.find(map->window);
                if (known != parents.end() && known->second != root)
                    mapped = at;
            } else if (frames.count(map->window) || WindowTitle(x, map->window) == program.title) {
                mapped = at;
            }
            break;
        }
        default:
            break;
        }
        free(event);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return mapped < 0 ? -1 : mapped - start;
}

} // namespace

int main(int argc, char *argv[])
{
    Options options;
    int first = 1;
    for (; first < argc; ++first) {
        if (strcmp(argv[first], "--tray") == 0)
            options.tray = true;
        else if (strcmp(argv[first], "--settings") == 0 && first + 1 < argc)
            options.settings = QString::fromLocal8Bit(argv[++first]);
        else
            break;
    }
    if (argc - first < 7 || (argc - first - 1) % 3 != 0) {
        fprintf(stderr,
                "usage: %s [--tray] [--settings FILE] ROUNDS NAME TITLE PROGRAM NAME TITLE PROGRAM "
                "[NAME TITLE PROGRAM]...\n",
                argv[0]);
        return 2;
    }
    const int rounds = atoi(argv[first]);
    std::vector<Program> programs;
    for (int i = first + 1; i + 2 < argc; i += 3)
        programs.push_back(ProgramOf(argv[i], argv[i + 1], argv[i + 2]));
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        fprintf(stderr, "no X display\n");
        return 2;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    const int warmUp = 2;
    for (int round = 0; round < rounds + warmUp; ++round) {
        for (size_t i = 0; i < programs.size(); ++i) {
            // Which goes first turns from round to round.
            const Program &program = programs[(i + size_t(round)) % programs.size()];
            const long long us = TimeStart(x, screen->root, program, options);
            if (us < 0) {
                fprintf(stderr, "%s: no window \"%s\" was mapped\n", program.path.c_str(), program.title.c_str());
                return 1;
            }
            if (round >= warmUp)
                printf("startup %s %d %lld\n", program.name.c_str(), round - warmUp, us);
        }
        fflush(stdout);
    }
    xcb_disconnect(x);
    return 0;
}
