#include "Mavrel.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ConverterMode.h"
#include "FfmpegRunner.h"
#include "MediaProbe.h"
#include "Translate.h"

namespace mavrel {

namespace {

void Say(const std::string& text) { WriteLine(STDERR_FILENO, "mavrel: " + text); }

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    if (a.empty() || b.empty() || stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The output as it stood before ffmpeg was started: a file that is still
// the same was never opened for writing by this run.
struct Before {
    bool existed = false;
    struct stat st {};
};
Before g_before;

void NoteOutputBefore(const std::string& output)
{
    g_before = Before{};
    g_before.existed = !output.empty() && lstat(output.c_str(), &g_before.st) == 0;
}

bool Untouched(const struct stat& now)
{
    const struct stat& was = g_before.st;
    return g_before.existed && now.st_dev == was.st_dev && now.st_ino == was.st_ino && now.st_size == was.st_size &&
           now.st_mtim.tv_sec == was.st_mtim.tv_sec && now.st_mtim.tv_nsec == was.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == was.st_ctim.tv_sec && now.st_ctim.tv_nsec == was.st_ctim.tv_nsec;
}

// Removes what a failed run left at the output path, so that no partial file
// can pass for a result: only a regular file that this run created or
// truncated, and none of the inputs.
void RemoveOutput(const Translation& t)
{
    struct stat st {};
    if (t.output.empty() || lstat(t.output.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    if (Untouched(st))
        return;
    // Without a known source (an unreadable script) the output might be it.
    if (t.source.empty())
        return;
    if (SameFile(t.output, t.input) || SameFile(t.output, t.source))
        return;
    if (unlink(t.output.c_str()) == 0)
        Say("removed the incomplete output \"" + t.output + "\"");
}

void SayNotes(const Translation& t)
{
    for (const auto& note : t.notes)
        Say(note);
}

int Refuse(const Translation& t, const std::string& why)
{
    Say("cannot convert: " + why);
    RemoveOutput(t);
    return 1;
}

int Convert(const std::vector<std::string>& args)
{
    CatchStopSignals();
    Request request = ReadRequest(args);
    // Translated first as for a plain source with a picture and sound; most
    // commands come out the same whatever the source holds.
    Translation t = Translate(request, AssumedFacts());
    NoteOutputBefore(t.output);

    // Checked before anything else, and never followed by a removal.
    if (SameFile(t.output, t.input) || SameFile(t.output, t.source)) {
        SayNotes(t);
        Say("refused: the output \"" + t.output + "\" is the input file itself");
        return 1;
    }
    struct stat st {};
    if (!t.output.empty() && stat(t.output.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        SayNotes(t);
        Say("refused: the output \"" + t.output + "\" exists and is not a regular file");
        return 1;
    }
    if (!t.error.empty()) {
        SayNotes(t);
        return Refuse(t, t.error);
    }

    FfmpegChild child;
    std::string error;
    if (!StartFfmpeg(t.args, &child, &error)) {
        SayNotes(t);
        Say(error);
        RemoveOutput(t);
        return 1;
    }
    SayNotes(t);
    // Options that hang on what the source holds are checked against
    // ffmpeg's own listing of it; only an unusual source is probed, and then
    // converted again with the options made for it.
    InputListing expect;
    expect.name = "file:" + t.source;
    expect.needsPictureAndSound = t.needsPictureAndSound;
    RunOutcome run = FollowFfmpeg(&child, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO,
                                  t.dependsOnSource ? &expect : nullptr);
    if (run.orphaned) {
        Say("the converter has gone: conversion abandoned");
        RemoveOutput(t);
        return 1;
    }
    if (run.discarded && run.stopped) {
        Say("stopped on request before the conversion began");
        RemoveOutput(t);
        return 1;
    }
    if (run.discarded || (run.ffmpegStatus != 0 && !run.listing.complete && !run.stopped)) {
        MediaFacts facts = ProbeMedia(t.source);
        if (!facts.opened)
            return Refuse(t, facts.error);
        if (run.discarded) {
            Translation probed = Translate(request, facts);
            for (const auto& note : probed.notes)
                if (std::find(t.notes.begin(), t.notes.end(), note) == t.notes.end())
                    Say(note);
            t = probed;
            if (!t.error.empty())
                return Refuse(t, t.error);
            if (!StartFfmpeg(t.args, &child, &error)) {
                Say(error);
                RemoveOutput(t);
                return 1;
            }
            run = FollowFfmpeg(&child, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
        }
    }
    if (run.orphaned) {
        Say("the converter has gone: conversion abandoned");
        RemoveOutput(t);
        return 1;
    }
    if (run.ffmpegStatus == 0) {
        if (run.stopped)
            Say("stopped on request; the output holds what was converted so far");
        return 0;
    }
    if (run.stopped) {
        Say("stopped on request; ffmpeg ended with status " + std::to_string(run.ffmpegStatus));
        return run.ffmpegStatus;
    }
    Say("conversion failed: ffmpeg ended with status " + std::to_string(run.ffmpegStatus) +
        " (its messages are above)");
    RemoveOutput(t);
    return 1;
}

}  // namespace

int RunMavrel(int argc, char** argv)
{
    // Taken first: a later change means the parent has died.
    WatchParent(static_cast<int>(getppid()));
    // Numbers in options and answers never follow the user's locale.
    setlocale(LC_NUMERIC, "C");
    if (argc < 2 || std::strcmp(argv[1], ConverterModeArgument) != 0) {
        WriteLine(STDERR_FILENO,
                  "mavrel: the encoder program of Corvane Ostrade; the converter starts it with its mode argument "
                  "first.\nusage: mavrel " + std::string(ConverterModeArgument) +
                      " -info FILE\n       mavrel " + ConverterModeArgument + " [options] -i INPUT [options] OUTPUT");
        return 2;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    if (!args.empty() && args[0] == "-info") {
        if (args.size() != 2) {
            WriteLine(STDOUT_FILENO, InfoLine(MediaFacts{}));
            Say("-info takes exactly one file");
            return 1;
        }
        return RunInfo(args[1], STDOUT_FILENO);
    }
    return Convert(args);
}

}  // namespace mavrel
