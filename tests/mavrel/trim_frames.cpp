// Trimmed conversions, read back picture by picture: a numbered clip in each
// container the converter reads, converted with the command of a row trimmed
// in the splitter, must start at the picture of the start time.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "BrokenKeyClips.h"
#include "MavrelRun.h"
#include "MediaProbe.h"
#include "NumberedClips.h"
#include "TestSupport.h"
#include "UnevenClips.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FormatClip;

constexpr int kWidth = 176, kHeight = 144;

// Every picture the file holds, in order, as its frame number (modulo 250);
// none repeated or left out by the reading itself.
std::vector<int> Pictures(const std::string& path)
{
    const fs::path raw = testsupport::MakeTempDir("trim-read") / "pictures.gray";
    if (testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-fps_mode", "passthrough", "-s",
                                 std::to_string(kWidth) + "x" + std::to_string(kHeight), "-f", "rawvideo", "-pix_fmt",
                                 "gray", raw.string()}) != 0)
        return {};
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int> numbers;
    const size_t size = size_t(kWidth) * kHeight;
    for (size_t at = 0; at + size <= bytes.size(); at += size) {
        const QImage picture(reinterpret_cast<const uchar*>(bytes.data() + at), kWidth, kHeight, kWidth,
                             QImage::Format_Grayscale8);
        numbers.push_back(testsupport::FrameNumber(picture));
    }
    return numbers;
}

// The generic form of a row converted to MKV, trimmed as the row's columns say.
std::string MkvCommand(const std::string& clip, const std::string& start, int length, const std::string& output)
{
    return " -i \"" + clip + "\" -ss " + start + " -t " + std::to_string(length) +
           "  -vcodec libx264 -s 176x144 -b 300k -r 25 -acodec libfaac -ab 64k -ar 44100 -ac 2  -async 24 -vsync 24  "
           "-y \"" + output + "\"";
}

struct TrimCase {
    FormatClip format;
    double start;
    int length;
    int keyEvery = 125;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.format.name << "From" << c.start; }

// Twenty seconds, a key frame every five (or as given).
std::string MakeSource(const FormatClip& format, int keyEvery = 125)
{
    return testsupport::MakeNumberedFormatClip(format, 20, keyEvery, {"-keyint_min", std::to_string(keyEvery)}, "-trim");
}

// "hh:mm:ss" of whole seconds, as the row's start column.
std::string Clock(double seconds)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(seconds) / 3600, int(seconds) / 60 % 60, int(seconds) % 60);
    return text;
}

class TrimmedConversion : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimmedConversion, StartsAtThePictureOfTheStartTime)
{
    const TrimCase& c = GetParam();
    const std::string clip = MakeSource(c.format, c.keyEvery);
    ASSERT_FALSE(clip.empty());
    const int expected = testsupport::FfmpegFrameNumberAt(clip, c.start);
    ASSERT_GE(expected, 0);
    const auto dir = testsupport::MakeTempDir("mavrel-trim-" + c.format.name);
    const std::string output = (dir / "clip_h264_aac.mkv").string();
    char start[16];
    std::snprintf(start, sizeof start, "%02d:%02d:%02d", int(c.start) / 3600, int(c.start) / 60 % 60, int(c.start) % 60);
    std::string log;
    ASSERT_EQ(testsupport::RunProgram(mavreltest::MavrelArgv(MkvCommand(clip, start, c.length, output)), &log, dir.string()),
              0)
        << log;
    const std::vector<int> pictures = Pictures(output);
    ASSERT_GE(pictures.size(), 3u) << log;
    EXPECT_EQ(pictures[0], expected) << log;
    // No picture shown twice at the start, as when a seek landed late.
    EXPECT_EQ(pictures[1], (pictures[0] + 1) % 250);
    EXPECT_EQ(pictures[2], (pictures[0] + 2) % 250);
    EXPECT_NEAR(double(pictures.size()), c.length * 25.0, 1.0);
    EXPECT_EQ(pictures.back(), (pictures[0] + c.length * 25 - 1) % 250) << "the last picture";
}

std::vector<TrimCase> TrimCases()
{
    const std::vector<FormatClip> formats = {
        {"Mpg", "mpg", {"-c:v", "mpeg2video", "-bf", "2", "-c:a", "mp2", "-f", "mpeg"}},
        {"Vob", "vob", {"-c:v", "mpeg2video", "-bf", "2", "-c:a", "mp2", "-ar", "48000", "-f", "vob"}},
        {"Ts", "ts", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "mp2", "-f", "mpegts"}},
        {"M2ts", "m2ts", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "ac3", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}},
        {"Mkv", "mkv", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"Mp4", "mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"Avi", "avi", {"-c:v", "mpeg4", "-bf", "2", "-c:a", "libmp3lame"}},
        {"Flv", "flv", {"-c:v", "flv", "-c:a", "libmp3lame", "-ar", "22050"}},
        {"Wmv", "wmv", {"-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf"}},
        {"Webm", "webm", {"-c:v", "libvpx", "-c:a", "libvorbis"}},
    };
    std::vector<TrimCase> cases;
    for (const FormatClip& f : formats)
        cases.push_back({f, 7, 6});
    // A key frame every 4.8 s: the seek for 9 s lands between two, and the
    // next one (9.6 s) is not at the start, however near it.
    cases.push_back({formats[2], 9, 2, 120});
    // After the last key frame (15 s), where an input seek can land past it.
    cases.push_back({formats.back(), 16, 3});
    cases.push_back({formats.front(), 16, 3});
    // Pictures big enough that each starts a packet with its own time: the
    // trim seeks on the input, after which ffmpeg mends the clock its own way.
    const FormatClip big{"Mpg720x576", "mpg",
                         {"-s", "720x576", "-c:v", "mpeg2video", "-bf", "2", "-c:a", "mp2", "-f", "mpeg"}};
    cases.push_back({big, 7, 6});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Containers, TrimmedConversion, testing::ValuesIn(TrimCases()),
                         [](const testing::TestParamInfo<TrimCase>& info) {
                             return info.param.format.name + "From" + std::to_string(int(info.param.start));
                         });

// The sound of a trim sought on the input stays in step with its pictures
// within a picture, however ffmpeg mends the times after the seek: a click
// each second, at the picture of that second, heard when that picture shows.
TEST(TrimmedSound, StaysInStepWithThePictures)
{
    const auto dir = testsupport::MakeTempDir("mavrel-trim-step");
    const std::string clip = (dir / "clicks.mpg").string();
    const std::string clicks = "aevalsrc=if(lt(mod(t\\,1)\\,0.02)\\,sin(2*PI*1000*t)\\,0):s=48000:d=20";
    ASSERT_EQ(testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       testsupport::NumberedPictures(20), "-f", "lavfi", "-i", clicks, "-s", "720x576",
                                       "-g", "125", "-sc_threshold", "0", "-threads", "1", "-c:v", "mpeg2video", "-bf",
                                       "2", "-c:a", "mp2", "-f", "mpeg", clip}),
              0);
    const std::string output = (dir / "clip_h264_aac.mkv").string();
    std::string log;
    ASSERT_EQ(
        testsupport::RunProgram(mavreltest::MavrelArgv(MkvCommand(clip, "00:00:07", 6, output)), &log, dir.string()), 0)
        << log;
    const std::vector<int> pictures = Pictures(output);
    ASSERT_FALSE(pictures.empty()) << log;
    const fs::path raw = dir / "sound.raw";
    ASSERT_EQ(testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", output, "-ac", "1", "-ar",
                                       "48000", "-f", "s16le", raw.string()}),
              0);
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Past the first half second: the click at the start may be cut.
    size_t click = 48000;
    const auto level = [&](size_t at) {
        return std::abs(int(int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8)));
    };
    while (click + 1 < bytes.size() && level(click) < 3000)
        click += 2;
    ASSERT_LT(click + 1, bytes.size()) << "no click";
    // The picture of that second, at 25 a second from the output's start.
    double shown = ((25 - pictures[0] % 25) % 25) / 25.0;
    if (shown < 0.5)
        shown += 1;
    EXPECT_NEAR(click / 2 / 48000.0, shown, 0.04) << log;
}

// Sources where the input seek must not land where it would at first: key
// frames that do not decode whole on their own (the trim goes back to one
// that does), and an MPEG-4 AVI with B-frames, whose pictures carry no time
// of their own (its index holds them: the input seeks, late as the trim is).
struct SourceTrim {
    std::string name;
    std::string (*make)();
    double start;
    bool inputSeek;  // the plan seeks on the input
};

void PrintTo(const SourceTrim& c, std::ostream* os) { *os << c.name; }

std::string XvidAvi()
{
    const FormatClip avi{"XvidAvi", "avi", {"-c:v", "mpeg4", "-vtag", "XVID", "-bf", "2", "-c:a", "libmp3lame"}};
    return MakeSource(avi);
}

class TrimmedSource : public testing::TestWithParam<SourceTrim> {};

TEST_P(TrimmedSource, StartsAtThePictureDecodedFromTheBeginning)
{
    const SourceTrim& c = GetParam();
    const std::string clip = c.make();
    ASSERT_FALSE(clip.empty());
    const int expected = testsupport::FfmpegFrameNumberAt(clip, c.start);
    ASSERT_GE(expected, 0);
    if (c.inputSeek) {
        EXPECT_GT(mavrel::PlanTrimSeek(clip, c.start).input, 0);
    }
    const auto dir = testsupport::MakeTempDir("mavrel-trim-" + c.name);
    const std::string output = (dir / "clip_h264_aac.mkv").string();
    char start[16];
    std::snprintf(start, sizeof start, "00:00:%02d", int(c.start));
    std::string log;
    ASSERT_EQ(testsupport::RunProgram(mavreltest::MavrelArgv(MkvCommand(clip, start, 3, output)), &log, dir.string()), 0)
        << log;
    const std::vector<int> pictures = Pictures(output);
    ASSERT_GE(pictures.size(), 3u) << log;
    EXPECT_EQ(pictures[0], expected) << log;
    EXPECT_EQ(pictures[1], (expected + 1) % 250);
    EXPECT_EQ(pictures[2], (expected + 2) % 250);
}

INSTANTIATE_TEST_SUITE_P(Sources, TrimmedSource,
                         testing::Values(SourceTrim{"ParametersOnceFrom7", testsupport::MakeParametersOnceClip, 7, true},
                                         SourceTrim{"ParametersOnceFrom12", testsupport::MakeParametersOnceClip, 12, true},
                                         SourceTrim{"ParametersOnceFrom17", testsupport::MakeParametersOnceClip, 17, true},
                                         SourceTrim{"XvidAviFrom16", XvidAvi, 16, true}),
                         [](const testing::TestParamInfo<SourceTrim>& info) { return info.param.name; });

// Pictures shown for uneven times: a trim starts with the picture on screen
// at its start, also one from well before it, or the last one, shown on to
// the file's end.
TEST(UnevenPictures, ATrimStartsWithThePictureOnScreen)
{
    for (const testsupport::UnevenClip& c : testsupport::MakeUnevenClips()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty());
        const auto dir = testsupport::MakeTempDir("mavrel-uneven");
        const std::string output = (dir / "clip_h264_aac.mkv").string();
        std::string log;
        EXPECT_EQ(testsupport::RunProgram(
                      mavreltest::MavrelArgv(MkvCommand(c.path, Clock(c.start), c.seconds, output)), &log, dir.string()),
                  0)
            << log;
        const std::vector<int> pictures = Pictures(output);
        ASSERT_FALSE(pictures.empty()) << log;
        EXPECT_EQ(pictures[0], c.first) << log;
        if (c.lasts > 0) {
            EXPECT_NEAR(testsupport::PictureEnds(output), c.lasts, 0.041) << "the picture's end";
            // 25 pictures a second, as the command asks.
            const auto lastOnes = std::find_if(pictures.rbegin(), pictures.rend(), [&](int n) { return n != pictures.back(); });
            EXPECT_NEAR(double(lastOnes - pictures.rbegin()), c.lastShown * 25, 1) << "the last picture, in pictures";
        }
    }
}

// A row that was never trimmed carries a start of zero: it keeps every
// picture, also of an MPEG-4 AVI with B-frames, whose pictures carry no time
// of their own.
TEST(UntrimmedConversion, KeepsTheFirstPicture)
{
    const FormatClip avi{"AviBFrames", "avi", {"-c:v", "mpeg4", "-bf", "2", "-c:a", "libmp3lame"}};
    const std::string clip = testsupport::MakeNumberedFormatClip(avi, 4, 25);
    ASSERT_FALSE(clip.empty());
    const auto dir = testsupport::MakeTempDir("mavrel-untrimmed");
    const std::string output = (dir / "clip_h264_aac.mkv").string();
    std::string log;
    ASSERT_EQ(testsupport::RunProgram(mavreltest::MavrelArgv(MkvCommand(clip, "00:00:00", 4, output)), &log, dir.string()),
              0)
        << log;
    const std::vector<int> pictures = Pictures(output);
    ASSERT_FALSE(pictures.empty()) << log;
    EXPECT_EQ(pictures[0], 0) << log;
}

}  // namespace
