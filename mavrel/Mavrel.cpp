#include "Mavrel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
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

// ffmpeg writes to a file of its own beside the output, created here under
// a name no one else has, so that a failed run removes only what it wrote and
// never writes through a link into another file. The extension stays: it
// chooses the container as the output's name would.
std::string g_newFile;

bool MakeNewFile(const std::string& output, std::string* error)
{
    const size_t slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    // The dot and the suffix must not make a name too long for the folder.
    const size_t room = NAME_MAX > extension.size() + 10 ? NAME_MAX - extension.size() - 10 : 0;
    const std::string stem = (hasExtension ? name.substr(0, dot) : name).substr(0, room);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        std::string path = folder + "." + stem + suffix + extension;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            g_newFile = path;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    *error = "cannot create a new file beside \"" + output + "\": " + strerror(errno);
    return false;
}

void RemoveNewFile()
{
    if (!g_newFile.empty())
        unlink(g_newFile.c_str());
    g_newFile.clear();
}

// ffmpeg's output is the new file.
void WriteToNewFile(Translation* t)
{
    if (!t->args.empty() && !g_newFile.empty())
        t->args.back() = "file:" + g_newFile;
}

bool NewFileEmpty()
{
    struct stat st {};
    return g_newFile.empty() || stat(g_newFile.c_str(), &st) != 0 || st.st_size == 0;
}

// The new file takes the output's name; false (said why) when it cannot.
bool MoveOverOutput(const Translation& t)
{
    if (rename(g_newFile.c_str(), t.output.c_str()) != 0) {
        Say("cannot convert: cannot write \"" + t.output + "\": " + strerror(errno));
        RemoveNewFile();
        return false;
    }
    g_newFile.clear();
    return true;
}

void SayNotes(const Translation& t)
{
    for (const auto& note : t.notes)
        Say(note);
}

int Refuse(const std::string& why)
{
    Say("cannot convert: " + why);
    RemoveNewFile();
    return 1;
}

int Convert(const std::vector<std::string>& args)
{
    CatchStopSignals();
    Request request = ReadRequest(args);
    // Only a trim reads the source before ffmpeg starts.
    double start = 0;
    if (request.error.empty() && TrimStart(request.cmd, &start) && start > 0)
        request.seek = PlanTrimSeek(request.source, start);
    // Translated first as for a plain source with a picture and sound; most
    // commands come out the same whatever the source holds.
    Translation t = Translate(request, AssumedFacts());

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
        return Refuse(t.error);
    }
    // An earlier output that ffmpeg could not open for writing stays
    // unwritable, as when ffmpeg wrote to its name itself.
    std::string error;
    if (access(t.output.c_str(), F_OK) == 0 && faccessat(AT_FDCWD, t.output.c_str(), W_OK, AT_EACCESS) != 0) {
        SayNotes(t);
        return Refuse("cannot write \"" + t.output + "\": " + strerror(errno));
    }
    if (!MakeNewFile(t.output, &error)) {
        SayNotes(t);
        return Refuse(error);
    }
    WriteToNewFile(&t);

    FfmpegChild child;
    if (!StartFfmpeg(t.args, &child, &error)) {
        SayNotes(t);
        Say(error);
        RemoveNewFile();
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
        RemoveNewFile();
        return 1;
    }
    if (run.discarded && run.stopped) {
        Say("stopped on request before the conversion began");
        RemoveNewFile();
        return 1;
    }
    if (run.discarded || (run.ffmpegStatus != 0 && !run.listing.complete && !run.stopped)) {
        MediaFacts facts = ProbeMedia(t.source);
        if (!facts.opened)
            return Refuse(facts.error);
        if (run.discarded) {
            Translation probed = Translate(request, facts);
            for (const auto& note : probed.notes)
                if (std::find(t.notes.begin(), t.notes.end(), note) == t.notes.end())
                    Say(note);
            t = probed;
            if (!t.error.empty())
                return Refuse(t.error);
            WriteToNewFile(&t);
            if (!StartFfmpeg(t.args, &child, &error)) {
                Say(error);
                RemoveNewFile();
                return 1;
            }
            run = FollowFfmpeg(&child, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
        }
    }
    if (run.orphaned) {
        Say("the converter has gone: conversion abandoned");
        RemoveNewFile();
        return 1;
    }
    if (run.ffmpegStatus == 0) {
        // ffmpeg ends well when its input held nothing in the time asked for.
        if (run.packetsWritten == 0) {
            Say(run.stopped ? "cannot convert: stopped on request before anything was converted"
                            : "cannot convert: nothing was converted: the source holds no picture or sound in the "
                              "time asked for");
            RemoveNewFile();
            return 1;
        }
        if (!MoveOverOutput(t))
            return 1;
        if (run.stopped)
            Say("stopped on request; the output holds what was converted so far");
        return 0;
    }
    if (run.stopped) {
        // What a stopped ffmpeg left is kept, as the converter judges it.
        if (NewFileEmpty())
            RemoveNewFile();
        else if (!MoveOverOutput(t))
            return 1;
        Say("stopped on request; ffmpeg ended with status " + std::to_string(run.ffmpegStatus));
        return run.ffmpegStatus;
    }
    Say("conversion failed: ffmpeg ended with status " + std::to_string(run.ffmpegStatus) +
        " (its messages are above)");
    RemoveNewFile();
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
