// CRealMediaEncoder with the real producer library: generated clips become
// RealMedia files that FFmpeg reads back.
#include "CCorvaneMediaCntl.h"
#include "CProfileManager.h"
#include "BrokenKeyClips.h"
#include "CRealMediaEncoder.h"
#include "NumberedClips.h"
#include "Profile.h"
#include "Settings.h"
#include "TestSupport.h"
#include "UnevenClips.h"
#include "Trace.h"
#include "AccessRights.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Progress callback used by Row: appends each reported percent to the std::vector<int> passed as
// the user pointer, so a test can check the whole sequence of reports after Run returns.
void Collect(int percent, void* user)
{
    static_cast<std::vector<int>*>(user)->push_back(percent);
}

// A program folder of its own (the trace lands there) with the real library.
std::string MakeProgramFolder()
{
    // The trailing slash lets callers append names directly, as in dir + "tools" here and
    // programDir + "trace.flt" in the tests.
    const std::string dir = testsupport::MakeTempDir("realmedia-program").string() + "/";
    fs::create_directories(dir + "tools");
    // The encoder finds its producer library under tools/ of the program folder, so a copy of the
    // built library goes into the fresh folder rather than being linked from the build tree.
    fs::copy_file(testsupport::BinDir() + "tools/encsession.so", dir + "tools/encsession.so");
    // Every later encoder Setup and trace call now resolves against this folder, so each test that
    // calls MakeProgramFolder gets its own trace file and its own copy of the library.
    SetProgramDirOverride(dir);
    return dir;
}

// Reads the whole file as bytes. A missing file inserts nothing, so the result is an empty string
// rather than an error.
std::string ReadFile(const std::string& path)
{
    std::stringstream s;
    // Streaming the rdbuf copies every byte, including "\r\n" pairs and zero bytes, which the
    // trace and earlier-output comparisons depend on.
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
}

struct Row {
    Profile profile;
    ConversionJob job;
    EncoderSetup setup;
    std::vector<int> progress;

    Row(const std::string& programDir, const std::string& source, const std::string& outputBase)
    {
        // The extension decides the output name: Prepare turns outputBase into outputBase +
        // "_new.rm", as the first test checks.
        profile.extName = "rm";
        job.profile = &profile;
        job.sourcePath = source;
        job.outputPath = outputBase;
        // The video codec field carries an audience name. With "256k DSL or Cable" the output is
        // probed as rv20, while "General Mobile Streaming" gives rv10 in the scaling test.
        job.videoCodec = "256k DSL or Cable";
        job.width = 240;
        // A height of 0 with a width of 240 lets the height follow the source's shape. For
        // example, a 176x144 clip comes out 240x196.
        job.height = 0;
        // Progress goes to Collect with this Row's own vector. The idle-priority and
        // folder-listing tests replace the callback after construction.
        setup.progressCallback = Collect;
        setup.callbackUser = &progress;
        // Selects the RealMedia encoder for Setup. The media-control test instead starts with
        // ENCODER_FFMPEG and switches.
        setup.encoderType = ENCODER_REALMEDIA;
        setup.programDir = programDir;
    }
};

// Converts three one-second clips (picture and sound, sound only, picture only) and checks the
// streams, codecs, size and progress of each result, then checks that the shared trace file keeps
// both the program's lines and the library's log.
TEST(RealMediaEncoder, ConvertsClipsToRealMediaWithProgress)
{
    const std::string programDir = MakeProgramFolder();
    TraceOpen();
    TraceWrite("program line before\n");

    struct Case {
        const char* name;
        testsupport::ClipSpec clip;
        bool video, audio;
    };
    // Each ClipSpec's picture and sound flags match the case's expected video and audio streams,
    // so the probe checks below compare against the same flags.
    const Case cases[] = {
        {"both", {1.0, true, true, 176, 144}, true, true},
        {"audio", {1.0, false, true}, false, true},
        {"video", {1.0, true, false, 176, 144}, true, false},
    };
    const fs::path out = testsupport::MakeTempDir("realmedia-out");
    // The batch run works in the output folder.
    ASSERT_EQ(0, ::chdir(out.c_str()));
    // One encoder object serves every case. Each row calls Setup, Prepare and Run again in that
    // order, so nothing from the previous conversion may carry over.
    CRealMediaEncoder encoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = testsupport::MakeClip(c.clip);
        Row row(programDir, source, (out / c.name).string());
        // Setup, Prepare and Run each report success as 1. Prepare also rewrites job.outputPath
        // from the base name to the final file name checked on the next line.
        ASSERT_EQ(1, encoder.Setup(&row.setup));
        ASSERT_EQ(1, encoder.Prepare(&row.job));
        ASSERT_EQ((out / c.name).string() + "_new.rm", row.job.outputPath);
        ASSERT_EQ(1, encoder.Run(row.job.outputPath.c_str(), 6));

        // Probe returns key=value lines. The checks for width and height include "\n", so that
        // width=240 cannot match a longer number such as 2400.
        const std::string probe = testsupport::Probe(row.job.outputPath);
        EXPECT_THAT(probe, ::testing::HasSubstr("format_name=rm")) << probe;
        EXPECT_EQ(c.video, probe.find("codec_type=video") != std::string::npos) << probe;
        EXPECT_EQ(c.audio, probe.find("codec_type=audio") != std::string::npos) << probe;
        if (c.video) {
            EXPECT_THAT(probe, ::testing::HasSubstr("codec_name=rv20"));
            EXPECT_THAT(probe, ::testing::HasSubstr("width=240\n"));
            EXPECT_THAT(probe, ::testing::HasSubstr("height=196\n"));  // 144/176 of 240, to a multiple of 4
        }
        if (c.audio) {
            EXPECT_THAT(probe, ::testing::HasSubstr("codec_name=ac3"));
        }

        // Progress must come at least twice, start at 1, end at 100, never fall and never pass
        // 100.
        ASSERT_GE(row.progress.size(), 2u);
        EXPECT_EQ(1, row.progress.front());
        EXPECT_EQ(100, row.progress.back());
        for (std::size_t i = 1; i < row.progress.size(); ++i) {
            EXPECT_GE(row.progress[i], row.progress[i - 1]);
            EXPECT_LE(row.progress[i], 100);
        }
    }
    // Written after every conversion, so the EndsWith check below proves the library added nothing
    // to the trace after its runs finished.
    TraceWrite("program line after\n");

    // The program's trace and the library's log share the file; neither
    // overwrites the other.
    const std::string trace = ReadFile(programDir + "trace.flt");
    EXPECT_EQ(0u, trace.find("program line before\n")) << trace;
    // MakeClip is called again with the first case's spec and is expected to give back the same
    // path that was converted. The library's log names the input and its input plugin with "\r\n"
    // line ends.
    EXPECT_THAT(trace, ::testing::HasSubstr("Input File: " + testsupport::MakeClip(cases[0].clip) +
                                            "\r\n  Using input plugin: rn-avfile-"));
    // The library's own lines end in a plain "\n". Here it names the file written for the "video"
    // case.
    EXPECT_THAT(trace, ::testing::HasSubstr("encsession: Wrote " + (out / "video").string() + "_new.rm\n"));
    EXPECT_THAT(trace, ::testing::EndsWith("program line after\n"));
    EXPECT_FALSE(fs::exists(out / "tools")) << "nothing is made relative to the current folder";
}

// Runs ffprobe for one entry in bare CSV and reads the number. Empty output gives -1, and a text
// such as "N/A" reads as 0, so "no stated length" shows as a value of 0 or less.
double ProbedSeconds(const std::string& path, const char* entry)
{
    std::string out;
    testsupport::RunProgram({"ffprobe", "-v", "error", "-show_entries", entry, "-of", "csv=p=0", path}, &out);
    return out.empty() ? -1.0 : std::atof(out.c_str());
}

// Where the last picture and the last sound are shown, as a player decodes them.
std::pair<double, double> PictureAndSoundEnds(const std::string& path)
{
    // Both ends start at 0, so a stream that is absent, or that decodes no frame, reports 0. Index
    // 0 holds the picture and index 1 the sound.
    double ends[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        std::string text;
        testsupport::RunProgram({"ffprobe", "-v", "error", "-select_streams", i == 0 ? "v" : "a", "-show_entries",
                                 "frame=pts_time", "-of", "csv=p=0", path},
                                &text);
        std::istringstream lines(text);
        // The largest pts_time is taken, not the last line, so frames that come out of order still
        // give the true end.
        for (std::string line; std::getline(lines, line);)
            ends[i] = std::max(ends[i], std::atof(line.c_str()));
    }
    return {ends[0], ends[1]};
}

// 30 frames a second for 2 s, then every third frame: the picture lasts as
// long as the source, with sound or without, also where the container states
// no length (a live recording).
TEST(RealMediaEncoder, AVariableFrameRateKeepsPictureAndSoundTogether)
{
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-vfr");
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool sound;
    } cases[] = {
        {"vfr.mp4", {"-f", "lavfi", "-i", "sine=duration=5", "-c:a", "aac"}, true},
        {"soundless-live.mkv", {"-live", "1"}, false},
    };
    ASSERT_EQ(0, ::chdir(out.c_str()));
    CRealMediaEncoder encoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = (out / c.name).string();
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc2=size=176x144:rate=30:duration=5"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The select keeps every frame before 2 s plus every frame whose number is a multiple of
        // 3. With -fps_mode vfr the dropped frames stay as gaps in time. That is frames 0–59 and
        // then 60, 63, …, 147: 60 + 30 = 90 frames.
        argv.insert(argv.end(), {"-vf", "select='lt(t,2)+not(mod(n,3))'", "-fps_mode", "vfr", "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p", source});
        ASSERT_EQ(0, testsupport::RunProgram(argv));
        std::string frames;
        testsupport::RunProgram({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v",
                                 "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", source},
                                &frames);
        // Guards the setup: if ffmpeg had filled the gaps, the source would hold 150 frames and
        // the test would prove nothing.
        ASSERT_EQ(90, std::atoi(frames.c_str())) << "the source is not of variable rate";
        if (!c.sound)
            ASSERT_LE(ProbedSeconds(source, "format=duration"), 0.0) << "the source states its length";
        Row row(programDir, source, (out / c.name).string());
        ASSERT_EQ(1, encoder.Setup(&row.setup));
        ASSERT_EQ(1, encoder.Prepare(&row.job));
        // Run gets the path Prepare chose. Each case writes its own "<name>_new.rm" in the output
        // folder.
        ASSERT_EQ(1, encoder.Run(row.job.outputPath.c_str(), 6));
        // Decoded as a player does: the picture's end against the sound's.
        const auto [picture, sound] = PictureAndSoundEnds(row.job.outputPath);
        // The last kept frame is number 147, at 147/30 = 4.9 s, so the converted picture must
        // still end near 4.9 s rather than early or stretched.
        EXPECT_NEAR(4.9, picture, 0.2);
        if (c.sound)
            EXPECT_NEAR(picture, sound, 0.5) << "picture ends at " << picture << " s, sound at " << sound << " s";
    }
}

// The conversion worker runs at idle priority; the encoding itself must not,
// or any busy program all but stops a RealMedia row.
TEST(RealMediaEncoder, EncodesAtNormalPriorityFromAnIdleWorker)
{
    // A one-second clip with picture and sound, converted on a worker thread whose scheduling
    // policy is set to idle before the encoder is even made.
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-out");
    Row row(programDir, testsupport::MakeClip({1.0, true, true, 176, 144}), (out / "idle").string());
    // The progress callback runs where the library encodes.
    std::vector<int> policies;
    // A lambda without captures converts to the plain function pointer the setup takes.
    // sched_getscheduler(0) reports the policy of the thread that calls it, which is the thread
    // the library encodes on.
    row.setup.progressCallback = [](int, void* user) {
        static_cast<std::vector<int>*>(user)->push_back(sched_getscheduler(0));
    };
    row.setup.callbackUser = &policies;
    // Starts at -1, so if one of the worker's ASSERTs ends the lambda early, the result cannot
    // pass as either success (1) or failure (0).
    int converted = -1;
    std::thread worker([&] {
        sched_param param {};
        // SCHED_IDLE requires a static priority of 0, which the zeroed sched_param gives. A
        // failing ASSERT here ends only the lambda, not the test.
        ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_IDLE, &param), 0);
        CRealMediaEncoder encoder;
        ASSERT_EQ(1, encoder.Setup(&row.setup));
        ASSERT_EQ(1, encoder.Prepare(&row.job));
        converted = encoder.Run(row.job.outputPath.c_str(), 6);
    });
    worker.join();
    EXPECT_EQ(1, converted);
    // An empty list would make the Each check pass vacuously, so at least one progress report is
    // required first.
    ASSERT_FALSE(policies.empty());
    // Every report must come from a thread under SCHED_OTHER, even though the caller ran under
    // SCHED_IDLE.
    EXPECT_THAT(policies, ::testing::Each(SCHED_OTHER));
}

TEST(RealMediaEncoder, FailedConversionLeavesNoFile)
{
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-out");
    CRealMediaEncoder encoder;

    // A source that is not there, then one that is not media.
    const fs::path bogus = out / "bogus.avi";
    std::ofstream(bogus) << "not media";
    // Both bad sources must fail in Run, not in Setup or Prepare, and must fail before any
    // progress is reported.
    for (const fs::path& source : {out / "missing.avi", bogus}) {
        Row row(programDir, source.string(), (out / "result").string());
        ASSERT_EQ(1, encoder.Setup(&row.setup));
        ASSERT_EQ(1, encoder.Prepare(&row.job));
        EXPECT_EQ(0, encoder.Run(row.job.outputPath.c_str(), 6));
        EXPECT_TRUE(row.progress.empty());
    }
    // A size beyond what the library takes.
    Row row(programDir, testsupport::MakeClip({1.0, true, true, 176, 144}), (out / "result").string());
    // One pixel over the encoder's stated limit. The source clip itself is only 176x144, so it is
    // the requested width that triggers the failure.
    row.job.width = CRealMediaEncoder::kMaxPictureSide + 1;
    ASSERT_EQ(1, encoder.Setup(&row.setup));
    ASSERT_EQ(1, encoder.Prepare(&row.job));
    EXPECT_EQ(0, encoder.Run(row.job.outputPath.c_str(), 6));

    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(out))
        left.push_back(e.path().filename().string());
    // The folder must hold only the bogus source: no result_new.rm and no leftover file from any
    // of the three failed runs. The other two sources were never created here.
    EXPECT_THAT(left, ::testing::ElementsAre("bogus.avi"));
}

std::vector<std::string> FolderNames(const fs::path& folder)
{
    // Sorted so that ElementsAre comparisons do not depend on the order the directory lists
    // entries in.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A re-converted output keeps the earlier one's permission bits; a new one
// gets those of any new file.
TEST(RealMediaEncoder, TheOutputKeepsTheEarlierFilesPermissions)
{
    // Converts over an earlier file of each given mode under a different umask. A new file gets
    // 0666 minus the umask: 0666 & ~027 = 0640.
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-mode");
    const std::string source = testsupport::MakeClip({1.0, true, true, 176, 144});
    const struct {
        const char* name;
        int earlier;  // -1: no earlier file
        mode_t umask;
        fs::perms expected;
    } cases[] = {
        {"private", 0600, 022, fs::perms(0600)},
        {"shared", 0664, 077, fs::perms(0664)},
        {"read-only", 0400, 022, fs::perms(0400)},
        {"new", -1, 027, fs::perms(0640)},
    };
    CRealMediaEncoder encoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Row row(programDir, source, (out / c.name).string());
        ASSERT_EQ(1, encoder.Setup(&row.setup));
        ASSERT_EQ(1, encoder.Prepare(&row.job));
        const std::string output = row.job.outputPath;
        if (c.earlier >= 0) {
            std::ofstream(output) << "earlier";
            // The mode is set after the content is written, so even the 0400 case can be created.
            // Run must then replace a file it cannot write, and the result must still be 0400.
            fs::permissions(output, fs::perms(c.earlier));
        }
        // The umask is process-wide, so it is set only around Run and restored at once. The
        // earlier cases show that it does not change a replaced file's mode.
        const mode_t was = ::umask(c.umask);
        const int converted = encoder.Run(output.c_str(), 6);
        ::umask(was);
        ASSERT_EQ(1, converted);
        // Masking with perms::all drops the set-id and sticky bits, so only the nine permission
        // bits are compared.
        EXPECT_EQ(c.expected, fs::status(output).permissions() & fs::perms::all);
        EXPECT_THAT(testsupport::Probe(output), ::testing::HasSubstr("format_name=rm"));
    }
}

// The earlier output's ACL and user attributes stay with the name, and
// nobody gains a right, as with the encoder program.
TEST(RealMediaEncoder, TheOutputKeepsTheEarlierFilesAclAndAttributes)
{
    // Gives an earlier output an ACL and a user attribute, then requires the converted file to
    // carry exactly the same rights as before.
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-acl");
    Row row(programDir, testsupport::MakeClip({1.0, true, true, 176, 144}), (out / "clip").string());
    CRealMediaEncoder encoder;
    ASSERT_EQ(1, encoder.Setup(&row.setup));
    ASSERT_EQ(1, encoder.Prepare(&row.job));
    const std::string output = row.job.outputPath;
    std::ofstream(output) << "earlier";
    fs::permissions(output, fs::perms(0640));
    // A non-empty reason means the file system here cannot hold ACLs or user attributes, so the
    // test is skipped rather than failed.
    if (const std::string why = testsupport::GiveAclAndUserAttribute(output); !why.empty())
        GTEST_SKIP() << why;
    // RightsOf captures mode, ACL and attributes as text, taken after they were given and before
    // Run replaces the file.
    const std::string before = testsupport::RightsOf(output);
    ASSERT_EQ(1, encoder.Run(output.c_str(), 6));
    EXPECT_EQ(testsupport::RightsOf(output), before);
    EXPECT_THAT(testsupport::Probe(output), ::testing::HasSubstr("format_name=rm"));
}

// The progress callback's user pointer is the Row's own progress vector, so the folder listing
// reaches the test through these globals instead.
std::vector<std::string>* g_seen = nullptr;
fs::path g_watched;
void ListFolderAtProgress(int, void*)
{
    // Only the first progress report lists the folder. Later reports find the list filled and
    // leave it as it was.
    if (g_seen->empty())
        *g_seen = FolderNames(g_watched);
}

// While a conversion runs its file has no name, so a process killed midway
// leaves nothing behind.
TEST(RealMediaEncoder, ARunningConversionShowsNoNewFile)
{
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-unnamed");
    const std::string source = testsupport::MakeClip({1.0, true, true, 176, 144});
    CRealMediaEncoder encoder;
    // The folder holds the earlier output alone until the end.
    std::vector<std::string> seen;
    g_seen = &seen;
    g_watched = out;
    Row row(programDir, source, (out / "clip").string());
    // Replaces Collect after the Row is built. row.progress stays empty in this test, because the
    // callback ignores its user pointer.
    row.setup.progressCallback = ListFolderAtProgress;
    ASSERT_EQ(1, encoder.Setup(&row.setup));
    ASSERT_EQ(1, encoder.Prepare(&row.job));
    const std::string output = row.job.outputPath;
    // With an earlier output in place, the listing taken at the first progress report shows
    // whether the new file appears under any name while it is being written.
    std::ofstream(output) << "the earlier output";
    ASSERT_EQ(1, encoder.Run(output.c_str(), 6));
    // At the first progress report the folder holds only the earlier clip_new.rm: no temporary
    // name, and no second file beside it.
    EXPECT_THAT(seen, ::testing::ElementsAre("clip_new.rm"));
    EXPECT_THAT(FolderNames(out), ::testing::ElementsAre("clip_new.rm"));
    EXPECT_THAT(testsupport::Probe(output), ::testing::HasSubstr("format_name=rm"));
}

// A conversion that fails after it began writing leaves the earlier output
// byte for byte and nothing else.
TEST(RealMediaEncoder, AFailedReconversionLeavesTheEarlierFile)
{
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-refail");
    Row row(programDir, testsupport::MakeClip({1.0, true, true, 176, 144}), (out / "clip").string());
    // The clip is one second long, so a 5–9 s trim has nothing to encode and Run must fail after
    // writing has started.
    row.job.startTime = "00:00:05";  // beyond the end: nothing to encode
    row.job.endTime = "00:00:09";
    CRealMediaEncoder encoder;
    ASSERT_EQ(1, encoder.Setup(&row.setup));
    ASSERT_EQ(1, encoder.Prepare(&row.job));
    const std::string output = row.job.outputPath;
    std::ofstream(output) << "the earlier output";
    // An unusual mode on the earlier file shows that the failed run restores neither content nor
    // mode from a fresh file.
    fs::permissions(output, fs::perms(0600));
    EXPECT_EQ(0, encoder.Run(output.c_str(), 6));
    EXPECT_THAT(FolderNames(out), ::testing::ElementsAre("clip_new.rm"));
    EXPECT_EQ("the earlier output", ReadFile(output));
    EXPECT_EQ(fs::perms(0600), fs::status(output).permissions() & fs::perms::all);
}

// Each case asks for a picture larger than its codec takes and checks both the bounded size in the
// file and the line explaining it in the trace.
TEST(RealMediaEncoder, PicturesLargerThanTheCodecTakesAreScaledDownAndTraced)
{
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-out");
    CRealMediaEncoder encoder;
    const struct {
        const char* audience;
        int width, height;
        const char* codec;
        const char* scaled;
    } cases[] = {
        {"256k DSL or Cable", 2560, 1440, "rv20", "2048x1152"},
        {"General Mobile Streaming", 1920, 1080, "rv10", "1360x768"},  // fewer than 4096 macroblocks
        {"256k DSL or Cable", 1440, 2560, "rv20", "1152x2048"},       // portrait: the height bounds it
        {"General Mobile Streaming", 1024, 1024, "rv10", "1008x1008"},  // exactly 4096 macroblocks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.audience);
        // The source stays 176x144 in every case; only the requested width and height change, so
        // it is the request that gets bounded.
        Row row(programDir, testsupport::MakeClip({1.0, true, true, 176, 144}), (out / c.codec).string());
        row.job.videoCodec = c.audience;
        row.job.width = c.width;
        row.job.height = c.height;
        ASSERT_EQ(1, encoder.Setup(&row.setup));
        ASSERT_EQ(1, encoder.Prepare(&row.job));
        ASSERT_EQ(1, encoder.Run(row.job.outputPath.c_str(), 6));
        const std::string probe = testsupport::Probe(row.job.outputPath);
        const std::string scaled = c.scaled;
        EXPECT_THAT(probe, ::testing::HasSubstr(std::string("codec_name=") + c.codec));
        EXPECT_THAT(probe, ::testing::HasSubstr("width=" + scaled.substr(0, scaled.find('x')) + "\n"));
        EXPECT_THAT(probe, ::testing::HasSubstr("height=" + scaled.substr(scaled.find('x') + 1) + "\n"));
        // The trace line states the requested size, the codec name and the size used, in that
        // wording.
        EXPECT_THAT(ReadFile(programDir + "trace.flt"),
                    ::testing::HasSubstr("Picture size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                         " is more than " + c.codec + " can take; scaled down to " + scaled));
    }
}

// Trims 8 s clips from three containers by the row's start and end, then checks the file's length
// and its picture count.
TEST(RealMediaEncoder, RowStartAndEndTrimTheConversion)
{
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-trim");
    // Planar sound (AAC in MP4) and interleaved sound (PCM in AVI).
    const std::string mp4 = testsupport::MakeClip({8.0, true, true, 176, 144});
    testsupport::ClipSpec avi{8.0, true, true, 176, 144};
    avi.extension = "avi";
    avi.outputArgs = {"-c:v", "mpeg4", "-c:a", "pcm_s16le"};
    const std::string pcm = testsupport::MakeClip(avi);
    testsupport::ClipSpec mkv{8.0, true, true, 176, 144};
    mkv.extension = "mkv";
    const std::string matroska = testsupport::MakeClip(mkv);
    CRealMediaEncoder encoder;
    const struct {
        const std::string& source;
        const char* start;
        const char* end;
        double seconds;  // what the file holds
    } cases[] = {
        {mp4, "00:00:03", "00:00:05", 2.0},  // both ends cut
        {mp4, "00:00:00", "00:00:03", 3.0},  // the end only
        {mp4, "00:00:05", "00:00:08", 3.0},  // from the start to the row's whole length
        {mp4, "00:00:00", "00:00:08", 8.0},  // untouched
        {pcm, "00:00:03", "00:00:05", 2.0},
        {matroska, "00:00:03", "00:00:05", 2.0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " " + c.start + "-" + c.end);
        Row row(programDir, c.source, (out / ("trim" + std::to_string(n++))).string());
        row.job.startTime = c.start;
        row.job.endTime = c.end;
        // The row's length is the whole clip. That is why the 5–8 s case runs from its start to
        // the very end, and the 0–8 s case is untouched.
        row.job.duration = 8.0;
        ASSERT_EQ(1, encoder.Setup(&row.setup));
        ASSERT_EQ(1, encoder.Prepare(&row.job));
        ASSERT_EQ(1, encoder.Run(row.job.outputPath.c_str(), 6));
        EXPECT_NEAR(c.seconds, ProbedSeconds(row.job.outputPath, "format=duration"), 0.25);
        // Picture and sound both cover the part.
        const std::string streams = [&] {
            std::string text;
            testsupport::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                     "stream=codec_type,nb_read_frames", "-of", "csv=p=0", row.job.outputPath},
                                    &text);
            return text;
        }();
        const std::size_t video = streams.find("video,");
        ASSERT_NE(std::string::npos, video) << streams;
        // The CSV line reads "video,N". Skipping the six characters of "video," leaves the frame
        // count N.
        const int frames = std::atoi(streams.c_str() + video + 6);
        // At 25 pictures a second, a 2 s part holds about 50 frames and 8 s about 200, allowing 3
        // either way.
        EXPECT_NEAR(c.seconds * 25, frames, 3) << streams;
    }
}

// The frame numbers of a file's pictures, in order (-1 where none shows).
std::vector<int> PictureNumbers(const std::string& path, int frames = 0)
{
    const fs::path dir = testsupport::MakeTempDir("pictures");
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-i", path};
    if (frames > 0)
        argv.insert(argv.end(), {"-frames:v", std::to_string(frames)});
    argv.push_back((dir / "%04d.png").string());
    std::vector<int> numbers;
    if (testsupport::RunProgram(argv) != 0)
        return numbers;
    // ffmpeg numbers the images from 0001, so the loop starts at 1 and stops at the first missing
    // file.
    for (int n = 1;; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.png", n);
        const fs::path png = dir / name;
        if (!fs::exists(png))
            break;
        numbers.push_back(testsupport::FrameNumber(QImage(QString::fromStdString(png.string()))));
    }
    fs::remove_all(dir);
    return numbers;
}

// 20 s with a key frame every 5 s, in each container the converter reads.
std::vector<testsupport::FormatClip> TrimFormats()
{
    // Shared H.264 options. `with` appends a container's own options to a copy of them.
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p"};
    auto with = [](std::vector<std::string> a, std::initializer_list<std::string> b) {
        a.insert(a.end(), b);
        return a;
    };
    // FFmpeg's own MPEG encoders take a scene-change threshold of 0 as a key
    // frame on every change of the picture.
    const std::string noSceneCuts = "1000000000";
    return {
        {"Mpg", "mpg", {"-c:v", "mpeg2video", "-sc_threshold", noSceneCuts, "-c:a", "mp2", "-f", "mpeg"}},
        {"Vob", "vob",
         {"-c:v", "mpeg2video", "-sc_threshold", noSceneCuts, "-c:a", "mp2", "-ar", "48000", "-f", "vob"}},
        {"TsH264", "ts", with(h264, {"-c:a", "mp2", "-f", "mpegts"})},
        {"M2ts", "m2ts", with(h264, {"-c:a", "ac3", "-f", "mpegts", "-mpegts_m2ts_mode", "1"})},
        {"Mkv", "mkv", with(h264, {"-c:a", "aac"})},
        {"Mp4", "mp4", with(h264, {"-c:a", "aac"})},
        {"Avi", "avi", {"-c:v", "mpeg4", "-sc_threshold", noSceneCuts, "-c:a", "libmp3lame"}},
        {"Flv", "flv", {"-c:v", "flv", "-sc_threshold", noSceneCuts, "-c:a", "libmp3lame", "-ar", "22050"}},
        {"Wmv", "wmv", {"-c:v", "wmv2", "-sc_threshold", noSceneCuts, "-c:a", "wmav2", "-f", "asf"}},
        {"Webm", "webm", {"-c:v", "libvpx", "-c:a", "libvorbis"}},
    };
}

// Runs the trim test once for each container listed by TrimFormats.
class RealMediaTrim : public ::testing::TestWithParam<testsupport::FormatClip> {};

// A trim starts with the source's picture at its start (the one FFmpeg gives
// there) and runs, picture after picture, to the one before its end; a trim
// after the last key frame converts; an untrimmed row starts with the first
// picture.
TEST_P(RealMediaTrim, StartsAtItsPictureAndEndsBeforeItsEnd)
{
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-trim-pictures");
    const struct {
        const char* start;
        const char* end;
        int seconds;  // 0: untrimmed, only the first pictures are looked at
    } trims[] = {
        {"00:00:07", "00:00:13", 6},
        {"00:00:17", "00:00:19", 2},  // after the last key frame (15 s)
        {"00:00:00", "00:00:20", 0},
    };
    // Builds a 20 s numbered clip in the container under test. An empty path means the clip could
    // not be made, and the ASSERT below stops the test.
    const std::string clip = testsupport::MakeNumberedFormatClip(GetParam(), 20.0, 125, {}, "-trims");
    ASSERT_FALSE(clip.empty());
    ASSERT_EQ(0, ::chdir(out.c_str()));
    CRealMediaEncoder encoder;
    int n = 0;
    // Three trims: one between key frames, one after the last key frame, and an untrimmed row
    // whose first pictures alone are checked.
    for (const auto& trim : trims) {
        SCOPED_TRACE(std::string(trim.start) + "-" + trim.end);
        Row row(programDir, clip, (out / ("trim" + std::to_string(n++))).string());
        row.job.startTime = trim.start;
        row.job.endTime = trim.end;
        row.job.duration = 20.0;
        ASSERT_EQ(1, encoder.Setup(&row.setup));
        ASSERT_EQ(1, encoder.Prepare(&row.job));
        // The source's picture at the start, decoded from its top.
        const int startFrame = testsupport::FfmpegFrameNumberAt(clip, std::atoi(trim.start + 6));
        // A failed Run yields an empty list, which is reported with ADD_FAILURE and skipped, so
        // the remaining trims still run.
        const std::vector<int> numbers = encoder.Run(row.job.outputPath.c_str(), 6) == 1
                                             ? PictureNumbers(row.job.outputPath, trim.seconds ? 0 : 3)
                                             : std::vector<int>();
        if (numbers.empty()) {
            ADD_FAILURE() << "no picture converted";
            continue;
        }
        EXPECT_EQ(startFrame, numbers.front()) << "the first picture";
        if (trim.seconds == 0)
            continue;
        // A 6 s trim should hold 6 × 25 = 150 pictures and a 2 s trim 50, one either way.
        EXPECT_NEAR(trim.seconds * 25, int(numbers.size()), 1) << "pictures";
        std::size_t i = 1;
        // The drawn numbers wrap after 249, so "next" is (n + 1) % 250. i stops at the first
        // picture that breaks the run.
        while (i < numbers.size() && numbers[i] == (numbers[i - 1] + 1) % 250)
            ++i;
        // Equality means no break was found. Otherwise the message names the break and the picture
        // before it.
        EXPECT_EQ(numbers.size(), i) << "picture " << i << " is not the one after " << numbers[i - 1];
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, RealMediaTrim, ::testing::ValuesIn(TrimFormats()),
                         [](const auto& info) { return info.param.name; });

// Key frames that do not decode whole on their own: the trim goes back to
// one that does, and starts with the picture decoded from the beginning.
TEST(RealMediaEncoder, ATrimDecodesFromAKeyFrameThatDecodesWhole)
{
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-whole-keys");
    // The clip comes from MakeParametersOnceClip. An empty path means it could not be made.
    const std::string clip = testsupport::MakeParametersOnceClip();
    ASSERT_FALSE(clip.empty());
    ASSERT_EQ(0, ::chdir(out.c_str()));
    CRealMediaEncoder encoder;
    for (const char* start : {"00:00:12", "00:00:17"}) {
        SCOPED_TRACE(start);
        // Each start gets its own output, named "from" plus its seconds, such as "from12".
        Row row(programDir, clip, (out / (std::string("from") + (start + 6))).string());
        row.job.startTime = start;
        // The end is two seconds after the start, written over the seconds digits: "00:00:12"
        // becomes "00:00:14", and "00:00:17" becomes "00:00:19".
        row.job.endTime = std::string(start).replace(6, 2, std::to_string(std::atoi(start + 6) + 2));
        row.job.duration = 20.0;
        ASSERT_EQ(1, encoder.Setup(&row.setup));
        ASSERT_EQ(1, encoder.Prepare(&row.job));
        // The expected first picture is the one FFmpeg gives at that second when decoding the clip
        // from its top.
        const int startFrame = testsupport::FfmpegFrameNumberAt(clip, std::atoi(start + 6));
        ASSERT_EQ(1, encoder.Run(row.job.outputPath.c_str(), 6));
        const std::vector<int> numbers = PictureNumbers(row.job.outputPath, 3);
        // Three pictures are decoded. They must be the start picture and the two after it,
        // wrapping at 250.
        ASSERT_EQ(3u, numbers.size());
        EXPECT_EQ(startFrame, numbers[0]);
        EXPECT_EQ((startFrame + 1) % 250, numbers[1]);
        EXPECT_EQ((startFrame + 2) % 250, numbers[2]);
    }
}

// Pictures shown for uneven times: a trim starts with the picture on screen
// at its start, also one from well before it, or the last one, shown on to
// the file's end.
TEST(RealMediaEncoder, ATrimStartsWithThePictureOnScreen)
{
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-uneven");
    ASSERT_EQ(0, ::chdir(out.c_str()));
    CRealMediaEncoder encoder;
    // Each uneven clip names its trim start, its length in seconds, the picture expected first
    // and, where lasts > 0, when that picture should end.
    for (const testsupport::UnevenClip& c : testsupport::MakeUnevenClips()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty());
        Row row(programDir, c.path, (out / c.name).string());
        char start[16], end[16];
        // int(c.start) drops any fraction, so the row's start is the whole second at or below the
        // clip's start.
        std::snprintf(start, sizeof start, "00:00:%02d", int(c.start));
        std::snprintf(end, sizeof end, "00:00:%02d", int(c.start) + c.seconds);
        row.job.startTime = start;
        row.job.endTime = end;
        // The file's length, as the list shows it: an end before it is a cut.
        row.job.duration = std::max(c.start + c.seconds, testsupport::FileSeconds(c.path));
        ASSERT_EQ(1, encoder.Setup(&row.setup));
        ASSERT_EQ(1, encoder.Prepare(&row.job));
        ASSERT_EQ(1, encoder.Run(row.job.outputPath.c_str(), 6));
        // Only the first picture is decoded, since the check is which picture is on screen at the
        // start.
        const std::vector<int> numbers = PictureNumbers(row.job.outputPath, 1);
        ASSERT_FALSE(numbers.empty());
        EXPECT_EQ(c.first, numbers.front());
        if (c.lasts > 0)
            EXPECT_NEAR(testsupport::PictureEnds(row.job.outputPath), c.lasts, 0.041) << "the picture's end";
    }
}

// Nothing decoded is nothing converted: no file, and the row fails.
TEST(RealMediaEncoder, NothingToEncodeFailsAndLeavesNoFile)
{
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-nothing");
    // "-t 0" makes a WAV with a header and no sample. The space in its name is part of what the
    // encoder must handle.
    const std::string silent = (out / "no samples.wav").string();
    ASSERT_EQ(0, testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine",
                                          "-t", "0", silent}));
    const struct {
        std::string source;
        const char* start;
        const char* end;
    } cases[] = {
        {testsupport::MakeClip({1.0, true, true, 176, 144}), "00:00:05", "00:00:09"},  // start beyond the end
        {silent, "00:00:00", "00:00:00"},                                                // a header, no sample
    };
    CRealMediaEncoder encoder;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Row row(programDir, c.source, (out / ("nothing" + std::to_string(n++))).string());
        row.job.startTime = c.start;
        row.job.endTime = c.end;
        ASSERT_EQ(1, encoder.Setup(&row.setup));
        ASSERT_EQ(1, encoder.Prepare(&row.job));
        // Run must return 0 and leave no output file for either case.
        EXPECT_EQ(0, encoder.Run(row.job.outputPath.c_str(), 6));
        EXPECT_FALSE(fs::exists(row.job.outputPath));
    }
}

// Time stamps that jump 600 s forward after 2 s: the picture alone (a damaged
// file) or picture and sound together (a broadcast's clock restarting). Either
// way the file is 4 s long, the picture going on at once instead of repeating
// its last frame across the jump.
TEST(RealMediaEncoder, ATimeStampJumpIsABreakNotAGap)
{
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-jump");
    testsupport::ClipSpec pictureJumps{4.0, true, true, 176, 144};
    pictureJumps.extension = "mkv";
    // setpts adds 600 s to every stamp from 2 s on, so only the picture jumps. The backslash keeps
    // the comma inside the gte() call.
    pictureJumps.videoSource = "testsrc2=size=176x144:rate=25:duration=4,setpts='PTS+gte(T\\,2)*600/TB'";
    pictureJumps.tag = "jump600";
    testsupport::ClipSpec broadcast{4.0, true, true, 176, 144};
    broadcast.extension = "ts";
    broadcast.outputArgs = {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"};
    const std::string bothJump = (out / "both-jump.ts").string();
    // The jump is measured from the stream's own first stamp. It is applied by the setts filter to
    // both pts and dts, on both streams, while the packets are stream-copied.
    const std::string after2s = "gte((PTS-STARTPTS)*TB\\,2)*600/TB";
    const std::string jumpAfter2s = "setts=pts='PTS+" + after2s + "':dts='DTS+" + after2s + "'";
    ASSERT_EQ(0, testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i",
                                          testsupport::MakeClip(broadcast), "-c", "copy", "-bsf:v", jumpAfter2s,
                                          "-bsf:a", jumpAfter2s, "-f", "mpegts", bothJump}));
    const struct {
        const char* name;
        std::string source;
    } cases[] = {
        {"picture", testsupport::MakeClip(pictureJumps)},
        {"both", bothJump},
    };
    ASSERT_EQ(0, ::chdir(out.c_str()));
    CRealMediaEncoder encoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A source longer than 600 s confirms the jump was actually written into it.
        ASSERT_GT(ProbedSeconds(c.source, "format=duration"), 600.0) << "the source does not jump";
        Row row(programDir, c.source, (out / c.name).string());
        ASSERT_EQ(1, encoder.Setup(&row.setup));
        ASSERT_EQ(1, encoder.Prepare(&row.job));
        ASSERT_EQ(1, encoder.Run(row.job.outputPath.c_str(), 6));
        std::string text;
        testsupport::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v",
                                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", row.job.outputPath},
                                &text);
        // 4 s at 25 pictures a second is 100 frames. Had the jump been filled by repeating the
        // last frame, the count would run into the thousands.
        EXPECT_NEAR(100, std::atoi(text.c_str()), 3) << "frames of the picture";
        EXPECT_NEAR(4.0, ProbedSeconds(row.job.outputPath, "format=duration"), 0.5);
        const auto [picture, sound] = PictureAndSoundEnds(row.job.outputPath);
        // Picture and sound must end within a second of each other in both cases, so neither
        // stream keeps the 600 s jump on its own.
        EXPECT_NEAR(picture, sound, 1.0) << "picture ends at " << picture << " s, sound at " << sound << " s";
    }
}

// Clocks that restart, and gaps, in made files: each converts to the length
// that FFmpeg's own reading gives it (as the other formats get it), picture
// and sound in step. A gap in one stream is no break; a transport stream's
// clock may restart either way, an ordinary FLV's never does.
TEST(RealMediaEncoder, ClockBreaksAndGapsKeepPictureAndSoundInStep)
{
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-breaks");
    // Each helper returns ffmpeg input options: numbered pictures or a sine lasting the given
    // seconds.
    auto pictures = [](int seconds) {
        return std::vector<std::string>{"-f", "lavfi", "-i", testsupport::NumberedPictures(seconds)};
    };
    auto sound = [](int seconds) {
        return std::vector<std::string>{"-f", "lavfi", "-i", "sine=d=" + std::to_string(seconds)};
    };
    // Flattens several option lists into one ffmpeg argument list.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::vector<std::string> ts = {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"};
    const std::vector<std::string> flv =
        join({pictures(4), sound(4), {"-c:v", "flv", "-c:a", "libmp3lame", "-ar", "22050"}});
    // The stamps moved by `jump` seconds from `after` on (of the streams the option names).
    auto jumpAfter = [](const char* streams, const char* after, int jump) {
        // Adds `jump` seconds to pts and dts once a stream has run `after` seconds from its first
        // stamp. `streams` names the filter option, so the jump can go to both streams or to one
        // alone.
        const std::string by = std::string("gte((PTS-STARTPTS)*TB\\,") + after + ")*" + std::to_string(jump) + "/TB";
        return std::vector<std::string>{streams, "setts=pts='PTS+" + by + "':dts='DTS+" + by + "'"};
    };
    // Two parts of a transport stream, one after the other, the second from 2 s.
    auto twoParts = [&](int seconds, int first, int second) {
        const std::string from = "00:00:02";
        return std::vector<std::vector<std::string>>{
            join({pictures(seconds), sound(seconds), {"-t", from, "-output_ts_offset", std::to_string(first)}, ts}),
            join({{"-ss", from}, pictures(seconds), {"-ss", from}, sound(seconds),
                  {"-output_ts_offset", std::to_string(second)}, ts})};
    };
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> parts;  // what ffmpeg makes each part from
        std::vector<std::string> retime;               // then done to the stamps
        const char* start;
        const char* end;
        double seconds;
        bool together;    // the streams start together
        int first, last;  // picture numbers at the ends, -1: not looked at
    } cases[] = {
        {"picture-gap.ts",
         {join({pictures(15), sound(15), {"-vf", "select='not(between(t,2,13))'", "-fps_mode", "passthrough"}, ts})},
         {}, "", "", 15.0, true, -1, -1},
        {"back.ts", twoParts(4, 100, 50), {}, "", "", 4.0, true, 0, 99},
        {"trim-across.ts", {join({pictures(4), sound(4), ts})}, jumpAfter("-bsf", "2", 600), "00:00:01", "00:00:03", 2.0, true,
         25, 74},
        {"trim-after.ts", {join({pictures(10), {"-c:v", "mpeg2video", "-f", "mpegts"}})}, jumpAfter("-bsf", "2", 3600),
         "00:00:05", "00:00:07", 2.0, true, 125, 174},
        {"late-picture.ts", {join({{"-itsoffset", "1"}, pictures(4), sound(5), ts})}, {}, "", "00:00:03", 3.0, false,
         0, 49},
        {"jump.flv", {flv}, jumpAfter("-bsf", "2", 30), "", "", 34.0, true, -1, -1},
        // The picture jumps first, beyond the sound: a break, which the sound then makes too.
        {"picture-first.flv", {flv}, join({jumpAfter("-bsf:v", "1.5", 30), jumpAfter("-bsf:a", "2", 30)}), "", "",
         4.0, true, 0, 99},
    };
    ASSERT_EQ(0, ::chdir(out.c_str()));
    CRealMediaEncoder encoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = (out / c.name).string();
        std::string bytes;
        for (const auto& part : c.parts) {
            // Every part is written to the same file and its bytes appended in turn, so the parts
            // end up concatenated in order.
            const std::string made = (out / ("part-" + std::string(c.name))).string();
            std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
            argv.insert(argv.end(), part.begin(), part.end());
            argv.push_back(made);
            ASSERT_EQ(0, testsupport::RunProgram(argv));
            bytes += ReadFile(made);
        }
        const std::string made = (out / ("made-" + std::string(c.name))).string();
        // Without a retime step the joined bytes are the source itself. Otherwise they go to a
        // "made-" file that the retime pass then copies into the source.
        std::ofstream(c.retime.empty() ? source : made, std::ios::binary) << bytes;
        if (!c.retime.empty()) {
            std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", made, "-c", "copy"};
            argv.insert(argv.end(), c.retime.begin(), c.retime.end());
            argv.push_back(source);
            ASSERT_EQ(0, testsupport::RunProgram(argv));
        }
        Row row(programDir, source, (out / c.name).string());
        row.job.startTime = c.start;
        row.job.endTime = c.end;
        ASSERT_EQ(1, encoder.Setup(&row.setup));
        ASSERT_EQ(1, encoder.Prepare(&row.job));
        ASSERT_EQ(1, encoder.Run(row.job.outputPath.c_str(), 6));
        EXPECT_NEAR(c.seconds, ProbedSeconds(row.job.outputPath, "format=duration"), 0.5);
        const auto [picture, sound] = PictureAndSoundEnds(row.job.outputPath);
        // Picture and sound are compared only where they start together and the result actually
        // has sound, as "trim-after.ts" has none.
        if (c.together && testsupport::Probe(row.job.outputPath).find("codec_type=audio") != std::string::npos)
            EXPECT_NEAR(picture, sound, 0.5) << "picture ends at " << picture << " s, sound at " << sound << " s";
        if (c.first >= 0) {
            const std::vector<int> numbers = PictureNumbers(row.job.outputPath);
            ASSERT_FALSE(numbers.empty());
            EXPECT_EQ(c.first, numbers.front());
            EXPECT_EQ(c.last, numbers.back());
            // The numbers shown must include as many distinct values as the range from first to
            // last holds, so no picture number is lost.
            EXPECT_EQ(c.last - c.first + 1, int(std::set<int>(numbers.begin(), numbers.end()).size()))
                << "pictures shown";
        }
    }
}

// A recording that its file states as turned (a phone held upright) comes
// out upright, as FFmpeg turns it for every other format: turned back the
// way it was recorded, the picture shows its number; any other way, none.
// The turn is stated by the container, or only inside the H.264 pictures.
TEST(RealMediaEncoder, ATurnedRecordingComesOutUpright)
{
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-turned");
    // A 2 s numbered MP4 clip, which is then given each turn in each of two ways.
    const std::string clip =
        testsupport::MakeNumberedFormatClip({"Mp4", "mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 44100, true, false}, 2.0);
    ASSERT_FALSE(clip.empty());
    CRealMediaEncoder encoder;
    // The turn is stated either as MP4 rotate metadata on the picture stream, or inside the H.264
    // pictures by the h264_metadata filter when copying into a transport stream.
    for (const std::string stated : {"mp4", "ts"})
    for (int turn : {90, 180, 270}) {
        SCOPED_TRACE(stated + " " + std::to_string(turn));
        const std::string name = "turned" + std::to_string(turn) + "-" + stated;
        const std::string turned = (out / (name + "." + stated)).string();
        const std::string rotate = "rotate=" + std::to_string(turn);
        ASSERT_EQ(0, testsupport::RunProgram(
                         stated == "mp4" ? std::vector<std::string>{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip,
                                                                    "-c", "copy", "-metadata:s:v:0", rotate, turned}
                                         : std::vector<std::string>{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip,
                                                                    "-c", "copy", "-bsf:v",
                                                                    "h264_metadata=display_orientation=insert:" + rotate,
                                                                    turned}));
        Row row(programDir, turned, (out / name).string());
        ASSERT_EQ(1, encoder.Setup(&row.setup));
        ASSERT_EQ(1, encoder.Prepare(&row.job));
        ASSERT_EQ(1, encoder.Run(row.job.outputPath.c_str(), 6));
        const std::string png = (out / (name + ".png")).string();
        // One picture is taken at 1 s from the converted file, which at 25 pictures a second
        // should show number 25.
        ASSERT_EQ(0, testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", row.job.outputPath,
                                              "-ss", "1", "-frames:v", "1", png}));
        const QImage shown(QString::fromStdString(png));
        // 176x144 upright at the width of 240.
        EXPECT_EQ(turn == 180 ? QSize(240, 196) : QSize(240, 292), shown.size());
        // Turning the shown image back by `turn` must make its number readable again; a picture
        // left turned would show none.
        EXPECT_NEAR(25, testsupport::FrameNumber(shown.transformed(QTransform().rotate(turn))), 1);
    }
}

TEST(RealMediaEncoder, ShippedProfileConvertsThroughTheMediaControl)
{
    // As the batch run does it: the row's profile, the job filled from it, the
    // switch to the RealMedia encoder, then Convert.
    const std::string programDir = MakeProgramFolder();
    const fs::path out = testsupport::MakeTempDir("realmedia-out");
    Profile profile;
    CProfileManager manager;
    // The profile name is mapped to the shipped profile file in the source tree before it is
    // loaded.
    manager.m_profileFiles["RM - RealMedia"] = testsupport::SourceDir() + "profiles/realmedia.pf";
    ASSERT_EQ(1, manager.LoadProfile("RM - RealMedia", &profile));
    ASSERT_EQ("rm", profile.format);

    ConversionJob job;
    job.sourcePath = testsupport::MakeClip({1.0, true, true, 176, 144});
    // The job is filled in the batch run's order: clear the target, set defaults, apply the
    // profile's format code, choose the output base, then apply the profile. ApplyProfileToJob
    // runs last, so the profile's settings are what the job keeps.
    ClearJobTarget(&job);
    SetJobDefaults(&job);
    ApplyFormatCode(&job, profile.mediaType);
    job.outputPath = MakeOutputBase(job.sourcePath, out.string());
    job.profile = &profile;
    ASSERT_TRUE(ApplyProfileToJob(&profile, &job));

    std::vector<int> progress;
    EncoderSetup setup;
    setup.progressCallback = Collect;
    setup.callbackUser = &progress;
    setup.encoderType = ENCODER_FFMPEG;
    setup.programDir = programDir;
    CCorvaneMediaCntl cntl;
    // Init starts on the FFmpeg encoder and SwitchEncoder then moves the same control to
    // RealMedia, as a row with this profile is handled.
    ASSERT_EQ(1, cntl.Init(&setup));
    setup.encoderType = ENCODER_REALMEDIA;
    ASSERT_EQ(1, cntl.SwitchEncoder(&setup));
    ASSERT_EQ(1, cntl.Convert(&job));

    // Convert leaves the final name in job.outputPath: the base made from the source's name plus
    // "_new.rm".
    EXPECT_EQ((out / "clip-1-11-176x144-25_new.rm").string(), job.outputPath);
    const std::string probe = testsupport::Probe(job.outputPath);
    EXPECT_THAT(probe, ::testing::HasSubstr("format_name=rm"));
    EXPECT_THAT(probe, ::testing::HasSubstr("codec_name=rv20"));
    EXPECT_THAT(probe, ::testing::HasSubstr("codec_name=ac3"));
    // The size comes from the shipped profile, 320x240, not from the 176x144 source.
    EXPECT_THAT(probe, ::testing::HasSubstr("width=320\nheight=240\n"));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(100, progress.back());
}

TEST(RealMediaEncoder, MediaControlFactoryMakesIt)
{
    // The factory returns the base CMediaEncoder type. The dynamic_cast proves the object is a
    // CRealMediaEncoder, and Teardown must return 1 even though Setup was never called.
    std::unique_ptr<CMediaEncoder> encoder(CreateRealMediaEncoder());
    ASSERT_NE(nullptr, dynamic_cast<CRealMediaEncoder*>(encoder.get()));
    EXPECT_EQ(1, encoder->Teardown());
}

}  // namespace
