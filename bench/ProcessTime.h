// The wall time of another program, from its start to its end, for the benchmarks that set
// Quenby beside other programs.
#pragma once

#include <QElapsedTimer>

#include <fcntl.h>
#include <initializer_list>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

// Runs argv (looked up on PATH) to its end, with no input and its output thrown away; the wall
// time in microseconds, or -1 when it could not run or ended with a status not in `ok`. What it
// wrote to stderr goes to *errors when that is given, else to our own stderr.
inline double RunProcess(const std::vector<std::string> &argv, std::string *errors = nullptr,
                         std::initializer_list<int> ok = {0})
{
    int err[2] = {-1, -1};
    if (errors && pipe(err) != 0)
        return -1;
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errors) {
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, err[0]);
    }
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (errors)
        close(err[1]);
    if (rc != 0) {
        if (errors)
            close(err[0]);
        return -1;
    }
    if (errors) {
        std::string text;
        char chunk[4096];
        for (ssize_t n; (n = read(err[0], chunk, sizeof chunk)) > 0;)
            text.append(chunk, size_t(n));
        close(err[0]);
        *errors = text;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double us = t.nsecsElapsed() / 1000.0;
    if (!WIFEXITED(status))
        return -1;
    for (int code : ok)
        if (WEXITSTATUS(status) == code)
            return us;
    return -1;
}
