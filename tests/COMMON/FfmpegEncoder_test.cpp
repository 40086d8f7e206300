/*
 * Tests CFfmpegEncoder. Setup needs a progress callback. OnRunnerEvent turns the encoder program's
 * output lines into percentages or into error log entries. Prepare builds the command line from
 * the job's format code and may write a script. ProbeWithInfo and bGetMediaFileContent read source
 * facts from a detector and from the program's "-info" mode. Lines arrive the way the runner sends
 * them, as heap strings through RUNNER_EVENT_LINE; progress goes into a global through the
 * callback, and EventCapture records the event log.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CFfmpegEncoder.h"
#include "CPipeProcess.h"
#include "ConverterMode.h"
#include "EngineTestSupport.h"
#include "Profile.h"
#include "Settings.h"
#include "TestSupport.h"

namespace {

using enginetest::EventCapture;

// This is a global because the callback is a plain function pointer. callbackUser points at it,
// and RecordProgress checks that pointer, so a wrong user pointer shows up.
std::vector<int> g_progress;
void RecordProgress(int percent, void* user)
{
    EXPECT_EQ(user, &g_progress);
    g_progress.push_back(percent);
}

EncoderSetup MakeSetup(const std::string& programDir, int useAviSynth = 0)
{
    EncoderSetup setup;
    setup.useAviSynth = useAviSynth;
    setup.progressCallback = RecordProgress;
    setup.callbackUser = &g_progress;
    setup.programDir = programDir;
    return setup;
}

int SendLine(CFfmpegEncoder& encoder, const std::string& line)
{
    // The string pointer travels in the integer param, the same way RecordingEncoder expects it.
    return encoder.OnRunnerEvent(RUNNER_EVENT_LINE, reinterpret_cast<std::intptr_t>(new std::string(line)), nullptr);
}

TEST(FfmpegEncoder, SetupNeedsACallback)
{
    CFfmpegEncoder encoder;
    // Both a null setup and a default-built setup without a callback are refused.
    EXPECT_EQ(encoder.Setup(nullptr), 0);
    EncoderSetup setup;
    EXPECT_EQ(encoder.Setup(&setup), 0);
    setup = MakeSetup("/opt/x/");
    EXPECT_EQ(encoder.Setup(&setup), 1);
}

TEST(FfmpegEncoder, ProgressLinesBecomePercentages)
{
    // The first eight space-separated tokens of a video progress line. For video, the ninth token
    // must start with "time=". For audio (hasVideo 0), the third token must.
    const std::string video8 = "frame= 10 fps= 0 q= 0 size= 1kB ";
    const std::string lineError = "Module:ffff01,Line:PostMessage,Error Info :";
    // The percent is time / duration * 100, truncated. For example, 5 of 11 s is 45.45, giving 45;
    // 99 of 100 gives 99. A result of 0, 100 or more, or a duration of 0 or less, is reported as
    // 1, and 100 or more is also logged (11 of 11 s, 40 of 11 s). Only the leading integer of the
    // time is read, so 12.7 counts as 12.
    struct Case {
        int hasVideo;
        double duration;
        std::string line;
        std::vector<int> progress;
        bool logged;
    } cases[] = {
        {1, 11.0, video8 + "time=5 bitrate=1", {45}, false},
        {1, 11.0, video8 + "time=0 bitrate=1", {1}, false},
        {1, 100.0, video8 + "time=99 bitrate=1", {99}, false},  // the last percent below 100 is kept
        {1, 11.0, video8 + "time=11 bitrate=1", {1}, true},    // 100 percent: 1, and logged
        {1, 11.0, video8 + "time=40", {1}, true},
        {1, 100.0, video8 + "time=12.7", {12}, false},          // read up to the first non-digit
        {1, 10.0, video8 + "time=-3", {1}, false},
        {1, 10.0, video8 + "time=+3", {30}, false},
        {1, 10.0, "frame= 10 fps= 0 q= 0 time=3 size= 1kB", {}, true},  // ninth token is not time=
        {1, 10.0, "Stream mapping:", {}, true},
        {0, 10.0, "size= 1kB time=3 bitrate=1", {30}, false},
        {0, 10.0, "size=1kB time=3", {}, true},
        {0, 0.0, "a b time=3", {1}, false},                      // no length: never a division
        {0, -5.0, "a b time=3", {1}, false},
        {0, 10.0, "a b time=x", {}, true},
        {0, 10.0, "", {}, false},                                 // empty lines are skipped
    };
    for (const auto& c : cases) {
        EventCapture events;
        CFfmpegEncoder encoder;
        EncoderSetup setup = MakeSetup("/opt/x/");
        ASSERT_EQ(encoder.Setup(&setup), 1);
        ConversionJob job;
        job.formatCode = 12;  // no builder: Prepare stops after taking the job
        job.hasVideo = c.hasVideo;
        job.progressDuration = c.duration;
        // Prepare fails for code 12, but it has already taken hasVideo and progressDuration, which
        // the line parsing uses.
        EXPECT_EQ(encoder.Prepare(&job), 0);
        // Cleared after Prepare, so only this line's progress is compared.
        g_progress.clear();
        EXPECT_EQ(SendLine(encoder, c.line), 1) << c.line;
        EXPECT_EQ(g_progress, c.progress) << c.line;
        auto logged = events.Events();
        ASSERT_EQ(logged.size(), c.logged ? 1u : 0u) << c.line;
        if (c.logged) {
            EXPECT_EQ(logged[0].type, EVENTLOG_ERROR_TYPE);
            EXPECT_EQ(logged[0].id, 1u);
            // The logged text is the fixed prefix plus the line, cut to 255 characters.
            EXPECT_EQ(logged[0].text, (lineError + c.line).substr(0, 255));
        }
    }
}

TEST(FfmpegEncoder, RunnerEventResults)
{
    CFfmpegEncoder encoder;
    // Each runner event code returns 1, even with nothing prepared, even with a null line pointer.
    EXPECT_EQ(encoder.OnRunnerEvent(RUNNER_EVENT_STOP, 0, nullptr), 1);
    EXPECT_EQ(encoder.OnRunnerEvent(RUNNER_EVENT_STARTED, 4242, nullptr), 1);
    EXPECT_EQ(encoder.OnRunnerEvent(RUNNER_EVENT_FINISHED, ENOENT, nullptr), 1);
    EXPECT_EQ(encoder.OnRunnerEvent(RUNNER_EVENT_LINE, 0, nullptr), 1);
}

class PrepareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::MakeTempDir("prepare");
        // The folder name contains a space, to exercise quoting of the program path.
        programDir = (dir / "prog dir").string() + "/";
        std::filesystem::create_directories(programDir);
        SetProgramDirOverride(programDir);
    }
    void TearDown() override { SetProgramDirOverride(""); }

    ConversionJob Job(int formatCode, const std::string& source)
    {
        ConversionJob job;
        SetJobDefaults(&job);
        job.formatCode = formatCode;
        job.sourcePath = source;
        job.outputPath = (dir / "out" / "clip").string();
        job.avsScriptPath = programDir + "input.avs";
        // Codes 10 and above get no video, like the audio-only types in the media type table (wma
        // 10, mp3 11, AAC 13).
        job.hasVideo = formatCode >= 10 ? 0 : 1;
        job.hasAudio = 1;
        job.videoCodec = "mpeg4";
        job.audioCodec = "mp3";
        job.qaLevel = 1;
        return job;
    }

    std::filesystem::path dir;
    std::string programDir;
};

// For a format code the command is the quoted program, ConverterModeArgument, two spaces, "-vsync
// 24 -async 24", the quoted input, and then the video, audio and trim/volume appenders followed by
// the format's builder, in that order. Code 1 uses BuildAviArgs.
TEST_F(PrepareTest, FormatFormHeadThenAppendersThenBuilder)
{
    EventCapture events;
    CFfmpegEncoder encoder;
    EncoderSetup setup = MakeSetup(programDir, 0);
    encoder.Setup(&setup);
    const std::string source = "/media/my \"best\" clip.mkv";
    ConversionJob job = Job(1, source);
    job.directShowReadable = 1;
    // The copy is taken before Prepare, which rewrites directShowReadable, so the expected tail is
    // built from the original job.
    ConversionJob expectedJob = job;

    ASSERT_EQ(encoder.Prepare(&job), 1);
    // AviSynth off: the row's flag follows it and the source is read directly.
    EXPECT_EQ(job.directShowReadable, 0);
    std::string tail;
    CFfmpegEncoder::AppendVideoOptions(&expectedJob, &tail);
    CFfmpegEncoder::AppendAudioOptions(&expectedJob, &tail);
    CFfmpegEncoder::AppendTrimAndVolume(&expectedJob, &tail);
    CFfmpegEncoder::BuildAviArgs(&expectedJob, &tail);
    // Quotes inside the path are backslash-escaped within the double-quoted argument.
    const std::string input = "-i \"/media/my \\\"best\\\" clip.mkv\"";
    EXPECT_EQ(encoder.Command(), "\"" + programDir + "mavrel\" " + ConverterModeArgument +
                                     "  -vsync 24 -async 24 " + input + tail);
    EXPECT_EQ(job.outputPath, expectedJob.outputPath);
    // With that setting off, no script file is written.
    EXPECT_FALSE(std::filesystem::exists(programDir + "input.avs"));

    auto logged = events.Events();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(logged[0].id, 3u);
    // The information event logs everything after the program path and the mode argument.
    EXPECT_EQ(logged[0].text, input + tail);
}

TEST_F(PrepareTest, FormatFormReadsThroughTheScriptWhenAviSynthIsOn)
{
    // With the setting on and a readable source, the input becomes the script in the program
    // folder, and that file exists until Run returns.
    CFfmpegEncoder encoder;
    EncoderSetup setup = MakeSetup(programDir, 1);
    encoder.Setup(&setup);
    ConversionJob job = Job(11, "/media/song.ogg");
    job.directShowReadable = 1;
    ASSERT_EQ(encoder.Prepare(&job), 1);
    EXPECT_EQ(job.directShowReadable, 1);
    EXPECT_NE(encoder.Command().find("-i \"" + programDir + "input.avs\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(programDir + "input.avs"));

    // The script is gone as soon as the conversion's Run returns, whether
    // the encoder program could be started or not.
    encoder.Run(nullptr, 0);
    EXPECT_FALSE(std::filesystem::exists(programDir + "input.avs"));

    // An extension that never goes through the script.
    job = Job(11, "/media/song.avi");
    job.directShowReadable = 1;
    ASSERT_EQ(encoder.Prepare(&job), 1);
    EXPECT_NE(encoder.Command().find("-i \"/media/song.avi\""), std::string::npos);
}

// In the generic form (code 0), the program path is quoted only when its folder contains a space.
// The first pass uses "prog dir/" and the second "plain/". The input is always the script path.
TEST_F(PrepareTest, GenericFormHeadQuotesTheProgramOnlyWhenNeeded)
{
    Profile profile;
    profile.extName = "mkv";
    for (const std::string& folder : {programDir, (dir / "plain").string() + "/"}) {
        SetProgramDirOverride(folder);
        CFfmpegEncoder encoder;
        // The setup still names programDir; the expected head takes the program's folder from the
        // override.
        EncoderSetup setup = MakeSetup(programDir, 0);
        encoder.Setup(&setup);
        ConversionJob job = Job(0, "/media/a.mkv");
        job.profile = &profile;
        job.directShowReadable = 1;  // generic form: the script whatever AviSynth says
        ASSERT_EQ(encoder.Prepare(&job), 1);
        const std::string program = folder.find(' ') != std::string::npos
                                        ? "\"" + folder + "mavrel\""
                                        : folder + "mavrel";
        const std::string head = program + " " + ConverterModeArgument + " -i \"" + job.avsScriptPath + "\"";
        EXPECT_EQ(encoder.Command().substr(0, head.size()), head);
        EXPECT_EQ(job.directShowReadable, 1);
    }
}

TEST_F(PrepareTest, FormatCodesWithoutABuilderFailSilently)
{
    // Codes 6, 12, 14 and -1 have no builder, so Prepare returns 0 and logs nothing.
    for (int code : {6, 12, 14, -1}) {
        EventCapture events;
        CFfmpegEncoder encoder;
        EncoderSetup setup = MakeSetup(programDir, 0);
        encoder.Setup(&setup);
        ConversionJob job = Job(code, "/media/a.mp4");
        EXPECT_EQ(encoder.Prepare(&job), 0) << code;
        EXPECT_TRUE(events.Events().empty()) << code;
    }
    CFfmpegEncoder encoder;
    // A null job is refused as well.
    EXPECT_EQ(encoder.Prepare(nullptr), 0);
}

// A stand-in for the encoder program's "-info" mode that answers with the text
// of the file "answer" next to it, and notes how it was called.
class InfoProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::MakeTempDir("info");
        SetProgramDirOverride(dir.string());
        const std::string script = (dir / "mavrel").string();
        // The fake program writes its argument count and first three arguments to "args", the
        // target of its stdin to "stdin", and then prints "answer".
        std::ofstream(script) << "#!/bin/sh\n"
                                 "d=$(dirname \"$0\")\n"
                                 "printf '%s\\n' \"$#\" \"$1\" \"$2\" \"$3\" > \"$d/args\"\n"
                                 "readlink /proc/$$/fd/0 > \"$d/stdin\"\n"
                                 "cat \"$d/answer\"\n";
        // 0755 makes the script executable.
        chmod(script.c_str(), 0755);
    }
    void TearDown() override { SetProgramDirOverride(""); }
    void Answer(const std::string& text) { std::ofstream(dir / "answer") << text; }
    std::string Read(const char* name)
    {
        std::ifstream in(dir / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir;
};

TEST_F(InfoProbeTest, ReadsTheAnswer)
{
    // The fields are read in order from the start of the answer. Duration 0 with video becomes 300
    // s and succeeds. Duration 0 for audio only fails. A negative duration fails but still fills
    // the values. Any text before "Duration:" leaves everything at 0. Missing later fields stay 0,
    // and the call still succeeds if the duration is positive.
    struct Case {
        std::string answer;
        int result, seconds, width, height, video, audio;
    } cases[] = {
        {"Duration:5 Width:320 Height:240 Video:1 Audio:1", 1, 5, 320, 240, 1, 1},
        {"Duration:7 Width:0 Height:0 Video:0 Audio:1\nmore text", 1, 7, 0, 0, 0, 1},
        {"Duration:0 Width:320 Height:240 Video:1 Audio:0", 1, 300, 320, 240, 1, 0},
        {"Duration:0 Width:0 Height:0 Video:0 Audio:1", 0, 0, 0, 0, 0, 1},
        {"Duration:-4 Width:320 Height:240 Video:1 Audio:0", 0, -4, 320, 240, 1, 0},
        {"Input #0: Duration:5 Width:320 Height:240 Video:1 Audio:1", 0, 0, 0, 0, 0, 0},
        {"Duration:9 Width:64", 1, 9, 64, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Answer(c.answer);
        CFfmpegEncoder encoder;
        int seconds = 0, width = 0, height = 0, video = 0, audio = 0;
        EXPECT_EQ(encoder.ProbeWithInfo("/media/a b.mp4", &seconds, &width, &height, &video, &audio), c.result)
            << c.answer;
        EXPECT_EQ(seconds, c.seconds) << c.answer;
        EXPECT_EQ(width, c.width) << c.answer;
        EXPECT_EQ(height, c.height) << c.answer;
        EXPECT_EQ(video, c.video) << c.answer;
        EXPECT_EQ(audio, c.audio) << c.answer;
    }
}

TEST_F(InfoProbeTest, PathArrivesAsOneArgumentWithoutInputAndTheChildIsReaped)
{
    Answer("Duration:5 Width:320 Height:240 Video:1 Audio:1");
    const std::string path = "/media/a \"quoted\" name\\ -y é.mp4";
    CFfmpegEncoder encoder;
    int seconds = 0, width = 0, height = 0, video = 0, audio = 0;
    ASSERT_EQ(encoder.ProbeWithInfo(path.c_str(), &seconds, &width, &height, &video, &audio), 1);
    // A null path or a null out pointer makes ProbeWithInfo return 0.
    EXPECT_EQ(encoder.ProbeWithInfo(nullptr, &seconds, &width, &height, &video, &audio), 0);
    EXPECT_EQ(encoder.ProbeWithInfo(path.c_str(), nullptr, &width, &height, &video, &audio), 0);
    // Wait (without reaping) until the child is gone entirely: not a zombie.
    bool gone = false;
    // Polls up to 2000 times, 5 ms apart (about 10 s). WNOWAIT keeps the check itself from reaping
    // the child. ECHILD means no child of this process is left, so ProbeWithInfo reaped its own.
    for (int i = 0; i < 2000 && !gone; ++i) {
        siginfo_t info {};
        gone = waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
        if (!gone)
            usleep(5000);
    }
    EXPECT_TRUE(gone);
    // Three arguments (the mode, "-info" and the path) show that the awkward path arrived whole,
    // as one argument.
    EXPECT_EQ(Read("args"), std::string("3\n") + ConverterModeArgument + "\n-info\n" + path + "\n");
    EXPECT_EQ(Read("stdin"), "/dev/null\n");
}

TEST_F(InfoProbeTest, MissingProgramGivesNothing)
{
    std::filesystem::remove(dir / "mavrel");
    CFfmpegEncoder encoder;
    int seconds = 0, width = 0, height = 0, video = 0, audio = 0;
    // Without the program the call fails and leaves seconds at its 0.
    EXPECT_EQ(encoder.ProbeWithInfo("/media/a.mp4", &seconds, &width, &height, &video, &audio), 0);
    EXPECT_EQ(seconds, 0);
}

TEST_F(InfoProbeTest, MediaFileContentAsksTheDetectorFirst)
{
    Answer("Duration:4 Width:0 Height:0 Video:0 Audio:1");
    CFfmpegEncoder encoder;

    // A video file: the detector answers, "-info" is not asked.
    ConversionJob video;
    testsupport::ClipSpec spec;
    spec.seconds = 2.0;
    ASSERT_EQ(encoder.bGetMediaFileContent(testsupport::MakeClip(spec).c_str(), &video), 1);
    // No "args" file means the fake program was never run for the video clip.
    EXPECT_FALSE(std::filesystem::exists(dir / "args"));
    EXPECT_EQ(video.directShowReadable, 1);
    EXPECT_NEAR(video.duration, 3.0, 0.1);
    EXPECT_EQ(video.sourceWidth, 320);
    EXPECT_EQ(video.sourceHeight, 240);
    EXPECT_EQ(video.hasVideo, 1);
    EXPECT_EQ(video.hasAudio, 1);
    EXPECT_NEAR(video.sourceFrameRate, 25.0, 0.01);
    EXPECT_GT(video.sourceSampleRate, 0.0);
    EXPECT_GT(video.sourceAudioBitRate, 0.0);
    EXPECT_GE(video.sourceChannels, 1);

    // Audio only: no picture size, so "-info" decides.
    ConversionJob audio;
    spec.video = false;
    spec.extension = "mp3";
    ASSERT_EQ(encoder.bGetMediaFileContent(testsupport::MakeClip(spec).c_str(), &audio), 1);
    // This time the fake program ran, and its answer decided the result.
    EXPECT_TRUE(std::filesystem::exists(dir / "args"));
    // When "-info" decides, the source is marked as not readable by the detector.
    EXPECT_EQ(audio.directShowReadable, 0);
    EXPECT_DOUBLE_EQ(audio.duration, 5.0);
    EXPECT_EQ(audio.hasAudio, 1);
    EXPECT_GT(audio.sourceChannels, 0);  // kept from the detector

    // An empty file: the detector is not asked; "-info" fails too.
    Answer("");
    const std::string empty = (dir / "empty.mp4").string();
    // Creates a zero-byte file; the temporary stream closes it at once.
    std::ofstream{empty};
    ConversionJob none;
    EXPECT_EQ(encoder.bGetMediaFileContent(empty.c_str(), &none), 0);
    EXPECT_EQ(none.duration, 0.0);
    // A null path is refused.
    EXPECT_EQ(encoder.bGetMediaFileContent(nullptr, &none), 0);
}

}  // namespace
