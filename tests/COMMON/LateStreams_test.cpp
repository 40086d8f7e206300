// Sources whose picture or sound begins long after the other: FFmpeg reads a
// few seconds of a file before it takes its streams as known, and a stream
// it has not seen by then would be left out. Through the encoder program and
// through the RealMedia library, each stream arrives at its time; a stream
// that still cannot be read fails the row instead of vanishing.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "ConvertFixture.h"

namespace {

using namespace converttest;
namespace fs = std::filesystem;

// The late stream comes 12 s after the other, beyond the 7 s that FFmpeg
// reads of an MPEG transport stream. The late picture turns from black to
// white 2 s after its start; the late sound is a tone.
constexpr double kLate = 12.0;
const char* const kMarkedPicture = "color=c=white:s=160x120:r=25:d=8,drawbox=c=black:t=fill:enable=lt(t\\,2)";

std::string MakeLateSource(const fs::path& dir, bool lateVideo, double late, const std::string& name)
{
    const std::string path = (dir / name).string();
    const std::string lateBy = std::to_string(late);
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    if (lateVideo)
        argv.insert(argv.end(), {"-itsoffset", lateBy, "-f", "lavfi", "-i", kMarkedPicture, "-f", "lavfi", "-i",
                                 "sine=d=" + std::to_string(late + 8)});
    else
        argv.insert(argv.end(), {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=" + std::to_string(late + 8),
                                 "-itsoffset", lateBy, "-f", "lavfi", "-i", "sine=d=8"});
    argv.insert(argv.end(), {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts", path});
    return testsupport::RunProgram(argv) == 0 ? path : std::string();
}

// The mean brightness of the picture shown at a time, decoded from the start.
int LumaAt(const std::string& file, double seconds)
{
    std::string pixel;
    testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-ss", std::to_string(seconds),
                             "-frames:v", "1", "-vf", "scale=1:1", "-pix_fmt", "gray", "-f", "rawvideo", "pipe:1"},
                            &pixel);
    return pixel.size() == 1 ? static_cast<unsigned char>(pixel[0]) : -1;
}

// The loudest sample between two times, in dB (-91 for silence).
double PeakDb(const std::string& file, double from, double to)
{
    std::string text;
    testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "info", "-i", file, "-vn", "-af",
                             "atrim=" + std::to_string(from) + ":" + std::to_string(to) + ",volumedetect", "-f",
                             "null", "-"},
                            &text);
    const size_t at = text.find("max_volume: ");
    return at == std::string::npos ? 1000.0 : std::atof(text.c_str() + at + 12);
}

std::string StreamKinds(const std::string& file)
{
    std::string kinds;
    testsupport::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", file},
                            &kinds);
    return kinds;
}

class LateStreamTest : public ConvertTest {
protected:
    // One row with a shipped profile, through the encoder the batch run picks for it.
    int Convert(const std::string& profileFile, const std::string& source, ConversionJob* job)
    {
        // Files are added to the list with the external encoder current.
        if (setup.encoderType == ENCODER_REALMEDIA) {
            setup.encoderType = ENCODER_FFMPEG;
            EXPECT_EQ(cntl.RestoreEncoder(), 1);
        }
        job->sourcePath = source;
        EXPECT_EQ(cntl.GetMediaInfo(source.c_str(), job), 1);
        if (profileFile == "realmedia") {
            if (!fs::exists(programDir + "tools")) {
                fs::create_directories(programDir + "tools");
                fs::create_symlink(testsupport::BinDir() + "tools/encsession.so", programDir + "tools/encsession.so");
            }
            setup.encoderType = ENCODER_REALMEDIA;
            EXPECT_EQ(cntl.SwitchEncoder(&setup), 1);
        }
        const fs::path out = dir / (profileFile + "-" + fs::path(source).stem().string());
        return ConvertRow(profileFile, job, out.string());
    }
};

struct LateCase {
    const char* profile;
    bool lateVideo;
};

TEST_F(LateStreamTest, BothStreamsArriveAtTheirTimes)
{
    const LateCase cases[] = {{"mkv_h264", true}, {"mkv_h264", false}, {"realmedia", true}, {"realmedia", false}};
    const std::string sources[2] = {MakeLateSource(dir, false, kLate, "late_audio.ts"),
                                    MakeLateSource(dir, true, kLate, "late_video.ts")};
    for (const LateCase& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + (c.lateVideo ? ", picture late" : ", sound late"));
        const std::string& source = sources[c.lateVideo];
        ASSERT_FALSE(source.empty());
        ConversionJob job;
        ASSERT_EQ(Convert(c.profile, source, &job), 1);
        EXPECT_TRUE(job.hasVideo && job.hasAudio);
        EXPECT_EQ(job.sourceWidth, 160);
        const std::string kinds = StreamKinds(job.outputPath);
        EXPECT_NE(kinds.find("video"), std::string::npos) << kinds;
        EXPECT_NE(kinds.find("audio"), std::string::npos) << kinds;
        if (c.lateVideo) {
            // Black until 2 s into the picture, then white.
            EXPECT_LT(LumaAt(job.outputPath, kLate + 1.5), 60);
            EXPECT_GT(LumaAt(job.outputPath, kLate + 3.0), 180);
        } else {
            EXPECT_LT(PeakDb(job.outputPath, kLate - 2.0, kLate - 0.5), -50.0);
            EXPECT_GT(PeakDb(job.outputPath, kLate + 1.0, kLate + 2.0), -30.0);
        }
    }
}

// A picture 90 s late lies beyond what any conversion reads before it
// begins: the row fails and leaves no file. A profile without a picture, or
// one told to leave out the sound, wants no such stream and converts.
TEST_F(LateStreamTest, AStreamThatCannotBeReadFailsTheRow)
{
    const std::string tooLate = MakeLateSource(dir, true, 90.0, "too_late_video.ts");
    ASSERT_FALSE(tooLate.empty());
    for (const char* profile : {"mkv_h264", "realmedia"}) {
        SCOPED_TRACE(profile);
        ConversionJob job;
        EXPECT_NE(Convert(profile, tooLate, &job), 1);
        EXPECT_FALSE(fs::exists(job.outputPath)) << job.outputPath;
    }
    ConversionJob mp3;
    ASSERT_EQ(Convert("mp3", tooLate, &mp3), 1);
    EXPECT_EQ(StreamKinds(mp3.outputPath), "audio\n");
}

}  // namespace
