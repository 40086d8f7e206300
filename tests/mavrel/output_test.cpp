// What a run writes: only a new file of its own, moved over the output name
// when it holds something, through the real mavrel and FFmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AccessRights.h"
#include "MavrelRun.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using mavreltest::MavrelArgv;

using mavreltest::ReadFile;
using mavreltest::WriteFile;

int Ffmpeg(std::vector<std::string> args)
{
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    return testsupport::RunProgram(args);
}

std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& n : names)
        text += "[" + n + "]";
    return text;
}

std::string Streams(const std::string& path)
{
    std::string out;
    testsupport::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path},
                            &out);
    return out;
}

// The output name is a link, or an earlier file a run must not touch on failure.
enum class Earlier { SymbolicLink, HardLink, ReadOnlyFile, File };

struct OutputCase {
    const char* name;
    Earlier earlier;
    bool converts;  // false: ffmpeg itself fails (-ar 3)
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class MavrelOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(MavrelOutput, OnlyItsOwnNewFileIsWritten)
{
    const OutputCase& c = GetParam();
    const std::string clip = testsupport::MakeClip({.seconds = 1, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir(std::string("mavrel-output-") + c.name);
    fs::create_directory(dir / "out");
    const fs::path other = dir / "another file.avi";
    const fs::path output = dir / "out" / "clip_mpeg4_mp3.avi";
    const std::string kept = "another program's file";
    WriteFile(other, kept);
    switch (c.earlier) {
    case Earlier::SymbolicLink: fs::create_symlink(other, output); break;
    case Earlier::HardLink: fs::create_hard_link(other, output); break;
    case Earlier::ReadOnlyFile:
        WriteFile(output, kept);
        fs::permissions(output, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        break;
    case Earlier::File: WriteFile(output, kept); break;
    }
    const std::string rate = c.converts ? "44100.00" : "3";
    std::string log;
    const int status = testsupport::RunProgram(
        MavrelArgv(" -vsync 24 -async 24 -i \"" + clip + "\" -b 1200k -s 160x120 -r 25.00 -ab 64.00k -ac 2 -ar " + rate +
                   " -vol 256 -vcodec mpeg4 -vtag divx -acodec libmp3lame -y \"" + output.string() + "\""),
        &log, dir.string());
    EXPECT_EQ(ReadFile(other), kept) << log;
    // Nothing but the output name in its folder: no new file is left behind.
    EXPECT_EQ(Joined(Names(dir / "out")), "[clip_mpeg4_mp3.avi]") << log;
    if (c.converts) {
        EXPECT_EQ(status, 0) << log;
        EXPECT_FALSE(fs::is_symlink(output)) << log;
        EXPECT_EQ(Streams(output.string()), "video\naudio\n") << log;
    } else {
        EXPECT_NE(status, 0) << log;
        EXPECT_EQ(ReadFile(output), kept) << log;
    }
}

const OutputCase kOutputCases[] = {
    {"SymbolicLinkToAnotherFile", Earlier::SymbolicLink, true},
    {"HardLinkToAnotherFile", Earlier::HardLink, true},
    {"SymbolicLinkAndAFailure", Earlier::SymbolicLink, false},
    // The superuser's ffmpeg could write into it before it failed.
    {"ReadOnlyEarlierOutputAndAFailure", Earlier::ReadOnlyFile, false},
    {"EarlierOutputAndAFailure", Earlier::File, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, MavrelOutput, testing::ValuesIn(kOutputCases),
                         [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// A converted file takes the place of the earlier output with its
// permission bits (and owner, where the runner may give it); a first output
// is made as any new file.
TEST(MavrelOutputModes, TheEarlierOutputsPermissionsStay)
{
    const std::string clip = testsupport::MakeClip({.seconds = 1, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-output-modes");
    const mode_t mask = umask(0);
    umask(mask);
    // -1: no earlier output.
    for (const int mode : {0600, 0640, 0664, 0604, -1}) {
        SCOPED_TRACE(mode);
        const fs::path output = dir / "clip_mpeg4_mp3.avi";
        fs::remove(output);
        uid_t owner = geteuid();
        if (mode >= 0) {
            WriteFile(output, "an earlier run's file");
            chmod(output.c_str(), static_cast<mode_t>(mode));
            // The superuser may give the file to another account: it stays that account's.
            if (geteuid() == 0 && chown(output.c_str(), 65534, 65534) == 0)
                owner = 65534;
        }
        std::string log;
        ASSERT_EQ(testsupport::RunProgram(MavrelArgv(" -vsync 24 -async 24 -i \"" + clip +
                                                     "\" -vcodec mpeg4 -acodec libmp3lame -y \"" + output.string() + "\""),
                                          &log, dir.string()),
                  0)
            << log;
        EXPECT_EQ(Streams(output.string()), "video\naudio\n") << log;
        struct stat st {};
        ASSERT_EQ(stat(output.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode >= 0 ? static_cast<mode_t>(mode) : (0666 & ~mask));
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(Joined(Names(dir)), "[clip_mpeg4_mp3.avi]") << log;
    }
}

// The earlier output's ACL and user attributes stay with the name, and
// nobody gains a right: with an ACL the group bits are its mask, which the
// group itself must not get.
TEST(MavrelOutputModes, TheEarlierOutputsAclAndAttributesStay)
{
    const std::string clip = testsupport::MakeClip({.seconds = 1, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-output-acl");
    const fs::path output = dir / "clip_mpeg4_mp3.avi";
    WriteFile(output, "an earlier run's file");
    chmod(output.c_str(), 0640);
    if (const std::string why = testsupport::GiveAclAndUserAttribute(output); !why.empty())
        GTEST_SKIP() << why;
    const std::string before = testsupport::RightsOf(output);
    std::string log;
    ASSERT_EQ(testsupport::RunProgram(MavrelArgv(" -i \"" + clip + "\" -vcodec mpeg4 -acodec libmp3lame -y \"" +
                                                 output.string() + "\""),
                                      &log, dir.string()),
              0)
        << log;
    EXPECT_EQ(Streams(output.string()), "video\naudio\n") << log;
    EXPECT_EQ(testsupport::RightsOf(output), before);
}

// The new file has no name, so mavrel names the muxer: one the command names
// still wins (PSP's, not plain MP4's), and ffmpeg's messages name the output.
TEST(MavrelOutputUnnamed, TheCommandsMuxerWinsAndMessagesNameTheOutput)
{
    const std::string clip = testsupport::MakeClip({.seconds = 1, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-output-unnamed");
    const std::string psp = (dir / "clip_h264_aac.mp4").string();
    std::string log;
    ASSERT_EQ(testsupport::RunProgram(MavrelArgv(" -i \"" + clip + "\" -vcodec libx264 -acodec libfaac -f psp -y \"" +
                                                 psp + "\""),
                                      &log, dir.string()),
              0)
        << log;
    std::string brand;
    testsupport::RunProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags=major_brand", "-of", "csv=p=0", psp},
                            &brand);
    EXPECT_EQ(brand, "MSNV\n") << log;
    // A picture's muxer writes one file per frame and names it when there are more.
    const std::string picture = (dir / "shot.jpg").string();
    EXPECT_NE(testsupport::RunProgram(MavrelArgv(" -i \"" + clip + "\" -vcodec mjpeg -an -y \"" + picture + "\""), &log,
                                      dir.string()),
              0);
    EXPECT_NE(log.find("'file:" + picture + "'"), std::string::npos) << log;
    EXPECT_EQ(log.find("/proc/self/fd/"), std::string::npos) << log;
    EXPECT_EQ(Joined(Names(dir)), "[clip_h264_aac.mp4]") << log;
}

// A hidden file of this output that no run holds was left by a killed run
// and goes; one a running conversion holds, and every other file, stays.
TEST(MavrelOutputLeftovers, OnlyAbandonedFilesOfTheOutputAreRemoved)
{
    const std::string clip = testsupport::MakeClip({.seconds = 1, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-output-leftovers");
    const char* const abandoned = ".clip_mpeg4_mp3.0badcafe.avi";
    const char* const held = ".clip_mpeg4_mp3.12345678.avi";
    const char* const kept[] = {".clip_mpeg4_mp3.notahex1.avi", ".other.0badcafe.avi", ".clip_mpeg4_mp3.0badcafe.mp4"};
    for (const char* name : {abandoned, held})
        WriteFile(dir / name, "a part of a conversion");
    for (const char* name : kept)
        WriteFile(dir / name, "a file of the user's");
    const int lock = open((dir / held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    std::string log;
    EXPECT_EQ(testsupport::RunProgram(MavrelArgv(" -vsync 24 -async 24 -i \"" + clip +
                                                 "\" -vcodec mpeg4 -acodec libmp3lame -y \"" +
                                                 (dir / "clip_mpeg4_mp3.avi").string() + "\""),
                                      &log, dir.string()),
              0)
        << log;
    close(lock);
    EXPECT_EQ(Joined(Names(dir)), "[.clip_mpeg4_mp3.0badcafe.mp4][.clip_mpeg4_mp3.12345678.avi][.clip_mpeg4_mp3.notahex1.avi]"
                                  "[.other.0badcafe.avi][clip_mpeg4_mp3.avi]")
        << log;
}

struct EmptyCase {
    const char* name;
    bool fiveSamples;     // the source: five samples of sound, else a clip with picture and sound
    const char* options;  // between the input and the output
    const char* file;
};

void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }

class NothingConverted : public testing::TestWithParam<EmptyCase> {};

TEST_P(NothingConverted, FailsAndLeavesNoFile)
{
    const EmptyCase& c = GetParam();
    auto dir = testsupport::MakeTempDir(std::string("mavrel-nothing-") + c.name);
    std::string source;
    if (c.fiveSamples) {
        source = (dir / "five.wav").string();
        ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "sine=r=8000", "-af", "atrim=end_sample=5", source}), 0);
    } else {
        source = testsupport::MakeClip({.seconds = 2, .width = 160, .height = 120});
    }
    fs::create_directory(dir / "out");
    const std::string output = (dir / "out" / c.file).string();
    std::string log;
    EXPECT_NE(testsupport::RunProgram(MavrelArgv(" -vsync 24 -async 24 -i \"" + source + "\"" + c.options + " -y \"" +
                                                 output + "\""),
                                      &log, dir.string()),
              0)
        << log;
    EXPECT_NE(log.find("mavrel: cannot convert: nothing was converted"), std::string::npos) << log;
    EXPECT_EQ(Joined(Names(dir / "out")), "") << log;
}

const EmptyCase kEmptyCases[] = {
    {"EndAtStartToMkv", false, " -ss 1 -t 0 -vcodec libx264 -acodec libfaac -f matroska", "clip_h264_aac.mkv"},
    {"EndAtStartToAvi", false, " -b 1200k -s 160x120 -r 25.00 -vol 256 -ss 00:00:01 -t 0 -vcodec mpeg4 -vtag divx "
                               "-acodec libmp3lame", "clip_mpeg4_mp3.avi"},
    {"FiveSamplesToAac", true, " -ab 128.00k -ac 2 -ar 44100.00 -vol 256 -vn -acodec libfaac", "five.aac"},
    {"FiveSamplesToMp3", true, " -ab 128.00k -ac 2 -ar 44100.00 -vol 256 -vn -acodec libmp3lame", "five.mp3"},
    {"FiveSamplesToMkv", true, " -ab 128.00k -ac 2 -ar 44100.00 -vol 256 -acodec libvorbis", "five.mkv"},
    {"FiveSamplesToAvi", true, " -ab 128.00k -ac 2 -ar 44100.00 -vol 256 -acodec libmp3lame", "five.avi"},
};

INSTANTIATE_TEST_SUITE_P(Cases, NothingConverted, testing::ValuesIn(kEmptyCases),
                         [](const testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.name); });

// Five samples of CD sound: a container that plays them gets them, one
// whose file nothing could read back is a failure that says why.
TEST(FiveSamples, WrittenOnlyWhereTheFilePlays)
{
    auto dir = testsupport::MakeTempDir("mavrel-five-samples");
    const std::string source = (dir / "five.wav").string();
    ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "sine=r=44100", "-ac", "2", "-af", "atrim=end_sample=5", source}), 0);
    fs::create_directory(dir / "out");
    const struct {
        const char* file;
        const char* options;
        bool plays;
    } cases[] = {
        {"five.aac", " -vn -acodec libfaac", false},
        {"five.mp3", " -vn -acodec libmp3lame", true},
        {"five.avi", " -acodec libmp3lame", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string output = (dir / "out" / c.file).string();
        std::string log;
        const int status = testsupport::RunProgram(
            MavrelArgv(" -i \"" + source + "\" -ab 128.00k -ac 2 -ar 44100.00 -vol 256 -ss 00:00:00 -t 1" + c.options +
                       " -y \"" + output + "\""),
            &log, dir.string());
        if (c.plays) {
            EXPECT_EQ(status, 0) << log;
            EXPECT_EQ(Streams(output), "audio\n") << log;
            fs::remove(output);
        } else {
            EXPECT_NE(status, 0) << log;
            EXPECT_NE(log.find("mavrel: cannot convert: what was converted is too short to make a file that can be "
                               "played"),
                      std::string::npos)
                << log;
        }
        EXPECT_EQ(Joined(Names(dir / "out")), "") << log;
    }
}

// A two-line comment, as camera and phone files carry: ffmpeg is started once.
TEST(SourceTags, AMultiLineTagIsPartOfTheListing)
{
    auto dir = testsupport::MakeTempDir("mavrel-multiline-tag");
    const std::string source = (dir / "camera.mp4").string();
    ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                      "sine=duration=1", "-c:v", "mpeg4", "-c:a", "aac", "-metadata", "comment=taken at noon\nby a phone",
                      "-metadata:s:v", "title=first line\nsecond line", source}),
              0);
    // ffmpeg from PATH, through a stand-in that counts its starts.
    std::string real;
    ASSERT_EQ(testsupport::RunProgram({"sh", "-c", "command -v ffmpeg"}, &real), 0);
    real.erase(real.find_last_not_of("\n") + 1);
    fs::create_directory(dir / "bin");
    const fs::path starts = dir / "starts";
    WriteFile(dir / "bin" / "ffmpeg", "#!/bin/sh\necho started >> '" + starts.string() + "'\nexec '" + real + "' \"$@\"\n");
    fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((dir / "bin").string() + ":" + savedPath).c_str(), 1);
    const std::string output = (dir / "clip_mpeg4_mp3.avi").string();
    std::string log;
    const int status = testsupport::RunProgram(
        MavrelArgv(" -vsync 24 -async 24 -i \"" + source + "\" -b 1200k -s 160x120 -r 25.00 -scodec copy  -title \"\" "
                   " -ab 64.00k -ac 2 -ar 44100.00 -vol 256 -vcodec mpeg4 -vtag divx -acodec libmp3lame -y \"" + output +
                   "\""),
        &log, dir.string());
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(ReadFile(starts), "started\n") << log;
    EXPECT_EQ(Streams(output), "video\naudio\n") << log;
}

}  // namespace
