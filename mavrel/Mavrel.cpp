#include "Mavrel.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ConverterMode.h"
#include "FfmpegRunner.h"
#include "Lav.h"
#include "MediaProbe.h"
#include "OutputFile.h"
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

// ffmpeg writes to a file of its own beside the output (see OutputFile.h).
// Without a name the file no longer tells ffmpeg the container: mavrel names
// the muxer ffmpeg would take for the output's name.
outputfile::NewOutputFile g_new;

// ffmpeg finds the unnamed file at this descriptor.
constexpr int kChildOutputFd = 4;

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The muxer ffmpeg would take for the output's name; empty when there is
// none (the new file then gets a name).
std::string MuxerOfName(const std::string& output)
{
    const LavApi* lav = TryLav();
    const AVOutputFormat* format = lav ? lav->av_guess_format(nullptr, output.c_str(), nullptr) : nullptr;
    return format ? format->name : std::string();
}

bool MakeNewFile(const std::string& output, std::string* error)
{
    const int why = g_new.Make(output, !MuxerOfName(output).empty());
    if (why != 0)
        *error = "cannot create a new file beside \"" + output + "\": " + strerror(why);
    return why == 0;
}

// ffmpeg's output is the new file.
void WriteToNewFile(Translation* t)
{
    if (t->args.empty() || g_new.InPlace())
        return;
    if (!g_new.Unnamed()) {
        t->args.back() = "file:" + g_new.WritePath();
        return;
    }
    t->args.back() = "file:" + FdPath(kChildOutputFd);
    NameOutputInMessages(t->args.back(), "file:" + t->output);
    // The name no longer tells the container: it is named first among the
    // output's options, so that one the command names still wins.
    size_t at = t->args.size() - 1;
    for (size_t i = 0; i + 1 < t->args.size() - 1; ++i)
        if (t->args[i] == "-i" && (t->args[i + 1] == "file:" + t->source || t->args[i + 1].rfind("anullsrc=", 0) == 0))
            at = i + 2;
    t->args.insert(t->args.begin() + static_cast<std::ptrdiff_t>(at), {"-f", MuxerOfName(t->output)});
}

// The new file takes the output's name; false (said why) when it cannot.
bool MoveOverOutput(const Translation& t)
{
    const bool inPlace = g_new.InPlace();
    if (const int why = g_new.MoveOver(); why != 0) {
        Say("cannot convert: cannot write \"" + t.output + "\": " + strerror(why));
        return false;
    }
    if (inPlace)
        WriteLine(STDERR_FILENO, WrittenInPlaceReport);
    return true;
}

constexpr long long kFewPackets = 16;

bool ReadableBack()
{
    const MediaFacts back = ProbeMedia(g_new.WritePath());
    return back.opened && (back.hasAudio || back.hasVideo || back.hasCover);
}

// Whether ffmpeg puts a stream of the kind into the output by itself: only
// where the output's muxer has an encoder of that kind of its own.
bool MuxerTakes(const Translation& t, AVMediaType kind)
{
    const LavApi* lav = TryLav();
    if (!lav)
        return true;
    // The output's -f is one after the last input; one before an -i is that input's.
    std::string format;
    for (size_t i = 0; i + 1 < t.args.size(); ++i) {
        if (t.args[i] == "-i")
            format.clear();
        else if (t.args[i] == "-f")
            format = t.args[i + 1];
    }
    const AVOutputFormat* muxer = lav->av_guess_format(format.empty() ? nullptr : format.c_str(), t.output.c_str(), nullptr);
    return !muxer || lav->av_guess_codec(muxer, nullptr, t.output.c_str(), nullptr, kind) != AV_CODEC_ID_NONE;
}

// Why a picture or sound that the source holds and the command wants is
// missing from what ffmpeg wrote; empty when nothing is.
std::string LostStream(const Translation& t, const RunOutcome& run)
{
    static const char kUnread[] = "ffmpeg could not read its stream (it begins too late in the file, or nothing of it "
                                  "can be decoded)";
    if (!run.output.counted || !run.listing.complete)
        return {};
    if (run.listing.picture && t.wantsVideo && !run.output.video && MuxerTakes(t, AVMEDIA_TYPE_VIDEO))
        return "the source's picture is missing from the output: " + std::string(kUnread);
    if (run.listing.sound && t.wantsAudio && !run.output.audio && MuxerTakes(t, AVMEDIA_TYPE_AUDIO))
        return "the source's sound is missing from the output: " + std::string(kUnread);
    return {};
}

void SayNotes(const Translation& t)
{
    for (const auto& note : t.notes)
        Say(note);
}

// Says why the run ends without a result, which the new file then is not.
int Fail(const std::string& line)
{
    Say(line);
    g_new.Remove();
    return 1;
}

int Refuse(const std::string& why) { return Fail("cannot convert: " + why); }

int Convert(const std::vector<std::string>& args)
{
    CatchStopSignals();
    Request request = ReadRequest(args);
    // A trim reads the source before ffmpeg starts, to plan where it is sought.
    double start = 0;
    if (request.error.empty() && TrimStart(request.cmd, &start) && start > 0)
        request.seek = PlanTrimSeek(request.source, start);
    // How long the last picture is shown decides its end in the output: at
    // the file's end, or at the output's cut, counted from where it starts.
    double length = 0;
    if (request.error.empty() &&
        std::none_of(request.cmd.options.begin(), request.cmd.options.end(), [](const OldOption& o) { return o.name == "vn"; }))
        request.last = FindLastPicture(
            request.source, !TrimLength(request.cmd, &length) ? 0
                            : request.seek.planned      ? request.seek.input + request.seek.output + length
                                                        : std::max(0.0, start) + length);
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
    if (!StartFfmpeg(t.args, &child, &error, g_new.Unnamed() ? g_new.Fd() : -1)) {
        SayNotes(t);
        return Fail(error);
    }
    SayNotes(t);
    // Options that hang on what the source holds are checked against
    // ffmpeg's own listing of it; only an unusual source is probed, and then
    // converted again with the options made for it.
    // A stream ffmpeg did not read far enough to know is also probed for.
    InputListing expect;
    expect.name = "file:" + t.source;
    expect.needsPictureAndSound = t.needsPictureAndSound;
    expect.sourceMatters = t.dependsOnSource;
    RunOutcome run = FollowFfmpeg(&child, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, &expect);
    if (run.orphaned)
        return Fail("the converter has gone: conversion abandoned");
    if (run.discarded && run.stopped)
        return Fail("stopped on request before the conversion began");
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
            if (!StartFfmpeg(t.args, &child, &error, g_new.Unnamed() ? g_new.Fd() : -1))
                return Fail(error);
            run = FollowFfmpeg(&child, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
        }
    }
    if (run.orphaned)
        return Fail("the converter has gone: conversion abandoned");
    if (run.ffmpegStatus == 0) {
        // ffmpeg ends well when its input held nothing in the time asked for.
        if (run.packetsWritten == 0)
            return Fail(run.stopped ? "cannot convert: stopped on request before anything was converted"
                                    : "cannot convert: nothing was converted: the source holds no picture or sound in "
                                      "the time asked for");
        if (!run.stopped) {
            const std::string lost = LostStream(t, run);
            if (!lost.empty())
                return Fail("conversion failed: " + lost);
        }
        // A few packets can make a file that nothing reads back (some
        // samples of AAC): such a file is no result.
        if (run.packetsWritten < kFewPackets && !ReadableBack())
            return Fail("cannot convert: what was converted is too short to make a file that can be played");
        if (!MoveOverOutput(t))
            return 1;
        if (run.stopped)
            Say("stopped on request; the output holds what was converted so far");
        return 0;
    }
    if (run.stopped) {
        // What a stopped ffmpeg left is kept, as the converter judges it.
        if (g_new.Empty())
            g_new.Remove();
        else if (!MoveOverOutput(t))
            return 1;
        Say("stopped on request; ffmpeg ended with status " + std::to_string(run.ffmpegStatus));
        return run.ffmpegStatus;
    }
    return Fail("conversion failed: ffmpeg ended with status " + std::to_string(run.ffmpegStatus) +
                " (its messages are above)");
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
