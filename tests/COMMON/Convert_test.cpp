// ctest-labels: threads
// Conversions end to end: the media control, the external encoder, the runner
// and the real encoder program over the real FFmpeg.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CCorvaneMediaCntl.h"
#include "CProfileManager.h"
#include "IniReader.h"
#include "Profile.h"
#include "Settings.h"
#include "TestSupport.h"
#include "Trace.h"

#include "ConvertFixture.h"

namespace {

using namespace converttest;
namespace fs = std::filesystem;


// What the devices and players take: the H.264 profile each shipped H.264
// profile writes, from a source whose pixels are RGB.
TEST_F(ConvertTest, ShippedH264ProfilesWriteWhatDevicesPlay)
{
    // A 1-second 160x120 AVI with RGB (rgb24) pixels and PCM audio. Every profile must therefore
    // convert the pixels to the yuv420p that the checks below expect.
    testsupport::ClipSpec spec;
    spec.seconds = 1.0;
    spec.width = 160;
    spec.height = 120;
    spec.extension = "avi";
    spec.tag = "cinepak";
    spec.outputArgs = {"-c:v", "cinepak", "-pix_fmt", "rgb24", "-c:a", "pcm_s16le"};
    const std::string source = testsupport::MakeClip(spec);
    ASSERT_FALSE(source.empty());
    // Each shipped profile file, paired with the H.264 profile name that ffprobe must report for
    // its output.
    const struct {
        const char* profileFile;
        const char* h264Profile;
    } cases[] = {
        {"ipod_h264", "Constrained Baseline"},
        {"iphone_h264", "Constrained Baseline"},
        {"psp_h264", "Main"},  // its command asks for CABAC
        {"mobile_mp4", "Constrained Baseline"},
        {"avi_h264", "Constrained Baseline"},
        {"mkv_h264", "Constrained Baseline"},
        {"mp4_h264_hd", "Constrained Baseline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profileFile);
        ConversionJob job;
        job.sourcePath = source;
        // GetMediaInfo fills in the source facts first. ConvertRow then clears the target side and
        // refills it from the profile.
        ASSERT_EQ(cntl.GetMediaInfo(job.sourcePath.c_str(), &job), 1);
        // Each profile writes into a folder of its own, so outputs with the same name cannot
        // collide.
        ASSERT_EQ(ConvertRow(c.profileFile, &job, (dir / c.profileFile).string()), 1);
        std::string facts;
        // ffprobe prints one key=value line per field for the first video stream. The checks
        // include the trailing newline, so "profile=Main" cannot match a longer value.
        testsupport::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "stream=codec_name,profile,pix_fmt,has_b_frames", "-of", "default=noprint_wrappers=1",
                                 job.outputPath},
                                &facts);
        EXPECT_NE(facts.find("codec_name=h264\n"), std::string::npos) << facts;
        EXPECT_NE(facts.find(std::string("profile=") + c.h264Profile + "\n"), std::string::npos) << facts;
        EXPECT_NE(facts.find("pix_fmt=yuv420p\n"), std::string::npos) << facts;
        EXPECT_NE(facts.find("has_b_frames=0\n"), std::string::npos) << facts;
    }
}

// A 12-second 640x480 clip gives the encoder time to send several progress lines. Every value must
// lie in 1..99, because the line parser reports 0 and 100 percent as 1.
TEST_F(ConvertTest, ProgressArrivesWithinOneToNinetyNine)
{
    testsupport::ClipSpec spec;
    spec.seconds = 12.0;
    spec.width = 640;
    spec.height = 480;
    ConversionJob job;
    job.sourcePath = testsupport::MakeClip(spec);
    ASSERT_EQ(cntl.GetMediaInfo(job.sourcePath.c_str(), &job), 1);
    ASSERT_EQ(ConvertRow("avi_xvid", &job, (dir / "out").string()), 1);
    // The lock is held while reading, because the callback appends under the same mutex.
    std::lock_guard guard(progress.mutex);
    EXPECT_FALSE(progress.values.empty());
    for (int v : progress.values) {
        EXPECT_GE(v, 1);
        EXPECT_LE(v, 99);
    }
}

TEST_F(ConvertTest, StopInTheMiddleLeavesAUsableShorterFile)
{
    testsupport::ClipSpec spec;
    spec.seconds = 60.0;
    spec.width = 640;
    spec.height = 480;
    ConversionJob job;
    job.sourcePath = testsupport::MakeClip(spec);
    ASSERT_EQ(cntl.GetMediaInfo(job.sourcePath.c_str(), &job), 1);

    std::atomic<bool> stopped{false};
    std::thread ui;
    // The first progress value starts a thread that calls Stop, the way a UI thread would; Stop is
    // not called inside the callback itself. exchange makes sure only one thread is started even
    // if more values arrive.
    progress.onValue = [&](int) {
        if (!stopped.exchange(true))
            ui = std::thread([&] { cntl.Stop(); });  // the UI thread answers "Stop convert"
    };
    const int result = ConvertRow("mkv_h264", &job, (dir / "out").string());
    // ui is assigned only inside the callback, so it is joinable only if progress arrived.
    if (ui.joinable())
        ui.join();
    ASSERT_TRUE(stopped) << "no progress arrived before the end";
    // A stopped conversion still counts as success and leaves a readable file.
    EXPECT_EQ(result, 1);
    ASSERT_TRUE(fs::exists(job.outputPath));
    EXPECT_GT(fs::file_size(job.outputPath), 0u);
    const std::string probe = testsupport::Probe(job.outputPath);
    EXPECT_NE(probe.find("codec_type=video"), std::string::npos) << probe;
    const auto at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    // The offset 9 skips "duration=". A length under 59 of the source's 60 seconds shows the file
    // was cut short.
    EXPECT_LT(std::stod(probe.substr(at + 9)), 59.0) << probe;
}

TEST_F(ConvertTest, StopBeforeTheConversionKeepsItFromStartingUntilCleared)
{
    testsupport::ClipSpec spec;
    ConversionJob job;
    job.sourcePath = testsupport::MakeClip(spec);
    ASSERT_EQ(cntl.GetMediaInfo(job.sourcePath.c_str(), &job), 1);
    const std::string out = (dir / "out").string();

    // The stop is set before any conversion starts.
    cntl.Stop();  // answered after the row was let through, before its conversion
    EXPECT_EQ(ConvertRow("avi_xvid", &job, out), 0);
    EXPECT_FALSE(fs::exists(job.outputPath));
    // The stop is still in effect for a second row with another profile.
    EXPECT_EQ(ConvertRow("mkv_h264", &job, out), 0);  // still stopped
    EXPECT_FALSE(fs::exists(job.outputPath));

    // Only ClearStop lets the next row convert again.
    cntl.ClearStop();  // the next row
    EXPECT_EQ(ConvertRow("avi_xvid", &job, out), 1);
    EXPECT_TRUE(fs::exists(job.outputPath));
}

// One row of a converter of its own, in this program started a second time
// by the test below; skipped when run on its own.
TEST_F(ConvertTest, RowOfAnotherConverter)
{
    // This test runs only in the child processes that the next test spawns. It takes its program
    // folder, source and output folder from these variables.
    const char* program = std::getenv("CONVERT_TEST_PROGRAM_DIR");
    const char* source = std::getenv("CONVERT_TEST_SOURCE");
    const char* out = std::getenv("CONVERT_TEST_OUTPUT_DIR");
    if (!program || !source || !out)
        GTEST_SKIP() << "started by TwoConvertersAtOnceEachConvertTheirOwnSource";
    // SetUp already initialised cntl on a temporary program folder of its own. It is released and
    // initialised again on the shared folder, so both children write their scripts into the same
    // place.
    cntl.Release();
    programDir = program;
    SetProgramDirOverride(programDir);
    setup.programDir = programDir;
    ASSERT_EQ(cntl.Init(&setup), 1);
    ConversionJob job;
    job.sourcePath = source;
    ASSERT_EQ(cntl.GetMediaInfo(source, &job), 1);
    // The source must be readable by the detector, so that its conversion goes through a script in
    // the shared program folder, where the two runs could clash.
    ASSERT_EQ(job.directShowReadable, 1);  // so the source goes through the script
    ASSERT_EQ(ConvertRow("mkv_h264", &job, out), 1);
    // The output path goes into a file, because the parent has no other way to see the child's
    // job.
    std::ofstream(fs::path(out) / "output.txt") << job.outputPath;
}

TEST_F(ConvertTest, TwoConvertersAtOnceEachConvertTheirOwnSource)
{
    // A conversion's encoder program waits until the other's has started too,
    // so that both converters have written their scripts before either is read.
    fs::remove(programDir + "mavrel");
    const fs::path started = dir / "started";
    fs::create_directories(started);
    // The wrapper passes "-info" calls straight to the real program. Any other call creates a file
    // named by its process id, then polls every 0.05 s until two such files exist or 2400 polls
    // (about 120 s) have passed, and only then runs the real program.
    std::ofstream(programDir + "mavrel")
        << "#!/bin/sh\ncase \" $* \" in *\" -info \"*) exec \"" << mavrel << "\" \"$@\";; esac\n"
        << "touch '" << started.string() << "/'$$\nn=0\n"
        << "while [ $(ls '" << started.string() << "' | wc -l) -lt 2 ] && [ $n -lt 2400 ]; do sleep 0.05; n=$((n+1)); done\n"
        << "exec \"" << mavrel << "\" \"$@\"\n";
    // owner_all gives read, write and execute to the owner, which is enough for the spawning user
    // to run the script.
    fs::permissions(programDir + "mavrel", fs::perms::owner_all);

    // Sources of different lengths, 2 s and 5 s, let each output's duration show which source it
    // was made from.
    const double seconds[2] = {2.0, 5.0};
    pid_t children[2] = {0, 0};
    std::string outputs[2];
    for (int i = 0; i < 2; ++i) {
        testsupport::ClipSpec spec;
        spec.seconds = seconds[i];
        spec.width = 160;
        spec.height = 120;
        spec.extension = "mkv";
        outputs[i] = (dir / ("out" + std::to_string(i))).string();
        fs::create_directories(outputs[i]);
        std::vector<std::string> env = {"CONVERT_TEST_PROGRAM_DIR=" + programDir,
                                        "CONVERT_TEST_SOURCE=" + testsupport::MakeClip(spec),
                                        "CONVERT_TEST_OUTPUT_DIR=" + outputs[i]};
        // The three variables come first and the parent's environment follows, so the child gets
        // both.
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        // The child is this same test program, found through /proc/self/exe and filtered to the
        // child test.
        std::vector<std::string> args = {fs::read_symlink("/proc/self/exe").string(),
                                         "--gtest_filter=ConvertTest.RowOfAnotherConverter"};
        // argv and envp point into the strings of args and env, which stay alive until posix_spawn
        // returns within this loop body.
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&children[i], argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    }
    for (int i = 0; i < 2; ++i) {
        int status = -1;
        ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
        // An exit status of 0 means the child's gtest run passed.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i;
        std::ifstream in(fs::path(outputs[i]) / "output.txt");
        std::string output;
        std::getline(in, output);
        const std::string probe = testsupport::Probe(output);
        const auto at = probe.find("duration=");
        ASSERT_NE(at, std::string::npos) << output << "\n" << probe;
        // Each output must be within 0.6 s of its own source's length. The two sources differ by 3
        // s, so an output made from the other source fails here.
        EXPECT_NEAR(std::stod(probe.substr(at + 9)), seconds[i], 0.6) << "converted from the other source? " << probe;
    }
    // Each script went with its conversion.
    for (const auto& entry : fs::directory_iterator(programDir))
        EXPECT_NE(entry.path().extension(), ".avs") << entry.path();
}

// With the encoder program removed, GetMediaInfo still succeeds for a video clip. Both conversions
// fail and write nothing.
TEST_F(ConvertTest, MissingEncoderProgramFailsCleanly)
{
    fs::remove(programDir + "mavrel");
    testsupport::ClipSpec spec;
    ConversionJob job;
    job.sourcePath = testsupport::MakeClip(spec);
    ASSERT_EQ(cntl.GetMediaInfo(job.sourcePath.c_str(), &job), 1);  // the detector alone
    EXPECT_EQ(ConvertRow("avi_xvid", &job, (dir / "out").string()), 0);
    EXPECT_FALSE(fs::exists(job.outputPath));
    EXPECT_EQ(ConvertRow("mkv_h264", &job, (dir / "out").string()), 0);

    // Audio only needs "-info", which is missing too.
    spec.video = false;
    spec.extension = "mp3";
    ConversionJob audio;
    audio.sourcePath = testsupport::MakeClip(spec);
    // An audio-only source has no picture size, so the "-info" call is needed, and it fails
    // without the program.
    EXPECT_EQ(cntl.GetMediaInfo(audio.sourcePath.c_str(), &audio), 0);
}

// The names contain spaces, quotes, a backslash, a leading "-y" and non-ASCII letters.
TEST_F(ConvertTest, AwkwardNamesReachTheEncoderWhole)
{
    testsupport::ClipSpec spec;
    const fs::path sources = dir / "my sources";
    fs::create_directories(sources);
    // A name starting with "-y" would be read as an option if it were split or left unquoted.
    const fs::path source = sources / "-y it's a \"clip\" för Ünïcode.mp4";
    fs::copy_file(testsupport::MakeClip(spec), source);
    spec.video = false;
    spec.extension = "mp3";
    const fs::path song = sources / "sång \"live\" \\.mp3";
    fs::copy_file(testsupport::MakeClip(spec), song);
    const std::string output = (dir / "out folder").string();

    // The video source is converted twice, into two containers, and the song once.
    for (const auto& [file, profileFile] : {std::pair{source, std::string("avi_xvid")},
                                            std::pair{source, std::string("mkv_h264")},
                                            std::pair{song, std::string("mp3")}}) {
        SCOPED_TRACE(profileFile);
        ConversionJob job;
        job.sourcePath = file.string();
        ASSERT_EQ(cntl.GetMediaInfo(job.sourcePath.c_str(), &job), 1);
        ASSERT_EQ(ConvertRow(profileFile, &job, output), 1);
        ASSERT_TRUE(fs::exists(job.outputPath)) << job.outputPath;
        // Each output must land directly in the output folder, not in a folder made from part of
        // the name.
        EXPECT_EQ(fs::path(job.outputPath).parent_path(), fs::path(output));
        EXPECT_NE(testsupport::Probe(job.outputPath).find("codec_type="), std::string::npos);
    }
    // Nothing else appeared beside the outputs.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(output)) {
        (void)entry;
        ++files;
    }
    // Exactly three files must exist, one per conversion.
    EXPECT_EQ(files, 3);
}

}  // namespace
