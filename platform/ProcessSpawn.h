// Starting child programs without a shell: an argument vector, posix_spawn,
// and pipes that only the child inherits.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A pipe whose two ends are close-on-exec, so no child inherits them by
// accident. 0, or the errno value.
int MakePipe(int fds[2]);

// Starts argv[0] (looked up on PATH when it holds no '/') in the current
// folder. inputFd becomes the child's standard input (-1: /dev/null);
// outputFd becomes both its standard output and standard error. The child
// gets no other descriptor of ours, default signal handling and the normal
// scheduling policy, whatever the calling thread runs at. Returns 0 with
// *pid set, or the errno value when the program could not be started
// (reported here, not later through the exit status).
int SpawnProcess(const std::vector<std::string>& argv, int inputFd, int outputFd, pid_t* pid);

// Waits for the child to end and returns its wait status (-1 on error).
int WaitProcess(pid_t pid);

// Lets a child end on its own: it is reaped in the background so that it
// leaves no zombie, and the caller does not wait for it.
void ReapInBackground(pid_t pid);

// Writes the whole buffer unless the reader has gone; 0 or the errno value.
int WriteAll(int fd, const void* data, size_t size);

// A write to a pipe whose reader has gone must fail, not end the program.
void IgnoreSigpipe();
