// The program's start contract and its "-info" probe, run as the converter runs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "ConverterMode.h"
#include "MavrelRun.h"
#include "TestSupport.h"

using testsupport::BinDir;

namespace {

// BinDir() is joined to "mavrel" with no separator, so it has to end in one for the result to name
// the program.
std::string Mavrel() { return BinDir() + "mavrel"; }

// Every number starts at -1, so a field the scan did not reach stays distinct from a real 0
// answer, and fields records how many were filled.
struct InfoAnswer {
    int seconds = -1, width = -1, height = -1, video = -1, audio = -1;
    int fields = 0;
};

InfoAnswer Scan(const std::string& out)
{
    InfoAnswer a;
    // sscanf counts conversions up to the first mismatch: "Duration:2 Width:160 Oops" gives 2 and
    // leaves height, video and audio at -1, while empty output gives EOF (-1), not 0.
    a.fields = sscanf(out.c_str(), "Duration:%d Width:%d Height:%d Video:%d Audio:%d", &a.seconds, &a.width,
                      &a.height, &a.video, &a.audio);
    return a;
}

// Each argv lacks the exact mode argument: none at all, plain converter options, "-info" first,
// and the argument with an "x" appended, which shows that a mere prefix is refused.
TEST(MavrelStart, WithoutTheModeArgumentItSaysSoAndExitsTwo)
{
    std::string clip = testsupport::MakeClip({.seconds = 1, .width = 160, .height = 120});
    for (const std::vector<std::string>& argv : {
             std::vector<std::string>{Mavrel()},
             {Mavrel(), "-i", clip, "out.avi"},
             {Mavrel(), "-info", clip},
             {Mavrel(), std::string(ConverterModeArgument) + "x", "-info", clip},
         }) {
        std::string out;
        EXPECT_EQ(testsupport::RunProgram(argv, &out), 2) << argv.size();
        EXPECT_NE(out.find("mode argument"), std::string::npos) << out;
    }
}

// These checks pin the argument's form: exactly 16 characters, no space, tab or double quote that
// could split or quote it apart on a command line, and no "-i" anywhere inside it.
TEST(MavrelStart, TheModeArgumentKeepsItsContract)
{
    std::string mode = ConverterModeArgument;
    EXPECT_EQ(mode.size(), 16u);
    EXPECT_EQ(mode.find_first_of(" \t\""), std::string::npos);
    EXPECT_EQ(mode.find("-i"), std::string::npos);
}

// Besides the clip to make, each case holds the exit code and the five numbers the probe should
// print.
struct InfoCase {
    const char* name;
    testsupport::ClipSpec clip;
    int exitCode, seconds, width, height, video, audio;
};

TEST(MavrelInfo, AnswersForMediaFiles)
{
    // In the last case the 1.6-second clip must be reported as 2, and audio-only sources report 0
    // for width, height and video.
    const InfoCase cases[] = {
        {"video and audio", {.seconds = 2, .width = 160, .height = 120}, 0, 2, 160, 120, 1, 1},
        {"video only", {.seconds = 1, .audio = false, .width = 176, .height = 144, .extension = "avi"}, 0, 1, 176, 144, 1, 0},
        {"audio only", {.seconds = 2, .video = false, .extension = "mp3"}, 0, 2, 0, 0, 0, 1},
        // 1.6 seconds: rounded, not cut down
        {"part seconds", {.seconds = 1.6, .audio = false, .width = 160, .height = 120, .extension = "avi"}, 0, 2, 160, 120, 1, 0},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string clip = testsupport::MakeClip(c.clip);
        ASSERT_FALSE(clip.empty());
        std::string out;
        EXPECT_EQ(testsupport::RunProgram({Mavrel(), ConverterModeArgument, "-info", clip}, &out), c.exitCode);
        // The converter scans each read from its first byte, and reads 100 bytes at a time.
        InfoAnswer a = Scan(out.substr(0, 100));
        // ASSERT returns from the whole test, so one malformed answer also skips the cases after
        // it.
        ASSERT_EQ(a.fields, 5) << out;
        EXPECT_EQ(a.seconds, c.seconds);
        EXPECT_EQ(a.width, c.width);
        EXPECT_EQ(a.height, c.height);
        EXPECT_EQ(a.video, c.video);
        EXPECT_EQ(a.audio, c.audio);
    }
}

// The file from MakeCoverMp3 carries a picture alongside its sound, yet the probe must count it as
// audio only, with width 0.
TEST(MavrelInfo, CoverPicturesAreNotVideo)
{
    auto dir = testsupport::MakeTempDir("mavrel-cover");
    std::string tagged = mavreltest::MakeCoverMp3(dir.string());
    ASSERT_FALSE(tagged.empty());
    std::string out;
    EXPECT_EQ(testsupport::RunProgram({Mavrel(), ConverterModeArgument, "-info", tagged}, &out), 0);
    InfoAnswer a = Scan(out);
    EXPECT_EQ(a.fields, 5);
    EXPECT_EQ(a.video, 0) << out;
    EXPECT_EQ(a.width, 0);
    EXPECT_EQ(a.audio, 1);
}

// Five inputs hold no media: a zero-length file, text under a media extension, a directory, the
// endless zeros of /dev/zero and a missing path; rfind at 0 checks that the all-zero answer starts
// the output.
TEST(MavrelInfo, FilesWithoutMediaAnswerZerosAndExitOne)
{
    auto dir = testsupport::MakeTempDir("mavrel-info");
    std::string empty = (dir / "empty.avi").string();
    std::ofstream(empty).close();
    std::string text = (dir / "notes.mp4").string();
    std::ofstream(text) << "these are not frames\n";
    for (const std::string& path : {empty, text, dir.string(), std::string("/dev/zero"), (dir / "missing.avi").string()}) {
        SCOPED_TRACE(path);
        std::string out;
        EXPECT_EQ(testsupport::RunProgram({Mavrel(), ConverterModeArgument, "-info", path}, &out), 1);
        EXPECT_EQ(out.rfind("Duration:0 Width:0 Height:0 Video:0 Audio:0\n", 0), 0u) << out;
    }
}

TEST(MavrelInfo, NamesThatLookLikeProtocolsAreFiles)
{
    // "pipe:0" would read mavrel's own input; it must be the file of that name.
    auto dir = testsupport::MakeTempDir("mavrel-proto");
    std::string clip = testsupport::MakeClip({.seconds = 1, .width = 160, .height = 120});
    // The clip is copied to a file literally named "pipe:0", and the run's working directory is
    // dir, so the relative name resolves to it; width 160 proves the file was read rather than
    // standard input.
    std::filesystem::copy_file(clip, dir / "pipe:0");
    std::string out;
    EXPECT_EQ(testsupport::RunProgram({Mavrel(), ConverterModeArgument, "-info", "pipe:0"}, &out, dir.string()), 0);
    EXPECT_EQ(Scan(out).width, 160) << out;
}

}  // namespace
