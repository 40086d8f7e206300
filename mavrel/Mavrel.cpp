#include "Mavrel.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ConverterMode.h"
#include "FfmpegRunner.h"
#include "Lav.h"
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

// ffmpeg writes to a file of its own beside the output, so that a failed run
// removes only what it wrote and never writes through a link into another
// file. Where the file system allows it the file has no name until it is
// complete, so that nothing is left when mavrel is killed; elsewhere it gets
// a hidden name no one else has. The extension stays: it chooses the
// container as the output's name would.
struct NewFile {
    int fd = -1;          // the new file; -1: none, or the earlier output's own file
    std::string path;     // its hidden name; empty while it has none
    bool unnamed = false;
    bool inPlace = false; // no new file could be made: the earlier output is written
};
NewFile g_new;

// ffmpeg finds the unnamed file at this descriptor.
constexpr int kChildOutputFd = 4;

std::string FolderOf(const std::string& output)
{
    const size_t slash = output.rfind('/');
    return slash == std::string::npos ? std::string(".") : output.substr(0, slash + 1);
}

// The muxer ffmpeg would take for the output's name, for the extensions the
// converter writes; empty for any other (the new file then gets a name).
std::string MuxerOfName(const std::string& output)
{
    static const char* const table[][2] = {
        {"avi", "avi"},   {"mp4", "mp4"},  {"m4a", "ipod"}, {"mov", "mov"}, {"3gp", "3gp"}, {"mkv", "matroska"},
        {"wmv", "asf"},   {"wma", "asf"},  {"asf", "asf"},  {"flv", "flv"}, {"mp3", "mp3"}, {"aac", "adts"},
        {"mpg", "mpeg"},  {"mpeg", "mpeg"}, {"vob", "svcd"}, {"webm", "webm"}, {"ogg", "ogg"}, {"wav", "wav"},
    };
    const size_t dot = output.find_last_of("./");
    if (dot == std::string::npos || output[dot] != '.')
        return {};
    std::string ext = output.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& row : table)
        if (ext == row[0])
            return row[1];
    return {};
}

// A descriptor above those the child's pipes are put on.
int HighFd(int fd)
{
    if (fd < 0)
        return fd;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The parts of the hidden names beside an output: folder, "." and stem
// before the suffix, and the extension after it.
struct HiddenParts {
    std::string folder, head, extension;
};

HiddenParts HiddenPartsOf(const std::string& output)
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
    return {folder, "." + stem, extension};
}

// A hidden name beside the output that is new at each call.
std::string HiddenName(const std::string& output)
{
    const HiddenParts parts = HiddenPartsOf(output);
    static std::random_device random;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    return parts.folder + parts.head + suffix + parts.extension;
}

// A run holds a lock on its hidden file for as long as it runs. A hidden
// file of this output that nobody holds was left by a run that was killed:
// it is removed. One that a running conversion holds is never touched.
void RemoveAbandonedFiles(const std::string& output)
{
    const HiddenParts parts = HiddenPartsOf(output);
    DIR* folder = opendir(parts.folder.empty() ? "." : parts.folder.c_str());
    if (!folder)
        return;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        const size_t fixed = parts.head.size() + 9 + parts.extension.size();
        if (name.size() != fixed || name.compare(0, parts.head.size(), parts.head) != 0 ||
            name.compare(name.size() - parts.extension.size(), std::string::npos, parts.extension) != 0 ||
            name[parts.head.size()] != '.')
            continue;
        const std::string suffix = name.substr(parts.head.size() + 1, 8);
        if (suffix.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        const std::string path = parts.folder + name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {}, now {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            unlink(path.c_str());
        close(fd);
    }
    closedir(folder);
}

bool MakeNamedFile(const std::string& output)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = HiddenName(output);
        // Private until it takes the output's name and its permissions.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Held until the run ends; a run that clears up found it before
            // it was held when the name no longer leads to it.
            struct stat st {}, named {};
            if (flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && lstat(path.c_str(), &named) == 0 &&
                named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
                g_new.fd = HighFd(fd);
                g_new.path = path;
                return true;
            }
            close(fd);
            continue;
        }
        if (errno != EEXIST)
            break;
    }
    return false;
}

// The complete unnamed file gets a hidden name, to be renamed over the output.
bool MakeNamedLink(const std::string& output)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = HiddenName(output);
        if (linkat(AT_FDCWD, FdPath(g_new.fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            g_new.path = path;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return false;
}

bool MakeNewFile(const std::string& output, std::string* error)
{
    g_new = NewFile{};
    RemoveAbandonedFiles(output);
    if (!MuxerOfName(output).empty()) {
        const int fd = HighFd(open(FolderOf(output).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (fd >= 0 && access(FdPath(fd).c_str(), F_OK) == 0 && flock(fd, LOCK_EX) == 0) {
            g_new.fd = fd;
            g_new.unnamed = true;
            return true;
        }
        if (fd >= 0)
            close(fd);
    }
    if (MakeNamedFile(output))
        return true;
    const int why = errno;
    // A folder that takes no new file, with an earlier output that may be
    // written: that file is written, as when ffmpeg wrote to the name
    // itself. Never through a link, nor into a file with another name.
    struct stat st {};
    if ((why == EACCES || why == EPERM) && lstat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_nlink == 1 && faccessat(AT_FDCWD, output.c_str(), W_OK, AT_EACCESS) == 0) {
        g_new.inPlace = true;
        return true;
    }
    *error = "cannot create a new file beside \"" + output + "\": " + strerror(why);
    return false;
}

void RemoveNewFile()
{
    if (!g_new.path.empty())
        unlink(g_new.path.c_str());
    if (g_new.fd >= 0)
        close(g_new.fd);
    g_new = NewFile{};
}

// ffmpeg's output is the new file.
void WriteToNewFile(Translation* t)
{
    if (t->args.empty() || g_new.inPlace)
        return;
    if (!g_new.unnamed) {
        t->args.back() = "file:" + g_new.path;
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

bool NewFileEmpty()
{
    struct stat st {};
    if (g_new.inPlace)
        return false;
    return g_new.fd < 0 || fstat(g_new.fd, &st) != 0 || st.st_size == 0;
}

// The earlier output's permission bits (and owner, where the user may give
// it), or those of any new file.
void TakeOverPermissions(const std::string& output)
{
    struct stat st {};
    if (lstat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (fchown(g_new.fd, st.st_uid, st.st_gid) != 0)
            (void)!fchown(g_new.fd, static_cast<uid_t>(-1), st.st_gid);
        fchmod(g_new.fd, st.st_mode & 07777);
        return;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(g_new.fd, 0666 & ~mask);
}

// The new file takes the output's name; false (said why) when it cannot.
bool MoveOverOutput(const Translation& t)
{
    if (g_new.inPlace) {
        WriteLine(STDERR_FILENO, WrittenInPlaceReport);
        g_new = NewFile{};
        return true;
    }
    TakeOverPermissions(t.output);
    if (g_new.unnamed && !MakeNamedLink(t.output)) {
        Say("cannot convert: cannot write \"" + t.output + "\": " + strerror(errno));
        RemoveNewFile();
        return false;
    }
    if (rename(g_new.path.c_str(), t.output.c_str()) != 0) {
        Say("cannot convert: cannot write \"" + t.output + "\": " + strerror(errno));
        RemoveNewFile();
        return false;
    }
    g_new.path.clear();
    RemoveNewFile();
    return true;
}

constexpr long long kFewPackets = 16;

bool ReadableBack(const Translation& t)
{
    const std::string written = g_new.inPlace ? t.output : g_new.unnamed ? FdPath(g_new.fd) : g_new.path;
    const MediaFacts back = ProbeMedia(written);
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
    if (!StartFfmpeg(t.args, &child, &error, g_new.unnamed ? g_new.fd : -1)) {
        SayNotes(t);
        Say(error);
        RemoveNewFile();
        return 1;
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
            if (!StartFfmpeg(t.args, &child, &error, g_new.unnamed ? g_new.fd : -1)) {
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
        if (!run.stopped) {
            const std::string lost = LostStream(t, run);
            if (!lost.empty()) {
                Say("conversion failed: " + lost);
                RemoveNewFile();
                return 1;
            }
        }
        // A few packets can make a file that nothing reads back (some
        // samples of AAC): such a file is no result.
        if (run.packetsWritten < kFewPackets && !ReadableBack(t)) {
            Say("cannot convert: what was converted is too short to make a file that can be played");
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
