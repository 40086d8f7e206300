// Runs a program with its output thrown away and times it, for the mavrel
// benches.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared here so that Run can pass the bench's own environment to posix_spawnp.
extern char** environ;

namespace benchtiming {

inline int Run(const std::vector<std::string>& argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard streams of the child go to /dev/null, so the bench spends no time reading
    // its output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp looks up argv[0] on PATH. The char pointers point into argv's strings, which
    // outlive the call. A nonzero rc means the spawn failed, and -1 is returned.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Seconds the program took; a failed run ends the bench.
inline double Seconds(const std::vector<std::string>& argv)
{
    auto start = std::chrono::steady_clock::now();
    if (Run(argv) != 0) {
        fprintf(stderr, "failed: %s\n", argv[0].c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // With an even count this takes the upper of the two middle values. For example, of 4 sorted
    // times it returns index 2, the third.
    return v[v.size() / 2];
}

}  // namespace benchtiming
