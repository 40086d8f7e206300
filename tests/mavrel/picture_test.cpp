// Pictures every player and device can show: sources with unusual pixels
// (RGB, alpha, 10-bit, 4:2:2) and undeclared pixel shapes, through the real
// mavrel and FFmpeg, probed back.
#include <gtest/gtest.h>

#include <filesystem>

#include "MavrelRun.h"
#include "TestSupport.h"

namespace {

using mavreltest::MavrelArgv;

// The name doubles as the clip's tag, and args are the ffmpeg output options that give the source
// its codec and pixel format.
struct Source {
    const char* name;
    const char* extension;
    std::vector<std::string> args;  // how ffmpeg writes it
};

// The sources span 4:2:0, RGB, alpha (argb, rgba), 10-bit 4:2:0 and 4:2:2 in 8 and 10 bits.
const Source kMpeg4Avi{"mpeg4", "avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}};
const Source kCinepakRgb{"cinepak", "avi", {"-c:v", "cinepak", "-pix_fmt", "rgb24", "-c:a", "pcm_s16le"}};
const Source kQtrleRgb{"qtrle", "mov", {"-c:v", "qtrle", "-pix_fmt", "rgb24", "-c:a", "aac"}};
const Source kQtrleArgb{"qtrle-argb", "mov", {"-c:v", "qtrle", "-pix_fmt", "argb", "-c:a", "aac"}};
const Source kPngRgba{"png-rgba", "mov", {"-c:v", "png", "-pix_fmt", "rgba", "-c:a", "aac"}};
const Source kTenBit{"h264-10bit", "mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p10le", "-c:a", "aac"}};
const Source kProRes{"prores422", "mov", {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le", "-c:a", "aac"}};
const Source kMpeg2{"mpeg2-422", "mpg", {"-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-c:a", "mp2"}};
const Source kMjpeg422{"mjpeg-422", "mov", {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "-c:a", "pcm_s16le"}};
const Source kH264422{"h264-422", "mp4", {"-c:v", "libx264", "-pix_fmt", "yuv422p", "-c:a", "aac"}};

// Each source is a one-second clip, 160x120 unless the caller gives another size.
std::string MakeSource(const Source& s, int width = 160, int height = 120)
{
    testsupport::ClipSpec spec;
    spec.seconds = 1;
    spec.width = width;
    spec.height = height;
    spec.extension = s.extension;
    spec.tag = s.name;
    spec.outputArgs = s.args;
    return testsupport::MakeClip(spec);
}

// The converter's format head and the row's video and audio options.
std::string Command(const std::string& input, const std::string& size, const std::string& pieces,
                    const std::string& output)
{
    // For example, Command(clip, "160x120", kMobile, out) ends in "-vol 256 -vcodec  libx264
    // -acodec  libfaac  -y \"out\"", with the input and output paths quoted.
    return " -vsync 24 -async 24 -i \"" + input + "\" -b 768k -s " + size +
           " -r 25.00 -scodec copy  -title \"\"  -ab 64.00k  -ac 2 -ar 44100.00 -vol 256" + pieces + " -y \"" +
           output + "\"";
}

// The generic form, as the MKV, MP4 HD, WebM and Theora profiles write it.
std::string Generic(const std::string& input, const std::string& options, const std::string& output)
{
    // Here the options follow the input directly, and -async and -vsync come after them, not
    // before -i.
    return " -i \"" + input + "\"" + options + "  -async 24 -vsync 24  -y \"" + output + "\"";
}

// Only the first video stream is probed, one key=value per line, so callers search for
// "key=value\n"; a failed probe leaves the text empty and every such search fails.
std::string VideoFacts(const std::string& path)
{
    std::string out;
    testsupport::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=codec_name,profile,pix_fmt,has_b_frames,display_aspect_ratio", "-of",
                             "default=noprint_wrappers=1", path},
                            &out);
    return out;
}

// The iPod row caps the rate at 768k, the PSP row names the psp muxer, and the DVD row asks for
// MPEG-2 with MP2 sound.
const char* kIpod = " -vcodec  libx264  -acodec  libfaac  -qmin 10 -qmax 51 -maxrate 768k -bufsize 10M ";
const char* kPsp = " -vcodec  libx264  -acodec  libfaac  -f psp  -bufsize 10M  -maxrate 1500k -coder 1 -coder 1 -g 250 ";
const char* kMobile = " -vcodec  libx264  -acodec  libfaac ";
const char* kAviH264 = " -vcodec  libx264  -acodec  libmp3lame ";
const char* kDvd = " -vcodec mpeg2video -acodec mp2 -mbd 2 -qmin 2 ";

// A null profile skips the H.264 profile and B-frame checks.
struct Case {
    const char* what;
    const Source* source;
    bool generic;
    const char* options;  // the builder's pieces, or the generic options
    const char* file;
    const char* codec;
    const char* profile;  // nullptr: not H.264
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class EightBitPictures : public testing::TestWithParam<Case> {};

// Every case must come out as 8-bit 4:2:0 (yuv420p) whatever the source's pixels, and H.264 output
// must also show the expected profile and no B-frames.
TEST_P(EightBitPictures, WhateverTheSourcesPixels)
{
    const Case& c = GetParam();
    const std::string clip = MakeSource(*c.source);
    ASSERT_FALSE(clip.empty()) << c.source->name;
    // The folder name holds spaces, so the output path only works if the command's quoting keeps
    // it one argument.
    auto dir = testsupport::MakeTempDir(std::string("mavrel pictures ") + c.source->name);
    // The output is "clip" plus the case's suffix, e.g. ".../clip_h264_aac.mp4".
    const std::string output = (dir / "clip").string() + c.file;
    const std::string command =
        c.generic ? Generic(clip, c.options, output) : Command(clip, "160x120", c.options, output);
    std::string log;
    ASSERT_EQ(testsupport::RunProgram(MavrelArgv(command), &log, dir.string()), 0) << log;
    const std::string facts = VideoFacts(output);
    EXPECT_NE(facts.find(std::string("codec_name=") + c.codec + "\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("pix_fmt=yuv420p\n"), std::string::npos) << facts;
    if (c.profile) {
        EXPECT_NE(facts.find(std::string("profile=") + c.profile + "\n"), std::string::npos) << facts;
        EXPECT_NE(facts.find("has_b_frames=0\n"), std::string::npos) << facts;
    }
}

// The PSP rows expect Main, while the other H.264 rows expect Constrained Baseline.
const Case kCases[] = {
    // An ordinary source: only the old encoder's defaults make it Baseline.
    {"Mpeg4AviToIpod", &kMpeg4Avi, false, kIpod, "_h264_aac.mp4", "h264", "Constrained Baseline"},
    {"Mpeg4AviToPsp", &kMpeg4Avi, false, kPsp, "_h264_aac.mp4", "h264", "Main"},
    {"RgbCinepakAviToIpod", &kCinepakRgb, false, kIpod, "_h264_aac.mp4", "h264", "Constrained Baseline"},
    {"RgbQtrleToAviH264", &kQtrleRgb, false, kAviH264, "_h264_mp3.avi", "h264", "Constrained Baseline"},
    {"TenBitToPsp", &kTenBit, false, kPsp, "_h264_aac.mp4", "h264", "Main"},
    {"ProResToMobileMp4", &kProRes, false, kMobile, "_h264_aac.mp4", "h264", "Constrained Baseline"},
    // DVD players take 4:2:0 MPEG-2 only.
    {"CameraMjpegToDvd", &kMjpeg422, false, kDvd, "_mpeg2video_mp2.mpg", "mpeg2video", nullptr},
    {"ProResToDvd", &kProRes, false, kDvd, "_mpeg2video_mp2.mpg", "mpeg2video", nullptr},
    {"FourTwoTwoH264ToDvd", &kH264422, false, kDvd, "_mpeg2video_mp2.mpg", "mpeg2video", nullptr},
    {"Mpeg2FourTwoTwoToMkv", &kMpeg2, true,
     " -vcodec libx264 -s 160x120 -b 768k -r 25 -acodec libfaac -ab 128k -ar 48000 -ac 2 ", "_h264_aac.mkv", "h264",
     "Constrained Baseline"},
    {"RgbCinepakAviToTheora", &kCinepakRgb, true, " -vcodec libtheora -s 160x120 -b 768k -acodec libvorbis ",
     "_theora_vorbis.ogv", "theora", nullptr},
    {"AlphaPngToTheora", &kPngRgba, true, " -vcodec libtheora -s 160x120 -b 768k -acodec libvorbis ",
     "_theora_vorbis.ogv", "theora", nullptr},
    // Transparency and VP8's alternate reference frames do not mix.
    {"AlphaPngToWebm", &kPngRgba, true, " -vcodec libvpx -s 160x120 -b 768k -acodec libvorbis -ar 48000 ",
     "_libvpx_vorbis.webm", "vp8", nullptr},
    {"AlphaQtrleToWebm", &kQtrleArgb, true, " -vcodec libvpx -s 160x120 -b 768k -acodec libvorbis -ar 48000 ",
     "_libvpx_vorbis.webm", "vp8", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Sources, EightBitPictures, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

// 384x288 is 4:3 and 640x360 is 16:9, so keeping a 4:3 display needs a 3:4 sample aspect: 640/360
// × 3/4 = 4/3.
TEST(PixelShape, UndeclaredIsSquareLikeDeclaredSquare)
{
    // A 4:3 picture made 640x360 keeps its 4:3 shape whether or not the
    // source declares its square pixels.
    const Source undeclared{"no-sar", "avi", {"-vf", "setsar=0", "-c:v", "mjpeg", "-c:a", "pcm_s16le"}};
    const Source declared{"sar-1", "avi", {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}};
    for (const Source* s : {&undeclared, &declared}) {
        SCOPED_TRACE(s->name);
        const std::string clip = MakeSource(*s, 384, 288);
        ASSERT_FALSE(clip.empty());
        auto dir = testsupport::MakeTempDir(std::string("mavrel shape ") + s->name);
        const std::string output = (dir / "clip").string() + "_h264_aac.mp4";
        std::string log;
        ASSERT_EQ(testsupport::RunProgram(MavrelArgv(Command(clip, "640x360", kMobile, output)), &log, dir.string()),
                  0)
            << log;
        // The message's second ffprobe runs only when the check fails, since gtest evaluates
        // streamed text only on failure.
        EXPECT_NE(VideoFacts(output).find("display_aspect_ratio=4:3\n"), std::string::npos) << VideoFacts(output);
    }
}

}  // namespace
