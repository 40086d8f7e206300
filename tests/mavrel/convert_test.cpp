// Every builder variant of the converter, run through the real mavrel and
// FFmpeg on a small generated clip; the output is probed back.
#include <gtest/gtest.h>

#include <filesystem>

#include "MavrelRun.h"
#include "TestSupport.h"

namespace {

using mavreltest::MavrelArgv;

// One row of the format-form table: FormatCommand reads video, size and builder to build the
// command line, and ExpectOutput checks the container and codec fields against the probe of the
// result.
struct Variant {
    const char* name;
    bool video;               // the format form appends video options (the job has video)
    const char* size;         // -s value
    const char* builder;      // the builder's pieces, as written
    const char* file;         // output name (suffix of the output base)
    const char* container;    // part of ffprobe's format_name
    const char* videoCodec;   // nullptr: no video stream expected
    const char* audioCodec;
};

// GoogleTest prints a parameter through this overload in failure messages, so a failing row shows
// only its name instead of the raw pointer fields.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

// The format form: head, appenders, builder pieces, output name.
std::string FormatCommand(const Variant& v, const std::string& input, const std::string& output)
{
    // The sync options come before the input here. The input path is quoted because the temporary
    // directory names built from the row name contain spaces.
    std::string c = " -vsync 24 -async 24 -i \"" + input + "\"";
    // Only rows with video get the bitrate, size and rate options, so the empty size of the
    // audio-only rows is never used.
    if (v.video)
        c += std::string(" -b 1200k -s ") + v.size + " -r 25.00 -scodec copy  -title \"\" ";
    c += " -ab 64.00k  -ac 1 -ar 44100.00";
    c += " -vol 256";
    // Builder pieces are appended exactly as written and begin with a space, so no separator is
    // added before them.
    c += v.builder;
    c += " -y \"" + output + "\"";
    return c;
}

// Shared preset: both Ipod10 (libx264) and Ipod10Mpeg4 (mpeg4) run with this same option tail.
const char* kIpod10 =
    " -flags +loop -cmp +chroma -partitions +parti4x4+partp4x4+partp8x8+partb8x8 -me umh -subq 7 -trellis 2 -refs 1 "
    "-coder 0 -me_range 16 -g 300 -keyint_min 25 -sc_threshold 40 -i_qfactor 0.71 -maxrate 10M -bufsize 10M -rc_eq "
    "\"blurCplx^(1-qComp)\" -qcomp 0.6 -qmin 10 -qmax 51 -qdiff 4 -level 30 ";
// Shared preset for Psp2 and Psp2Mpeg4. Psp() already adds -bufsize 10M, so these rows pass it
// twice.
const char* kPsp2 =
    " -flags +loop -cmp +chroma -partitions +parti4x4+partp8x8+partb8x8 -flags2 +mixed_refs+brdo -me umh -subq 7 "
    "-trellis 2 -bidir_refine 1 -refs 2 -bf 1 -b_strategy 1 -coder 1 -me_range 16 -g 300 -keyint_min 25 "
    "-sc_threshold 40 -i_qfactor 0.71 -bt 48k -maxrate 768k -bufsize 10M -rc_eq \"blurCplx^(1-qComp)\" -qcomp 0.6 "
    "-qmin 10 -qmax 51 -qdiff 4 -level 21 ";

// Matched as a substring of ffprobe's format_name, so the mp4, mov, 3gp and 3g2 rows can all check
// the same text.
const char* kMp4 = "mov,mp4";
// For example, Ipod("mpeg4", "") gives " -vcodec  mpeg4  -acodec  libfaac ", keeping the doubled
// spaces.
std::string Ipod(const char* v, const char* preset) { return std::string(" -vcodec  ") + v + "  -acodec  libfaac " + preset; }
// Same as Ipod but forces the psp muxer and a buffer size before the preset tail.
std::string Psp(const char* v, const char* preset)
{
    return std::string(" -vcodec  ") + v + "  -acodec  libfaac  -f psp  -bufsize 10M " + preset;
}

// Kept alive for the table's const char* pointers.
const std::string kIpodPieces[] = {
    Ipod("libx264", " -qmin 10 -qmax 31 -maxrate 768k -bufsize 10M "),
    Ipod("libx264", " -qmin 2 -qmax 31 -maxrate 768k -bufsize 10M "),
    Ipod("libx264", " -qmin 10 -qmax 51 -maxrate 768k -bufsize 10M "),
    Ipod("libx264", " -coder 0 -g 250 -vlevel 13 -qmin 10 -qmax 51 -maxrate 768k -bufsize 10M "),
    Ipod("libx264", kIpod10),
    Ipod("libx264", " -flags +aic+mv4+trell -mbd 2 -cmp 2 -subcmp 2 -g 250 -qmin 10 -qmax 51"),
    Ipod("mpeg4", " -qmin 10 -qmax 31 -maxrate 768k -bufsize 10M "),
    Ipod("mpeg4", " -flags +aic+mv4+trell -mbd 2 -cmp 2 -subcmp 2 -g 250 -qmin 10 -qmax 51"),
    Ipod("mpeg4", kIpod10),
    Ipod("libx264", ""),
};
// Index i holds the pieces of row Psp(i+1), except index 7, which is Psp2Mpeg4.
const std::string kPspPieces[] = {
    Psp("libx264", " -maxrate 1500k -coder 1 -coder 1 -g 250 "),
    Psp("libx264", kPsp2),
    Psp("libxvid", ""),
    Psp("mpeg4", " -qscale 4 -bitexact "),
    Psp("libxvid", " -qscale 7 -bitexact "),
    Psp("libx264", " -qscale 10 -bitexact "),
    Psp("mpeg4", " -maxrate 1500k -coder 1 -coder 1 -g 250 -qscale 25 -bitexact "),
    Psp("mpeg4", kPsp2),
};

// The c_str() calls make this table dynamically initialised, and it is defined after the piece
// arrays in this unit, so those strings already exist when their pointers are taken. Ipod12Mov
// reuses kIpodPieces[0] with a .mov name. Rows that share an output name do not collide, because
// each test writes into its own temporary directory.
const Variant kVariants[] = {
    {"AviXvid", true, "240x0", " -vcodec  libxvid  -vtag xvid  -acodec  libmp3lame ", "_xvid_mp3.avi", "avi", "mpeg4", "mp3"},
    {"AviDivx", true, "240x0", " -vcodec  mpeg4 -vtag divx  -acodec  libmp3lame ", "_mpeg4_mp3.avi", "avi", "mpeg4", "mp3"},
    {"AviMp43", true, "240x0", " -vcodec msmpeg4 -vtag MP43  -acodec  libmp3lame ", "_msmpeg4_mp3.avi", "avi", "msmpeg4v3", "mp3"},
    {"AviH264", true, "320x240", " -vcodec  libx264  -acodec  libmp3lame ", "_h264_mp3.avi", "avi", "h264", "mp3"},
    {"AviEmptyCodecs", true, "240x0", " -vcodec  -acodec  libmp3lame ", "__mp3.avi", "avi", "mpeg4", "mp3"},
    {"MpegVcd", true, "320x240", " -target vcd -acodec mp2 -mbd 2 -qmin 2 ", "_vcd_mp2.mpg", "mpeg", "mpeg1video", "mp2"},
    {"MpegMpeg2", true, "320x240", " -vcodec mpeg2video -acodec mp2 -mbd 2 -qmin 2 ", "_mpeg2video_mp2.mpg", "mpeg", "mpeg2video", "mp2"},
    {"WmvWmv2", true, "240x0", " -vcodec wmv2 -acodec wmav2", "_wmv2_wmav2.wmv", "asf", "wmv2", "wmav2"},
    {"WmvAsf", true, "240x0", " -vcodec msmpeg4 -acodec wmav2", "_msmpeg4_wmav2.asf", "asf", "msmpeg4v3", "wmav2"},
    {"MovXvidAac", true, "240x0", " -vcodec  libxvid  -acodec  libfaac ", "_xvid_aac.mov", kMp4, "mpeg4", "aac"},
    {"MovMpeg4Mp3", true, "240x0", " -vcodec  mpeg4  -acodec  libmp3lame ", "_mpeg4_mp3.mov", kMp4, "mpeg4", "mp3"},
    {"Swf", true, "240x0", " -f swf -acodec  libmp3lame ", "_swf_mp3.swf", "swf", "flv1", "mp3"},
    {"Flv", true, "240x0", " -vcodec flv -acodec  libmp3lame ", "_flv_mp3.flv", "flv", "flv1", "mp3"},
    {"Ipod0", true, "320x240", kIpodPieces[0].c_str(), "_h264_aac.mp4", kMp4, "h264", "aac"},
    {"Ipod2", true, "240x0", kIpodPieces[1].c_str(), "_h264_aac.mp4", kMp4, "h264", "aac"},
    {"Ipod4", true, "240x0", kIpodPieces[2].c_str(), "_h264_aac.mp4", kMp4, "h264", "aac"},
    {"Ipod8", true, "240x0", kIpodPieces[3].c_str(), "_h264_aac.mp4", kMp4, "h264", "aac"},
    {"Ipod10", true, "320x240", kIpodPieces[4].c_str(), "_h264_aac.mp4", kMp4, "h264", "aac"},
    {"Ipod11", true, "240x0", kIpodPieces[5].c_str(), "_h264_aac.mp4", kMp4, "h264", "aac"},
    {"Ipod12Mov", true, "240x0", kIpodPieces[0].c_str(), "_h264_aac.mov", kMp4, "h264", "aac"},
    {"Ipod0Mpeg4", true, "320x240", kIpodPieces[6].c_str(), "_mpeg4_aac.mp4", kMp4, "mpeg4", "aac"},
    {"Ipod11Mpeg4", true, "320x240", kIpodPieces[7].c_str(), "_mpeg4_aac.mp4", kMp4, "mpeg4", "aac"},
    {"Ipod10Mpeg4", true, "320x240", kIpodPieces[8].c_str(), "_mpeg4_aac.mp4", kMp4, "mpeg4", "aac"},
    {"Ipod13NoPreset", true, "240x0", kIpodPieces[9].c_str(), "_h264_aac.mp4", kMp4, "h264", "aac"},
    {"Psp1", true, "320x240", kPspPieces[0].c_str(), "_h264_aac.mp4", kMp4, "h264", "aac"},
    {"Psp2", true, "320x240", kPspPieces[1].c_str(), "_h264_aac.mp4", kMp4, "h264", "aac"},
    {"Psp3", true, "320x240", kPspPieces[2].c_str(), "_xvid_aac.mp4", kMp4, "mpeg4", "aac"},
    {"Psp4", true, "320x240", kPspPieces[3].c_str(), "_mpeg4_aac.mp4", kMp4, "mpeg4", "aac"},
    {"Psp5", true, "320x240", kPspPieces[4].c_str(), "_xvid_aac.mp4", kMp4, "mpeg4", "aac"},
    {"Psp6", true, "320x240", kPspPieces[5].c_str(), "_h264_aac.mp4", kMp4, "h264", "aac"},
    {"Psp7", true, "320x240", kPspPieces[6].c_str(), "_mpeg4_aac.mp4", kMp4, "mpeg4", "aac"},
    {"Psp2Mpeg4", true, "320x240", kPspPieces[7].c_str(), "_mpeg4_aac.mp4", kMp4, "mpeg4", "aac"},
    {"Mobile3gp", true, "176x144", " -vcodec h263 -acodec  libfaac  -f 3gp ", "_h263_aac.3gp", kMp4, "h263", "aac"},
    {"Mobile3g2", true, "176x144", " -vcodec mpeg4 -acodec  libfaac  -f 3g2 ", "_mpeg4_aac.3g2", kMp4, "mpeg4", "aac"},
    {"MobileAvi", true, "176x144", " -vcodec  libxvid  -acodec  libmp3lame ", "_xvid_mp3.avi", "avi", "mpeg4", "mp3"},
    {"MobileWmv", true, "176x144", " -vcodec wmv2 -acodec wmav2", "_wmv2_wmav2.wmv", "asf", "wmv2", "wmav2"},
    {"MobileMpg", true, "176x144", " -vcodec mpeg1video -acodec mp2", "_mpeg1video_mp2.mpg", "mpeg", "mpeg1video", "mp2"},
    {"Wma", false, "", " -vn -acodec wmav2 ", ".wma", "asf", nullptr, "wmav2"},
    {"Mp3", false, "", " -vn -acodec libmp3lame ", ".mp3", "mp3", nullptr, "mp3"},
    {"Aac", false, "", " -vn -acodec libfaac ", ".aac", "aac", nullptr, "aac"},
};

// Row of the generic form: its options go between the input and the trailing sync options, with
// none of the format form's head or audio appenders.
struct Generic {
    const char* name;
    const char* options;  // after the head, up to the sync options
    const char* file;
    const char* container;
    const char* videoCodec;
    const char* audioCodec;
};

// A nullptr codec means that stream must be absent: AudioOnlyM4a passes -vn and FlvWithoutAudio
// passes -an.
const Generic kGeneric[] = {
    {"XvidAvi", " -t 1  -vcodec libxvid -s 320x240 -b 800k -r 25.0 -acodec libmp3lame -ab 128k -ar 44100 -ac 2 ",
     "_xvid_mp3.avi", "avi", "mpeg4", "mp3"},
    {"MatroskaWithFilters",
     " -title \"My clip\" -vcodec libx264 -aspect 16:9 -acodec libvorbis -ab 96k -vol 512 -deinterlace  -croptop 8 "
     "-padbottom 8 -tvstd NTSC ",
     "_h264_vorbis.mkv", "matroska", "h264", "vorbis"},
    {"AudioOnlyM4a", " -vn  -acodec libfaac -ab 96k -ac 2 ", "__aac.m4a", kMp4, nullptr, "aac"},
    {"FlvWithoutAudio", " -vcodec flv -s 320x240 -an  -b 300k ", "_flv_.flv", "flv", "flv1", nullptr},
    {"Mpeg4Options", " -vcodec mpeg4 -qscale 5 -g 12 -bf 2 -me epzs -mbd 2 -acodec aac -ar 22050 -ac 1 ",
     "_mpeg4_aac.mp4", kMp4, "mpeg4", "aac"},
};

void PrintTo(const Generic& g, std::ostream* os) { *os << g.name; }

// The 160x120 source has a 4:3 shape, which the 240x0 height check in FormatForm relies on.
testsupport::ClipSpec SmallClip() { return {.seconds = 2, .width = 160, .height = 120}; }

// Each codec name is matched with a trailing newline, so only the whole value passes and not a
// prefix of a longer name; this assumes the probe prints one key=value per line.
void ExpectOutput(const std::string& output, const std::string& log, const char* container, const char* video,
                  const char* audio)
{
    // An ASSERT in a void helper returns from the helper only, so the probe checks below are
    // skipped when the file is missing.
    ASSERT_TRUE(std::filesystem::exists(output)) << log;
    EXPECT_GT(std::filesystem::file_size(output), 0u);
    std::string probe = testsupport::Probe(output);
    EXPECT_NE(probe.find(std::string("format_name=") + container), std::string::npos) << probe;
    // With no expected video codec, any video stream in the probe fails the row.
    if (video)
        EXPECT_NE(probe.find(std::string("codec_name=") + video + "\n"), std::string::npos) << probe << log;
    else
        EXPECT_EQ(probe.find("codec_type=video"), std::string::npos) << probe;
    // The same rule applies to audio: a null audioCodec means no audio stream may appear.
    if (audio)
        EXPECT_NE(probe.find(std::string("codec_name=") + audio + "\n"), std::string::npos) << probe << log;
    else
        EXPECT_EQ(probe.find("codec_type=audio"), std::string::npos) << probe;
}

class FormatForm : public testing::TestWithParam<Variant> {};

TEST_P(FormatForm, ConvertsAndProbesBack)
{
    const Variant& v = GetParam();
    std::string clip = testsupport::MakeClip(SmallClip());
    // An empty path means the source clip could not be generated, so nothing below can run.
    ASSERT_FALSE(clip.empty());
    auto dir = testsupport::MakeTempDir(std::string("mavrel out ") + v.name);
    // For example, AviXvid writes "<dir>/clip_xvid_mp3.avi".
    std::string output = (dir / "clip").string() + v.file;
    std::string log;
    // The converter runs with the temporary directory as its working directory, and all of its
    // output is collected into log for the failure messages.
    int rc = testsupport::RunProgram(MavrelArgv(FormatCommand(v, clip, output)), &log, dir.string());
    ASSERT_EQ(rc, 0) << log;
    ExpectOutput(output, log, v.container, v.videoCodec, v.audioCodec);
    // Both of the converter's scan patterns read the progress.
    EXPECT_GE(mavreltest::LastSecondsNinthToken(log), 1) << log;
    // The clip lasts 2 seconds, so each scan must report at least 1 second of progress.
    EXPECT_GE(mavreltest::LastSecondsThirdToken(log), 1) << log;
    // A height of 0 keeps the source's shape: 240 * 120 / 160 = 180, so these rows must come out
    // 240x180.
    if (std::string(v.size) == "240x0") {
        // This is a second, separate probe of the same file, used only for the size check.
        std::string probe = testsupport::Probe(output);
        EXPECT_NE(probe.find("width=240\nheight=180"), std::string::npos) << probe;
    }
}

// The test names come from the row names, for example
// Builders/FormatForm.ConvertsAndProbesBack/AviXvid. Row names therefore have to stay unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Builders, FormatForm, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

class GenericForm : public testing::TestWithParam<Generic> {};

TEST_P(GenericForm, ConvertsAndProbesBack)
{
    const Generic& g = GetParam();
    std::string clip = testsupport::MakeClip(SmallClip());
    auto dir = testsupport::MakeTempDir(std::string("mavrel generic ") + g.name);
    std::string output = (dir / "clip").string() + g.file;
    // Unlike the format form, the sync options come after the profile options here, for example "
    // -i \"clip\" -t 1 ... -async 24 -vsync 24  -y \"out\"".
    std::string command = " -i \"" + clip + "\"" + g.options + " -async 24 -vsync 24  -y \"" + output + "\"";
    std::string log;
    // As in the format form, the working directory is the test's own temporary directory.
    ASSERT_EQ(testsupport::RunProgram(MavrelArgv(command), &log, dir.string()), 0) << log;
    ExpectOutput(output, log, g.container, g.videoCodec, g.audioCodec);
}

INSTANTIATE_TEST_SUITE_P(Profiles, GenericForm, testing::ValuesIn(kGeneric),
                         [](const testing::TestParamInfo<Generic>& info) { return std::string(info.param.name); });

TEST(GenericForm, TitleAndAuthorArriveAsTags)
{
    std::string clip = testsupport::MakeClip(SmallClip());
    // The directory name has no spaces, but the paths are quoted anyway.
    auto dir = testsupport::MakeTempDir("mavrel-tags");
    std::string output = (dir / "tagged.mp3").string();
    std::string log;
    // The -title and -author values contain spaces, so they stay quoted inside the argument string
    // that MavrelArgv receives.
    ASSERT_EQ(testsupport::RunProgram(MavrelArgv(" -i \"" + clip +
                                                 "\" -vn -acodec mp3 -title \"A long title\" -author \"Some One\"  "
                                                 "-async 24 -vsync 24  -y \"" + output + "\""),
                                      &log),
              0)
        << log;
    std::string tags;
    // With default=nw=1, ffprobe prints each format tag as a bare "TAG:key=value" line. Its return
    // code is ignored; only the captured text is checked.
    testsupport::RunProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", output}, &tags);
    EXPECT_NE(tags.find("TAG:title=A long title"), std::string::npos) << tags;
    // The value passed as -author must come back as the artist tag.
    EXPECT_NE(tags.find("TAG:artist=Some One"), std::string::npos) << tags;
}

}  // namespace
