/*
 * Runs ffmpeg as a forked child and relays what it reports. StartFfmpeg connects the child's
 * stdin, its combined stdout and stderr, the -progress pipe on fd 3 and an optional output
 * descriptor on fd 4. FollowFfmpeg then polls the message and progress pipes along with a stop
 * descriptor and a self-pipe fed by the signal handler. Message lines are sorted by level tag:
 * info lines build an InputListing, verbose lines give packet and stream counts, and the rest go
 * to messageFd, held back until the listing is judged. File globals set by CatchStopSignals,
 * WatchParent and NameOutputInMessages carry state between calls.
 */
#include "FfmpegRunner.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>


namespace mavrel {

namespace {

// Write end of the self-pipe, non-blocking and written by OnSignal; both ends stay -1 until
// CatchStopSignals succeeds, and FollowFfmpeg polls the read end.
int g_signalPipe = -1;  // the handler's end
int g_signalRead = -1;
// 0 turns the parent watch off; WatchParent sets it.
int g_parent = 0;
std::string g_writtenName, g_shownName;

std::string WithOutputName(std::string line)
{
    if (g_writtenName.empty())
        return line;
    // The search resumes after the inserted text, so a shown name that contains the written one is
    // not replaced again.
    for (size_t at = line.find(g_writtenName); at != std::string::npos;
         at = line.find(g_writtenName, at + g_shownName.size()))
        line.replace(at, g_writtenName.size(), g_shownName);
    return line;
}

// Once the watched parent dies this process is reparented, so getppid returns a different pid.
bool ParentGone() { return g_parent > 0 && getppid() != g_parent; }

// Closes what is open and marks both ends closed.
void ClosePair(int fds[2])
{
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) {
            close(fds[i]);
            fds[i] = -1;
        }
}

void CloseChild(FfmpegChild* child)
{
    for (int* fd : {&child->input, &child->messages, &child->progress})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

int Reap(pid_t pid)
{
    int status = 0;
    // Retries only on EINTR; if waitpid fails otherwise, status stays 0 and reads as a clean exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void OnSignal(int)
{
    // errno is saved and restored because the handler can interrupt code that is about to read it;
    // a full pipe just drops the byte, as the write end is non-blocking.
    int saved = errno;
    if (g_signalPipe >= 0) {
        char c = 's';
        (void)!write(g_signalPipe, &c, 1);
    }
    errno = saved;
}

// A close-on-exec pipe whose ends sit above the standard descriptors, so a
// dup2 onto 0..3 in the child never meets an fd equal to its target.
bool MakePipe(int fds[2])
{
    int raw[2];
    if (pipe2(raw, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        // Duplicates to the lowest free descriptor at or above 10, keeping close-on-exec, then
        // drops the original.
        fds[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
        close(raw[i]);
    }
    // If only one duplicate failed, ClosePair still closes the other.
    if (fds[0] < 0 || fds[1] < 0) {
        ClosePair(fds);
        return false;
    }
    return true;
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::string NoBlanks(std::string s)
{
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r')
            out += c;
    // An empty field becomes "N/A", so each field of the progress line stays one blank-free token.
    return out.empty() ? "N/A" : out;
}

double Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

void WriteLine(int fd, const std::string& text)
{
    std::string line = text + "\n";
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        // Loops over partial writes; an error other than EINTR, or a zero write, drops the rest of
        // the line silently.
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::string ProgressLine(const ProgressState& s)
{
    // Microseconds to whole seconds: 83500000 gives "time=83"; no time yet gives 0.
    long long seconds = s.outTimeUs > 0 ? s.outTimeUs / 1000000 : 0;
    std::string t = "time=" + std::to_string(seconds);
    return "mavrel: elapsed " + t + " frame=" + NoBlanks(s.frame) + " fps=" + NoBlanks(s.fps) + " size=" +
           NoBlanks(s.size) + " bitrate=" + NoBlanks(s.bitrate) + " speed=" + NoBlanks(s.speed) + " " + t;
}

// Updates the state one key at a time and returns true only on the "progress" line that closes
// each block, which is when FollowFfmpeg emits a line.
bool FeedProgress(ProgressState* s, const std::string& raw)
{
    std::string line = Trim(raw);
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    std::string key = line.substr(0, eq), value = Trim(line.substr(eq + 1));
    if (key == "frame")
        s->frame = value;
    else if (key == "fps")
        s->fps = value;
    else if (key == "bitrate")
        s->bitrate = value;
    else if (key == "speed")
        s->speed = value;
    else if (key == "total_size") {
        char* end = nullptr;
        long long bytes = std::strtoll(value.c_str(), &end, 10);
        // Bytes to whole kilobytes: 2097152 gives "2048kB"; an unparsable value gives "N/A".
        s->size = end != value.c_str() ? std::to_string(bytes / 1024) + "kB" : "N/A";
    } else if (key == "out_time_us" || key == "out_time_ms") {
        // Both carry microseconds; "N/A" before the first packet.
        char* end = nullptr;
        long long us = std::strtoll(value.c_str(), &end, 10);
        // "N/A" fails the parse and keeps the previous time.
        if (end != value.c_str() && us >= 0)
            s->outTimeUs = us;
    } else if (key == "progress")
        return true;
    return false;
}

void CatchStopSignals()
{
    // A second call returns here, so the pipe and handlers are set up once.
    if (g_signalPipe >= 0)
        return;
    int signals[2];
    if (!MakePipe(signals))
        return;
    fcntl(signals[1], F_SETFL, O_NONBLOCK);
    g_signalRead = signals[0];
    g_signalPipe = signals[1];
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    // With SIGPIPE ignored, writing to a closed pipe, such as ffmpeg's stdin after it exits, fails
    // with EPIPE instead of ending this process.
    signal(SIGPIPE, SIG_IGN);
}

void WatchParent(int parentPid) { g_parent = parentPid; }

void NameOutputInMessages(const std::string& written, const std::string& shown)
{
    g_writtenName = written;
    g_shownName = shown;
}

bool StartFfmpeg(const std::vector<std::string>& ffmpegArgs, FfmpegChild* child, std::string* error, int outputFd)
{
    // Four pipes: ffmpeg's stdin, its messages, its progress, and one on which the child reports
    // an errno if it cannot reach exec.
    int toChild[2] = {-1, -1}, messages[2] = {-1, -1}, progress[2] = {-1, -1}, failure[2] = {-1, -1};
    if (!MakePipe(toChild) || !MakePipe(messages) || !MakePipe(progress) || !MakePipe(failure)) {
        *error = std::string("cannot make pipes: ") + strerror(errno);
        ClosePair(toChild);
        ClosePair(messages);
        ClosePair(progress);
        ClosePair(failure);
        return false;
    }

    // Informational lines come tagged, so that the input listing can be read
    // and only warnings and errors are passed on.
    // Verbose for the count of packets written, in ffmpeg's final statistics.
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostats", "-loglevel", "level+verbose",
                                     "-progress", "pipe:3"};
    argv.insert(argv.end(), ffmpegArgs.begin(), ffmpegArgs.end());
    // Built before the fork, so the child only passes pointers into argv and allocates nothing.
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    // Forked rather than spawned: the child asks for its death with ours
    // before it runs ffmpeg, so that a killed mavrel leaves no ffmpeg writing.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 0;
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            code = errno;
        // The parent may have died before the request: then no signal comes.
        if (code == 0 && getppid() != parent)
            _exit(127);
        // Pipe ends sit at 10 or above, so no dup2 here has source equal to target; the targets
        // lose close-on-exec while every other pipe end closes at exec.
        if (code == 0 && (dup2(toChild[0], 0) < 0 || dup2(messages[1], 1) < 0 || dup2(messages[1], 2) < 0 ||
                          dup2(progress[1], 3) < 0 || (outputFd >= 0 && dup2(outputFd, 4) < 0)))
            code = errno;
        if (code == 0) {
            // The child starts with default signal handling, whatever ours is.
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
                signal(sig, SIG_DFL);
            execvp("ffmpeg", cargv.data());
            code = errno;
        }
        (void)!write(failure[1], &code, sizeof code);
        // _exit skips atexit handlers and the stdio buffers copied from the parent.
        _exit(127);
    }
    // errno is taken before the close calls below can change it.
    const int forkError = pid < 0 ? errno : 0;
    // Closing the child's ends here lets reads on messages and progress see end of file once
    // ffmpeg exits.
    close(toChild[0]);
    close(messages[1]);
    close(progress[1]);
    close(failure[1]);
    int rc = forkError;
    if (pid > 0) {
        // Closed on exec: nothing to read when ffmpeg runs.
        int code = 0;
        ssize_t n;
        // Blocks until the child writes an errno or exec closes the write end, which reads as 0
        // bytes.
        while ((n = read(failure[0], &code, sizeof code)) < 0 && errno == EINTR) {
        }
        // A whole int means exec or setup failed; the child has exited and is reaped here.
        if (n == static_cast<ssize_t>(sizeof code)) {
            rc = code;
            Reap(pid);
        }
    }
    close(failure[0]);
    // rc holds either the fork errno or the child's reported errno.
    if (rc != 0) {
        *error = std::string("cannot start ffmpeg: ") + strerror(rc);
        close(toChild[1]);
        close(messages[0]);
        close(progress[0]);
        return false;
    }
    *child = {pid, toChild[1], messages[0], progress[0]};
    return true;
}

void DiscardFfmpeg(FfmpegChild* child)
{
    // Kill then reap, so no zombie is left; pid -1 marks the child as gone.
    if (child->pid > 0) {
        kill(child->pid, SIGKILL);
        Reap(child->pid);
        child->pid = -1;
    }
    CloseChild(child);
}

// Removes the level tag and returns the level: "[warning] text" gives "warning" with rest "text",
// and "[mpegts @ 0x..] [error] text" keeps the context prefix, giving "[mpegts @ 0x..] text". An
// untagged line returns empty with rest unchanged.
std::string SplitLevel(const std::string& line, std::string* rest)
{
    size_t at = 0;
    if (!line.empty() && line[0] == '[') {
        // Only a leading bracket group containing " @ " and followed by another '[' counts as a
        // context prefix.
        size_t close = line.find("] ");
        if (close != std::string::npos && line.compare(close + 2, 1, "[") == 0 &&
            line.substr(0, close).find(" @ ") != std::string::npos)
            at = close + 2;
    }
    static const char* const levels[] = {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug", "trace"};
    for (const char* level : levels) {
        std::string tag = std::string("[") + level + "] ";
        if (line.compare(at, tag.size(), tag) == 0) {
            *rest = line.substr(0, at) + line.substr(at + tag.size());
            return level;
        }
    }
    *rest = line;
    return {};
}

namespace {

size_t Indent(const std::string& line)
{
    size_t n = line.find_first_not_of(' ');
    return n == std::string::npos ? line.size() : n;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// ffmpeg writes a tag as indent, a key padded to 16 and ": ", or a value's
// further line with a blank key; a key holding ": " ends early.
bool MetadataLine(const std::string& line, size_t indent)
{
    if (Indent(line) < indent)
        return false;
    size_t colon = line.find(": ", indent);
    // With indent 4, "    title           : x" pads the key to 16, so ": " sits at 20 and passes;
    // an earlier ": " comes from a key holding one.
    return colon != std::string::npos && colon >= indent + 16;
}

// A further line of a tag's value: the indent, a blank key of 16 and ":".
bool ValueContinuation(const std::string& line, size_t indent)
{
    // With indent 4 the colon must be at column 20 after 20 spaces, and be the last character or
    // followed by a space.
    const size_t colon = indent + 16;
    return line.size() > colon && line.find_first_not_of(' ') == colon && line[colon] == ':' &&
           (line.size() == colon + 1 || line[colon + 1] == ' ');
}

}  // namespace

void ReadMuxedTotal(const std::string& line, long long* packets)
{
    // "  Total: 0 packets (0 bytes) muxed", after each output file's streams.
    unsigned long long n = 0;
    char unit[16] = {0};
    // "  Total: 863 packets (123 bytes) muxed" yields 863; each matching line overwrites the
    // count, so the last output file's total is kept.
    if (StartsWith(line, "  Total: ") && EndsWith(line, " muxed") && std::sscanf(line.c_str(), "  Total: %llu %15s", &n, unit) == 2 &&
        std::strcmp(unit, "packets") == 0)
        *packets = static_cast<long long>(n);
}

void ReadOutputStream(const std::string& line, OutputStreams* streams)
{
    // "  Output stream #0:1 (audio): 862 frames encoded; 863 packets muxed (...)"
    if (!StartsWith(line, "  Output stream #0:"))
        return;
    // Any output stream line marks the count as seen, even one that is neither video nor audio.
    streams->counted = true;
    if (line.find(" (video): ") != std::string::npos)
        streams->video = true;
    else if (line.find(" (audio): ") != std::string::npos)
        streams->audio = true;
}

void FeedWarning(InputListing* l, const std::string& line)
{
    // "[mpegts @ 0x..] Could not find codec parameters for stream 0 (Video: ...): unspecified size"
    if (l->complete || l->inInput)
        return;
    static const std::string kText = "Could not find codec parameters for stream ";
    const size_t at = line.find(kText);
    if (at == std::string::npos)
        return;
    const size_t open = line.find(" (", at + kText.size());
    if (open == std::string::npos)
        return;
    // The seven characters after " (" name the stream kind; video marked as an attached picture
    // does not make the input unread.
    const std::string kind = line.substr(open + 2, 7);
    if ((kind == "Video: " && line.find("(attached pic)") == std::string::npos) || kind == "Audio: ")
        l->unread = true;
}

void FeedListing(InputListing* l, const std::string& line, bool continued)
{
    if (l->complete)
        return;
    // The listing is written a line per message, except a tag's value that
    // holds line breaks: ffmpeg goes on with it under a blank key. Any other
    // line that goes on an earlier message came out of a name or a key.
    if (continued) {
        // Within a tag block only a blank-key value line may go on; any other continued line marks
        // the listing odd.
        if (l->inInput && l->metadataIndent > 0 && ValueContinuation(line, l->metadataIndent))
            return;
        l->odd = true;
        return;
    }
    if (!l->inInput) {
        if (!StartsWith(line, "Input #0, "))
            return;
        l->inInput = true;
        size_t from = line.find(", from '");
        // The header must end with "':" and, when a name is expected, name exactly that file;
        // otherwise the listing is odd and the whole line is searched for reader names.
        if (from == std::string::npos || !EndsWith(line, "':") ||
            (!l->name.empty() && line.compare(from, std::string::npos, ", from '" + l->name + "':") != 0)) {
            l->odd = true;
            from = line.size();
        }
        std::string readers = line.substr(0, from);
        l->image = readers.find("image2") != std::string::npos || readers.find("_pipe") != std::string::npos;
        return;
    }
    // The listing ends at the stream mapping or the first output header.
    if (line == "Stream mapping:" || StartsWith(line, "Output #0, ")) {
        l->complete = true;
        return;
    }
    const size_t indent = Indent(line);
    if (indent == 0 || indent == line.size()) {
        // Only the end of the listing stands at the left margin.
        l->odd = true;
        return;
    }
    // Inside a tag block, deeper lines must be tag lines; a shallower line closes the block and is
    // read as a normal line.
    if (l->metadataIndent > 0) {
        if (indent >= l->metadataIndent) {
            if (!MetadataLine(line, l->metadataIndent))
                l->odd = true;
            return;
        }
        l->metadataIndent = 0;
    }
    const std::string text = line.substr(indent);
    if (text == "Metadata:") {
        // Tags sit two columns deeper than their "Metadata:" heading.
        l->metadataIndent = indent + 2;
        return;
    }
    if (StartsWith(text, "Stream #0:") && (indent == 2 || indent == 4)) {
        // A video stream marked as an attached picture counts as a cover, any other as a picture.
        if (text.find(": Video: ") != std::string::npos)
            (EndsWith(text, "(attached pic)") || text.find(" (attached pic)") != std::string::npos ? l->cover
                                                                                                 : l->picture) = true;
        else if (text.find(": Audio: ") != std::string::npos)
            l->sound = true;
        else if (text.find(": Subtitle: ") != std::string::npos)
            l->subtitles = true;
        // Data and attachment streams change nothing here.
    }
}

RunOutcome FollowFfmpeg(FfmpegChild* child, int stopFd, int progressFd, int messageFd, const InputListing* expect)
{
    // With no expected listing, lines are never held and the listing is never judged.
    const bool checkListing = expect != nullptr;
    RunOutcome outcome;
    if (expect)
        outcome.listing = *expect;
    outcome.started = true;
    CatchStopSignals();
    const pid_t pid = child->pid;

    ProgressState state;
    std::string messageBuf, progressBuf;
    bool messagesOpen = true, progressOpen = true, stopOpen = stopFd >= 0;
    double stopTime = 0;
    int escalation = 0;
    // Runs once per run: sends ffmpeg's "q" key on its stdin and starts the clock for the
    // escalation below.
    auto requestStop = [&]() {
        if (outcome.stopped)
            return;
        outcome.stopped = true;
        stopTime = Now();
        // ffmpeg's own key: it finishes the current packet and writes the trailer.
        (void)!write(child->input, "q", 1);
    };
    // Lines held back while the listing is awaited: (fd, text).
    bool holding = checkListing;
    // Each held line keeps its descriptor, so release writes messages and progress in their
    // original order.
    std::vector<std::pair<int, std::string>> held;
    auto pass = [&](int fd, const std::string& line) {
        if (holding)
            held.emplace_back(fd, line);
        else
            WriteLine(fd, line);
    };
    auto release = [&]() {
        holding = false;
        for (const auto& [fd, line] : held)
            WriteLine(fd, line);
        held.clear();
    };
    // ffmpeg tags the first line of each message only; the lines after a
    // line break inside it are of the same level.
    std::string lastLevel;
    auto message = [&](const std::string& raw) {
        std::string line;
        std::string level = SplitLevel(raw, &line);
        // An untagged line is a continuation and takes the previous line's level.
        const bool continued = level.empty();
        if (continued)
            level = lastLevel;
        else
            lastLevel = level;
        if (Trim(line).empty())
            return;
        // Lines at info level and below are never passed on: info feeds the listing and first
        // lines at verbose feed the output counts.
        if (level == "info" || level == "verbose" || level == "debug" || level == "trace") {
            if (level == "info")
                FeedListing(&outcome.listing, line, continued);
            else if (level == "verbose" && !continued) {
                ReadMuxedTotal(line, &outcome.packetsWritten);
                ReadOutputStream(line, &outcome.output);
            }
            return;
        }
        if (level == "warning" && !continued)
            FeedWarning(&outcome.listing, line);
        pass(messageFd, WithOutputName(Trim(line)));
    };
    // A stop before the listing has ended: nothing was converted that is
    // worth the wait.
    auto discardUnlisted = [&]() {
        // Only a stop while lines are still held kills ffmpeg outright; after release a stop waits
        // for the orderly end.
        if (holding && outcome.stopped && !outcome.discarded) {
            outcome.discarded = true;
            kill(pid, SIGKILL);
            held.clear();
        }
    };
    auto flushMessages = [&](bool all) {
        size_t pos;
        // Splits on CR or LF; a CRLF pair leaves an empty line that message drops. With all set,
        // the unterminated remainder is processed too.
        while ((pos = messageBuf.find_first_of("\r\n")) != std::string::npos) {
            std::string line = messageBuf.substr(0, pos);
            messageBuf.erase(0, pos + 1);
            message(line);
        }
        if (all)
            message(messageBuf);
        if (all)
            messageBuf.clear();
    };

    // Runs until both child output pipes reach end of file, which also happens after ffmpeg is
    // killed.
    while (messagesOpen || progressOpen) {
        if (!outcome.orphaned && ParentGone()) {
            // Nobody will judge the result: no orderly end, at once.
            outcome.orphaned = true;
            kill(pid, SIGKILL);
        }
        pollfd fds[4];
        int n = 0;
        int iMsg = -1, iProg = -1, iStop = -1, iSig = -1;
        if (messagesOpen) {
            iMsg = n;
            fds[n++] = {child->messages, POLLIN, 0};
        }
        if (progressOpen) {
            iProg = n;
            fds[n++] = {child->progress, POLLIN, 0};
        }
        if (stopOpen) {
            iStop = n;
            fds[n++] = {stopFd, POLLIN, 0};
        }
        if (g_signalRead >= 0) {
            iSig = n;
            fds[n++] = {g_signalRead, POLLIN, 0};
        }
        // Short enough to see the parent's death well within its limit.
        int ready = poll(fds, n, 200);
        // A poll error other than EINTR leaves the loop; the blocking reap below then waits for
        // the child.
        if (ready < 0 && errno != EINTR)
            break;
        // Checked on every wake, ready or not: with a stop at time 0, SIGINT goes out at the first
        // wake after 20 s and SIGKILL after 40 s.
        if (outcome.stopped) {
            // A stuck ffmpeg must not hold the converter forever.
            double waited = Now() - stopTime;
            if (waited > 20 && escalation == 0) {
                kill(pid, SIGINT);
                escalation = 1;
            } else if (waited > 40 && escalation == 1) {
                kill(pid, SIGKILL);
                escalation = 2;
            }
        }
        if (ready <= 0)
            continue;
        char buf[4096];
        if (iMsg >= 0 && fds[iMsg].revents) {
            ssize_t r = read(child->messages, buf, sizeof buf);
            if (r > 0) {
                messageBuf.append(buf, static_cast<size_t>(r));
                flushMessages(false);
                // Once the listing completes while lines are held, a listing that is not Plain
                // kills ffmpeg and drops what was held, and a Plain one releases it.
                if (holding && outcome.listing.complete) {
                    if (!outcome.listing.Plain() && !outcome.discarded) {
                        // Its options may be wrong for this source: nothing of it is wanted.
                        outcome.discarded = true;
                        kill(pid, SIGKILL);
                        held.clear();
                    } else if (!outcome.discarded) {
                        release();
                    }
                }
            } else if (r == 0 || errno != EINTR) {
                messagesOpen = false;
            }
        }
        if (iProg >= 0 && fds[iProg].revents) {
            ssize_t r = read(child->progress, buf, sizeof buf);
            if (r > 0) {
                progressBuf.append(buf, static_cast<size_t>(r));
                size_t pos;
                while ((pos = progressBuf.find('\n')) != std::string::npos) {
                    std::string line = progressBuf.substr(0, pos);
                    progressBuf.erase(0, pos + 1);
                    // One condensed line per progress block, none after a discard, held like
                    // messages while the listing is awaited.
                    if (FeedProgress(&state, line) && !outcome.discarded)
                        pass(progressFd, ProgressLine(state));
                }
            } else if (r == 0 || errno != EINTR) {
                progressOpen = false;
            }
        }
        if (iStop >= 0 && fds[iStop].revents) {
            ssize_t r = read(stopFd, buf, sizeof buf);
            if (r > 0) {
                // Any 'q' byte in the read asks for a stop; discardUnlisted acts only once a stop
                // has been asked for.
                if (std::memchr(buf, 'q', static_cast<size_t>(r)))
                    requestStop();
                discardUnlisted();
            } else if (r == 0 || errno != EINTR) {
                stopOpen = false;  // no more requests can come
            }
        }
        if (iSig >= 0 && fds[iSig].revents) {
            (void)!read(g_signalRead, buf, sizeof buf);
            requestStop();
            discardUnlisted();
        }
    }
    flushMessages(true);
    // Held lines are released at the end when nothing was discarded, e.g. when ffmpeg exited
    // before its listing completed.
    if (!outcome.discarded)
        release();
    int status = Reap(pid);
    child->pid = -1;
    CloseChild(child);
    // A normal exit gives its code; death by signal gives 128 plus the signal, e.g. SIGKILL yields
    // 137.
    outcome.ffmpegStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

RunOutcome RunFfmpeg(const std::vector<std::string>& ffmpegArgs, int stopFd, int progressFd, int messageFd)
{
    CatchStopSignals();
    FfmpegChild child;
    RunOutcome outcome;
    // On a failed start the outcome is returned with only its error filled in.
    if (!StartFfmpeg(ffmpegArgs, &child, &outcome.error))
        return outcome;
    return FollowFfmpeg(&child, stopFd, progressFd, messageFd);
}

}  // namespace mavrel
