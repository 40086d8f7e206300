// Every shipped profile converts what users have at hand, end to end through
// the real encoder program. Apart from Convert_test because these runs take
// the same threads as its own, so the thread checker need not see each profile.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ConvertFixture.h"

namespace {

using namespace converttest;
namespace fs = std::filesystem;

// Collects the stems of the .pf files in the source tree's profiles folder, giving one test
// instance per shipped profile. The error_code form of directory_iterator turns a missing or
// unreadable folder into an empty list instead of throwing while tests register.
std::vector<std::string> ShippedProfiles()
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(testsupport::SourceDir()) / "profiles", error))
        if (entry.path().extension() == ".pf")
            files.push_back(entry.path().stem().string());
    // Directory order is unspecified, so sorting keeps the instance order and generated test names
    // the same on every run.
    std::sort(files.begin(), files.end());
    return files;
}

// A shipped profile by its file name, loaded as the converter loads it.
Profile LoadShippedProfile(const std::string& name)
{
    CProfileManager manager;
    Profile p;
    // LoadProfile looks profiles up by key in m_profileFiles, so the file is first registered
    // under a throwaway key and then loaded through that key.
    manager.m_profileFiles["x"] = (fs::path(testsupport::SourceDir()) / "profiles" / (name + ".pf")).string();
    // EXPECT rather than ASSERT, so a failed load is reported with the profile's name while the
    // caller still gets the Profile back and can go on.
    EXPECT_EQ(manager.LoadProfile("x", &p), 1) << name;
    return p;
}

// Test names may hold only letters, digits and underscores, so every other byte becomes '_'. For
// example, "a b.c" gives "a_b_c", and each byte of a multibyte character is replaced on its own.
std::string ParamName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    // The cast keeps isalnum from being handed a negative char value.
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// The members cntl, dir, ConvertRow and ExpectProgressInRange come from ConvertTest. The parameter
// is a profile's file stem.
class ShippedProfileTest : public ConvertTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ShippedProfileTest, ConvertsAGeneratedClip)
{
    // The profile is loaded here only to read its format. Profiles with format "rm" are skipped in
    // both suites.
    if (LoadShippedProfile(GetParam()).format == "rm")
        GTEST_SKIP() << "RealMedia goes through its own encoder";
    testsupport::ClipSpec spec;
    spec.seconds = 3.0;
    ConversionJob job;
    job.sourcePath = testsupport::MakeClip(spec);
    // GetMediaInfo fills the job from the source and must succeed before ConvertRow, which works
    // from that job.
    ASSERT_EQ(cntl.GetMediaInfo(job.sourcePath.c_str(), &job), 1);

    // ConvertRow sets job.outputPath, which the checks below read. Its output goes under the
    // fixture's dir/out.
    ASSERT_EQ(ConvertRow(GetParam(), &job, (dir / "out").string()), 1);
    ASSERT_TRUE(fs::exists(job.outputPath)) << job.outputPath;
    EXPECT_GT(fs::file_size(job.outputPath), 0u);
    const std::string probe = testsupport::Probe(job.outputPath);
    // Any codec_type line shows that ffprobe found at least one stream. A video stream is required
    // only when the format code is not audio-only.
    EXPECT_NE(probe.find("codec_type="), std::string::npos) << probe;
    if (!IsAudioOnlyFormatCode(job.formatCode)) {
        EXPECT_NE(probe.find("codec_type=video"), std::string::npos) << probe;
    }
    ExpectProgressInRange();
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedProfileTest, ::testing::ValuesIn(ShippedProfiles()),
                         ParamName);

// Sources a user has at hand.
struct UserSource {
    const char* name;
    std::vector<std::string> make;  // ffmpeg's arguments before the output
    // Output file name inside the sources folder. Its extension chooses the container that ffmpeg
    // writes, and "with cover.mp3" makes a source whose name holds a blank.
    const char* file;
};

// Defines three sources: an MP3 with a still PNG marked attached_pic, a silent MPEG-4 AVI, and an
// MP4 carrying video, audio and a mov_text subtitle. The token "SUBS" marks where MakeUserSource
// puts the subtitle file's path.
const UserSource kUserSources[] = {
    {"cover", {"-f", "lavfi", "-i", "sine=duration=2", "-f", "lavfi", "-i", "color=c=red:size=64x64:duration=0.04",
               "-map", "0", "-map", "1", "-c:v", "png", "-disposition:v", "attached_pic"},
     "with cover.mp3"},
    {"silent", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-c:v", "mpeg4"}, "silent.avi"},
    {"subtitled", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                   "sine=duration=2", "-f", "srt", "-i", "SUBS", "-map", "0", "-map", "1", "-map", "2", "-c:v",
                   "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-c:s", "mov_text"},
     "subtitled.mp4"},
};

std::string MakeUserSource(const UserSource& source, const fs::path& dir)
{
    fs::create_directories(dir);
    // The subtitle file is written before every source, so "SUBS" always names an existing file.
    // It holds one cue, from 0 to 1.5 seconds.
    std::ofstream(dir / "subs.srt") << "1\n00:00:00,000 --> 00:00:01,500\nHello\n";
    // -y lets each profile's run write the same source over the last one, and -nostdin keeps
    // ffmpeg from reading the test's input.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    for (const std::string& a : source.make)
        argv.push_back(a == "SUBS" ? (dir / "subs.srt").string() : a);
    argv.push_back((dir / source.file).string());
    // A non-zero exit status yields an empty string, which the caller asserts against.
    return testsupport::RunProgram(argv) == 0 ? argv.back() : std::string();
}

class UserSourceTest : public ConvertTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(UserSourceTest, ConvertsWithTheShippedProfile)
{
    const Profile p = LoadShippedProfile(GetParam());
    if (p.format == "rm")
        GTEST_SKIP() << "RealMedia goes through its own encoder";
    for (const UserSource& source : kUserSources) {
        SCOPED_TRACE(source.name);
        // Silent and subtitled clips trouble only the PSP's muxer.
        if (std::string(source.name) != "cover" && p.format != "psp")
            continue;
        ConversionJob job;
        // All sources share dir/sources and are regenerated on each pass, while each output goes
        // to a folder named after its source.
        job.sourcePath = MakeUserSource(source, dir / "sources");
        ASSERT_FALSE(job.sourcePath.empty());
        ASSERT_EQ(cntl.GetMediaInfo(job.sourcePath.c_str(), &job), 1);
        ASSERT_EQ(ConvertRow(GetParam(), &job, (dir / source.name).string()), 1);
        ASSERT_TRUE(fs::exists(job.outputPath)) << job.outputPath;
        std::string streams;
        // Prints one line per stream as "codec_type,attached_pic". For example, cover art shows as
        // "video,1", moving video as "video,0" and sound as "audio,0".
        testsupport::RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                 "stream=codec_type:stream_disposition=attached_pic", "-of", "csv=p=0",
                                 job.outputPath},
                                &streams);
        const bool audioOnly = IsAudioOnlyFormatCode(job.formatCode) != 0;
        const std::string name = source.name;
        // A cover is never a moving video; the sound is always there.
        if (name == "cover") {
            // With no "video,0" line, any picture stream that was kept is still marked as a cover.
            EXPECT_EQ(streams.find("video,0"), std::string::npos) << streams;
            EXPECT_NE(streams.find("audio,"), std::string::npos) << streams;
        } else if (!audioOnly) {
            // The silent and subtitled sources must keep moving video unless the target format is
            // audio-only.
            EXPECT_NE(streams.find("video,0"), std::string::npos) << streams;
        }
        // The PSP takes one picture and one sound track, nothing else.
        if (p.format == "psp") {
            EXPECT_NE(streams.find("audio,"), std::string::npos) << streams;
            EXPECT_EQ(streams.find("subtitle"), std::string::npos) << streams;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, UserSourceTest, ::testing::ValuesIn(ShippedProfiles()),
                         ParamName);

}  // namespace
