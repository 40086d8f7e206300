// Sources a user has at hand (audio with a cover picture, silent clips,
// subtitles, odd names and tags), converted with the commands the converter
// builds for them and probed back with ffprobe.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "MavrelRun.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using mavreltest::MavrelArgv;

// Puts the program name ahead of the caller's arguments, reads no keyboard input, logs errors only
// and overwrites the output. Callers treat a return of 0 as success.
int Ffmpeg(std::vector<std::string> args)
{
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    return testsupport::RunProgram(args);
}

// Per stream "codec,type,attached_pic" and the container's name, a line each.
std::string Streams(const std::string& path)
{
    // One ffprobe run prints the container's format_name and, for each stream, its codec name,
    // type and attached_pic flag as CSV. The tests search this text: ",video,0" means a stream
    // that is a real picture, not a cover, and "png,video,1" means a PNG cover.
    std::string out;
    testsupport::RunProgram({"ffprobe", "-v", "error", "-show_entries",
                             "format=format_name:stream=codec_type,codec_name:stream_disposition=attached_pic", "-of",
                             "csv=p=0", path},
                            &out);
    return out;
}

// Returns the selected stream's duration in seconds. If that does not parse to a positive number,
// it asks for the container's duration instead. atof yields 0 on text such as "N/A", and then the
// fallback runs.
double Duration(const std::string& path, const char* stream)
{
    std::string out;
    testsupport::RunProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "stream=duration",
                             "-of", "csv=p=0", path},
                            &out);
    if (std::atof(out.c_str()) > 0)
        return std::atof(out.c_str());
    // Some containers time only the whole file.
    testsupport::RunProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}, &out);
    return std::atof(out.c_str());
}

// Sound with a cover picture, as each of the three kinds of file holds it.
std::string MakeCover(const fs::path& dir, const std::string& extension)
{
    // The output goes in dir, named by its extension, so each kind has its own file.
    std::string path = (dir / ("cover." + extension)).string();
    // Input 0 is two seconds of sine tone. Input 1 is a 64x64 red picture lasting 0.04 s. Both are
    // mapped explicitly.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=duration=2", "-f", "lavfi", "-i",
                                     "color=c=red:size=64x64:duration=0.04", "-map", "0", "-map", "1"};
    if (extension == "m4a")
        args.insert(args.end(), {"-c:a", "aac"});
    // The picture is stored as PNG and marked attached_pic, so it is written as a cover rather
    // than a video.
    args.insert(args.end(), {"-c:v", "png", "-disposition:v", "attached_pic", path});
    // An empty string signals that ffmpeg failed; callers assert it is not empty.
    return Ffmpeg(args) == 0 ? path : std::string();
}

// The format form for a source the converter found without a picture: the
// head, the audio options, trim and volume, the builder's pieces.
std::string SoundOnlyCommand(const std::string& input, const std::string& pieces, const std::string& output)
{
    // This command has no video rate, size or bitrate options, unlike the other commands built
    // here. pieces starts and ends with a space, so it keeps "-vol 256" and "-y" apart from its
    // own words. Paths are quoted, so spaces in them survive.
    return " -vsync 24 -async 24 -i \"" + input + "\" -ab 128.00k -ac 2 -ar 44100.00 -vol 256" + pieces + " -y \"" +
           output + "\"";
}

// pieces is a profile's codec and format options, file the output name, container a text expected
// inside ffprobe's format_name, and audio the audio codec name expected in the output.
struct CoverCase {
    const char* name;
    const char* pieces;
    const char* file;
    const char* container;
    const char* audio;
};

// Lets gtest print a parameter by its name instead of by its raw bytes.
void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }

const CoverCase kCoverCases[] = {
    // The command of the report, word for word.
    {"IpodAsReported", " -vcodec libx264 -acodec libfaac -qmin 10 -qmax 51 -maxrate 768k -bufsize 10M ",
     "cover_h264_aac.mp4", "mov,mp4", "aac"},
    {"Iphone", " -vcodec  libx264  -acodec  libfaac  -qmin 10 -qmax 51 -maxrate 768k -bufsize 10M ", "clip_h264_aac.mp4",
     "mov,mp4", "aac"},
    {"Psp", " -vcodec  libx264  -acodec  libfaac  -f psp  -bufsize 10M  -maxrate 1500k -coder 1 -coder 1 -g 250 ",
     "clip_h264_aac.mp4", "mov,mp4", "aac"},
    {"Mp4", " -vcodec  mpeg4  -acodec  libfaac ", "clip_mpeg4_aac.mp4", "mov,mp4", "aac"},
    {"Mov", " -vcodec  mpeg4  -acodec  libmp3lame ", "clip_mpeg4_mp3.mov", "mov,mp4", "mp3"},
    {"Mobile3gp", " -vcodec h263 -acodec  libfaac  -f 3gp ", "clip_h263_aac.3gp", "mov,mp4", "aac"},
    {"Mobile3g2", " -vcodec mpeg4 -acodec  libfaac  -f 3g2 ", "clip_mpeg4_aac.3g2", "mov,mp4", "aac"},
    {"Swf", " -f swf -acodec  libmp3lame ", "clip_swf_mp3.swf", "swf", "mp3"},
    {"Avi", " -vcodec  mpeg4 -vtag divx  -acodec  libmp3lame ", "clip_mpeg4_mp3.avi", "avi", "mp3"},
    {"Flv", " -vcodec flv -acodec  libmp3lame ", "clip_flv_mp3.flv", "flv", "mp3"},
};

// One run of the test per entry of kCoverCases.
class CoverSources : public testing::TestWithParam<CoverCase> {};

// For each profile, each of three cover-carrying audio kinds is converted with the sound-only
// command. The output must hold the profile's audio codec and container, no real video stream,
// about 2 s of sound, and no "has not been used" message in the log.
TEST_P(CoverSources, GiveTheSoundAloneNeverAMovingVideo)
{
    const CoverCase& c = GetParam();
    auto dir = testsupport::MakeTempDir(std::string("mavrel-cover-") + c.name);
    // SCOPED_TRACE labels any failure inside with the kind that was being converted.
    for (const char* kind : {"mp3", "m4a", "flac"}) {
        SCOPED_TRACE(kind);
        std::string source = MakeCover(dir, kind);
        ASSERT_FALSE(source.empty());
        // The kind prefixes the output name, so the three outputs in one directory do not
        // overwrite one another.
        std::string output = (dir / (std::string(kind) + "_" + c.file)).string();
        std::string log;
        // RunProgram collects the converter's output into log and runs it in dir.
        ASSERT_EQ(testsupport::RunProgram(MavrelArgv(SoundOnlyCommand(source, c.pieces, output)), &log, dir.string()), 0)
            << log;
        std::string streams = Streams(output);
        // Matching "codec,audio," checks the audio codec and stream type together.
        EXPECT_NE(streams.find(std::string(c.audio) + ",audio,"), std::string::npos) << streams << log;
        EXPECT_NE(streams.find(c.container), std::string::npos) << streams;
        // A cover may stay as the file's picture, never as a video.
        EXPECT_EQ(streams.find(",video,0"), std::string::npos) << streams;
        // Within 0.2 s of the 2 s tone, so the sound was neither cut nor padded.
        EXPECT_NEAR(Duration(output, "a:0"), 2.0, 0.2) << streams;
        // Nothing unused reaches the converter's event log.
        EXPECT_EQ(log.find("has not been used"), std::string::npos) << log;
    }
}

// The name generator turns each case's name into the test's suffix, so case names must stay unique
// and valid as gtest names.
INSTANTIATE_TEST_SUITE_P(Profiles, CoverSources, testing::ValuesIn(kCoverCases),
                         [](const testing::TestParamInfo<CoverCase>& info) { return std::string(info.param.name); });

// A film that also carries cover art and subtitles, as downloaded and tagged
// ones do: its picture is converted, not dropped for the cover.
TEST(CoverSources, AVideoWithCoverArtKeepsItsPicture)
{
    // The source holds a moving picture, sound, a PNG cover and mov_text subtitles, each mapped in
    // from its own input.
    auto dir = testsupport::MakeTempDir("mavrel-video-with-cover");
    const std::string source = (dir / "film.mp4").string();
    std::ofstream(dir / "subs.srt") << "1\n00:00:00,000 --> 00:00:01,500\nHello\n";
    ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                      "sine=duration=2", "-f", "lavfi", "-i", "color=c=red:size=64x64:duration=0.04", "-i",
                      (dir / "subs.srt").string(), "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:v:0", "mpeg4",
                      "-c:v:1", "png", "-disposition:v:1", "attached_pic", "-c:a", "aac", "-c:s", "mov_text", source}),
              0);
    // Confirms the source really has a cover before conversion, so the test's result means
    // something.
    ASSERT_NE(Streams(source).find("png,video,1"), std::string::npos) << Streams(source);
    const std::pair<const char*, const char*> profiles[] = {
        {" -vcodec  mpeg4 -vtag divx  -acodec  libmp3lame ", "clip_mpeg4_mp3.avi"},
        {" -vcodec  libx264  -acodec  libfaac ", "clip_h264_aac.mp4"},
    };
    for (const auto& [pieces, file] : profiles) {
        SCOPED_TRACE(file);
        const std::string output = (dir / file).string();
        std::string log;
        // Unlike SoundOnlyCommand, this command carries video bitrate, size and rate, copies
        // subtitles and sets an empty title.
        ASSERT_EQ(testsupport::RunProgram(MavrelArgv(" -vsync 24 -async 24 -i \"" + source +
                                                     "\" -b 800k -s 160x120 -r 25.00 -scodec copy  -title \"\"  -ab 64.00k "
                                                     " -ac 2 -ar 44100.00 -vol 256" + pieces + " -y \"" + output + "\""),
                                          &log, dir.string()),
                  0)
            << log;
        const std::string streams = Streams(output);
        // The real picture must survive as a non-cover video stream lasting about 2 s.
        EXPECT_NE(streams.find(",video,0"), std::string::npos) << streams << log;
        EXPECT_NE(streams.find(",audio,"), std::string::npos) << streams;
        EXPECT_NEAR(Duration(output, "v:0"), 2.0, 0.2) << streams;
    }
}

// The PSP profiles: the source's picture, and sound whatever the source holds.
struct PspSource {
    // name labels the test. make holds ffmpeg options to write the source. extension names the
    // source file. sound and subtitles add a sine track and an SRT track to the source.
    const char* name;
    std::vector<std::string> make;  // ffmpeg output options after a test picture (and sound)
    const char* extension;
    bool sound;
    bool subtitles;
};

void PrintTo(const PspSource& s, std::ostream* os) { *os << s.name; }

// The silent sources and the elementary streams have no sound. Only the mp4 carries sound and
// subtitles.
const PspSource kPspSources[] = {
    {"SilentCinepakAvi", {"-c:v", "cinepak"}, "avi", false, false},
    {"SilentMpeg4Avi", {"-c:v", "mpeg4"}, "avi", false, false},
    {"SilentCameraMpeg2", {"-c:v", "mpeg2video", "-f", "mpeg"}, "mpg", false, false},
    // Elementary streams: the header's length is an estimate from its bit rate.
    {"Mpeg1ElementaryMpv", {"-c:v", "mpeg1video", "-f", "mpeg1video"}, "mpv", false, false},
    {"Mpeg1ElementaryMpg", {"-c:v", "mpeg1video", "-f", "mpeg1video"}, "mpg", false, false},
    {"Mp4WithMovText", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-c:s", "mov_text"}, "mp4", true, true},
};

class PspProfiles : public testing::TestWithParam<PspSource> {};

// Both PSP presets must give one real picture and one AAC sound track, with no subtitles. The
// sound must end within 0.15 s of the picture, even for a source without sound.
TEST_P(PspProfiles, GiveOnePictureAndOneSoundTrack)
{
    const PspSource& s = GetParam();
    auto dir = testsupport::MakeTempDir(std::string("mavrel-psp-") + s.name);
    std::string source = (dir / (std::string("source.") + s.extension)).string();
    // A three-second test picture is always the first input.
    std::vector<std::string> make = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3"};
    if (s.sound)
        make.insert(make.end(), {"-f", "lavfi", "-i", "sine=duration=3"});
    if (s.subtitles) {
        std::ofstream(dir / "subs.srt") << "1\n00:00:00,000 --> 00:00:01,500\nHello\n";
        // All three inputs are mapped explicitly, so the subtitle track ends up in the source.
        make.insert(make.end(), {"-i", (dir / "subs.srt").string(), "-map", "0", "-map", "1", "-map", "2"});
    }
    // The case's own codec and format options follow the inputs, and the output path comes last.
    make.insert(make.end(), s.make.begin(), s.make.end());
    make.push_back(source);
    ASSERT_EQ(Ffmpeg(make), 0);

    const char* presets[] = {
        " -vcodec  libx264  -acodec  libfaac  -f psp  -bufsize 10M  -maxrate 1500k -coder 1 -coder 1 -g 250 ",
        " -vcodec  mpeg4  -acodec  libfaac  -f psp  -bufsize 10M  -qscale 4 -bitexact ",
    };
    for (const char* preset : presets) {
        SCOPED_TRACE(preset);
        // Both presets write the same path; -y in the command lets the second run overwrite the
        // first.
        std::string output = (dir / "clip_psp.mp4").string();
        // As the converter writes it: audio options only for a source with sound.
        std::string command = " -vsync 24 -async 24 -i \"" + source +
                              "\" -b 768k -s 320x240 -r 29.97 -scodec copy  -title \"\" ";
        // Audio options go in only for a source with sound; silent sources get none at all.
        if (s.sound)
            command += " -ab 64.00k  -ac 2 -ar 24000.00";
        command += std::string(" -vol 256") + preset + " -y \"" + output + "\"";
        std::string log;
        ASSERT_EQ(testsupport::RunProgram(MavrelArgv(command), &log, dir.string()), 0) << log;
        std::string streams = Streams(output);
        EXPECT_NE(streams.find(",video,0"), std::string::npos) << streams;
        // An AAC track is expected even from a silent source.
        EXPECT_NE(streams.find("aac,audio,"), std::string::npos) << streams;
        EXPECT_EQ(streams.find("subtitle"), std::string::npos) << streams;
        // The silent track lasts as long as the picture.
        EXPECT_NEAR(Duration(output, "a:0"), Duration(output, "v:0"), 0.15) << streams;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, PspProfiles, testing::ValuesIn(kPspSources),
                         [](const testing::TestParamInfo<PspSource>& info) { return std::string(info.param.name); });

// Returns the largest frame presentation time ffprobe reports for the stream. It is 0 if there are
// no frames, and any line that does not parse counts as 0.
double LastFrameTime(const std::string& path, const char* stream)
{
    std::string text;
    testsupport::RunProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "frame=pts_time",
                             "-of", "csv=p=0", path},
                            &text);
    std::istringstream lines(text);
    double last = 0;
    for (std::string line; std::getline(lines, line);)
        last = std::max(last, std::atof(line.c_str()));
    return last;
}

// 30 frames a second for 2 s, then every third frame: the muxers that time
// frames by their count get a constant rate, so the picture lasts as long as
// the sound.
TEST(SourceFrameRate, AVariableRateKeepsPictureAndSoundTogether)
{
    auto dir = testsupport::MakeTempDir("mavrel-vfr");
    std::string source = (dir / "vfr.mp4").string();
    // The select keeps every frame before t=2 and then every third frame, and vfr keeps the gaps,
    // so the frame rate drops from 30 to 10 a second after 2 s.
    ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=30:duration=5", "-f", "lavfi", "-i",
                      "sine=duration=5", "-vf", "select='lt(t,2)+not(mod(n,3))'", "-fps_mode", "vfr", "-c:v", "libx264",
                      "-pix_fmt", "yuv420p", "-c:a", "aac", source}),
              0);
    // The AVI, SWF and FLV outputs, each with MP3 sound.
    const std::pair<const char*, const char*> profiles[] = {
        {" -vcodec  mpeg4 -vtag divx  -acodec  libmp3lame ", "clip.avi"},
        {" -f swf -acodec  libmp3lame ", "clip.swf"},
        {" -vcodec flv -acodec  libmp3lame ", "clip.flv"},
    };
    for (const auto& [pieces, file] : profiles) {
        std::string output = (dir / file).string();
        std::string log;
        ASSERT_EQ(testsupport::RunProgram(MavrelArgv(" -vsync 24 -async 24 -i \"" + source +
                                                     "\" -b 800k -s 240x0 -r 25.00 -scodec copy  -title \"\"  -ab 64.00k "
                                                     " -ac 1 -ar 44100.00 -vol 256" + pieces + " -y \"" + output + "\""),
                                          &log, dir.string()),
                  0)
            << log;
        // The last video frame and the last audio frame must lie within 0.2 s of each other.
        EXPECT_NEAR(LastFrameTime(output, "v"), LastFrameTime(output, "a"), 0.2) << file;
    }
}

// The title "-an" and the comment "-vn" read like ffmpeg options. The output must still hold both
// video and audio, and both tags must be stored as given.
TEST(SourceTags, ATagThatReadsLikeAnOptionStaysATag)
{
    std::string clip = testsupport::MakeClip({.seconds = 2, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-option-tags");
    std::string output = (dir / "clip_mpeg4_mp3.avi").string();
    std::string log;
    ASSERT_EQ(testsupport::RunProgram(MavrelArgv(" -vsync 24 -async 24 -i \"" + clip +
                                                 "\" -b 1200k -s 240x0 -r 25.00 -scodec copy  -title \"-an\"  -ab 64.00k "
                                                 " -ac 1 -ar 44100.00 -comment \"-vn\" -vol 256 -vcodec  mpeg4 -vtag divx "
                                                 " -acodec  libmp3lame  -y \"" + output + "\""),
                                      &log, dir.string()),
              0)
        << log;
    std::string streams = Streams(output);
    EXPECT_NE(streams.find("mpeg4,video,"), std::string::npos) << streams;
    EXPECT_NE(streams.find("mp3,audio,"), std::string::npos) << streams;
    std::string tags;
    // The format tags are printed as "TAG:key=value" lines, and the checks below search for them.
    testsupport::RunProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags=title,comment", "-of",
                             "default=nw=1", output},
                            &tags);
    EXPECT_NE(tags.find("TAG:title=-an"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:comment=-vn"), std::string::npos) << tags;
}

// Names and tag keys holding a line break and ffmpeg's own words must not
// hide a cover from the listing reader.
TEST(SourceListing, NamesAndKeysThatReadLikeTheListingHideNothing)
{
    // Each case copies a cover-carrying MP3 under a file name, or with a tag key, that holds a
    // line break and "[info] Stream mapping:". The converted AVI must have MP3 sound and no video
    // stream at all.
    auto dir = testsupport::MakeTempDir("mavrel-listing");
    std::string cover = MakeCover(dir, "mp3");
    ASSERT_FALSE(cover.empty());
    const struct {
        const char* what;
        std::string name;
        std::string key;
    } cases[] = {
        {"a name", "a\n[info] Stream mapping:\nb.mp3", ""},
        {"a name with the end on its own line", "a\n[info] Stream mapping:.mp3", ""},
        {"a key", "keyed.mp3", "x\n[info] Stream mapping:"},
        {"a key ending the line", "keyed2.mp3", "x\n[info] Stream mapping:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string source = (dir / c.name).string();
        // Stream copy keeps the cover exactly as it was; only the name or the added tag differs
        // between cases.
        std::vector<std::string> args = {"-i", cover, "-map", "0", "-c", "copy"};
        // A tag is added only for the key cases, with the value "v".
        if (!c.key.empty())
            args.insert(args.end(), {"-metadata", c.key + "=v"});
        args.push_back(source);
        ASSERT_EQ(Ffmpeg(args), 0);
        // Every case writes the same output path, and -y replaces it each time.
        std::string output = (dir / "clip_mpeg4_mp3.avi").string();
        std::string log;
        ASSERT_EQ(testsupport::RunProgram(MavrelArgv(" -vsync 24 -async 24 -i \"" + source +
                                                     "\" -b 1200k -s 240x0 -r 25.00 -scodec copy  -title \"\"  -ab 64.00k "
                                                     " -ac 1 -ar 44100.00 -vol 256 -vcodec  mpeg4 -vtag divx  -acodec "
                                                     " libmp3lame  -y \"" + output + "\""),
                                          &log, dir.string()),
                  0)
            << log;
        std::string streams = Streams(output);
        // Any "video" at all in the output means the cover was turned into a video stream.
        EXPECT_EQ(streams.find("video"), std::string::npos) << streams << log;
        EXPECT_NE(streams.find("mp3,audio,"), std::string::npos) << streams;
    }
}

TEST(SourceSubtitles, CopiedSubRipStaysSubRipWithoutAnyPictureOption)
{
    // An MKV whose name contains a space and which carries copied SRT subtitles.
    std::string clip = testsupport::MakeClip({.seconds = 2, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-subrip");
    std::ofstream(dir / "subs.srt") << "1\n00:00:00,000 --> 00:00:01,500\nHello\n";
    std::string source = (dir / "with subs.mkv").string();
    ASSERT_EQ(Ffmpeg({"-i", clip, "-i", (dir / "subs.srt").string(), "-map", "0", "-map", "1", "-c", "copy", "-c:s",
                      "srt", source}),
              0);
    // With no codec options, and again with H.264 and Vorbis, copying the subtitles must keep them
    // as SubRip.
    for (const char* extra : {"", " -vcodec libx264 -acodec libvorbis -ab 96k"}) {
        std::string output = (dir / "clip.mkv").string();
        std::string log;
        ASSERT_EQ(testsupport::RunProgram(
                      MavrelArgv(" -i \"" + source + "\"" + extra + " -scodec copy -y \"" + output + "\""), &log,
                      dir.string()),
                  0)
            << log;
        std::string streams = Streams(output);
        EXPECT_NE(streams.find("subrip,subtitle,"), std::string::npos) << streams << log;
    }
}

// What reaches the converter: ffmpeg's real warnings and errors only.
TEST(SourceMessages, ACleanConversionPassesOnNoListing)
{
    // Runs with and without a size option. Neither run's log may contain any of ffmpeg's listing
    // markers: only real warnings and errors may pass through.
    std::string clip = testsupport::MakeClip({.seconds = 2, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-quiet");
    for (const char* options : {" -s 240x0 -vcodec mpeg4", " -vcodec mpeg4"}) {
        std::string output = (dir / "clip.avi").string();
        std::string log;
        ASSERT_EQ(testsupport::RunProgram(
                      MavrelArgv(" -i \"" + clip + "\"" + options + " -acodec libmp3lame -y \"" + output + "\""), &log,
                      dir.string()),
                  0)
            << log;
        for (const char* listing : {"Input #", "Stream mapping:", "Output #", "Stream #", "Metadata:", "Duration:"})
            EXPECT_EQ(log.find(listing), std::string::npos) << listing << "\n" << log;
    }
}

TEST(SourceMessages, AnUnreadableSourceStillShowsFfmpegsOwnError)
{
    auto dir = testsupport::MakeTempDir("mavrel-unreadable");
    std::string source = (dir / "broken.avi").string();
    // 4096 bytes of 'x' form a file with no readable container.
    std::ofstream(source) << std::string(4096, 'x');
    for (const char* options : {" -s 120x0 -vcodec mpeg4", " -vcodec mpeg4"}) {
        SCOPED_TRACE(options);
        std::string log;
        // The converter must fail, while still passing on ffmpeg's own "Invalid data" error, with
        // the file: prefix and the path, and also adding a line of its own starting with "mavrel:
        // ".
        EXPECT_NE(testsupport::RunProgram(MavrelArgv(" -i \"" + source + "\"" + options + " -y \"" +
                                                     (dir / "out.avi").string() + "\""),
                                          &log, dir.string()),
                  0);
        EXPECT_NE(log.find("file:" + source + ": Invalid data found when processing input"), std::string::npos) << log;
        EXPECT_NE(log.find("mavrel: "), std::string::npos) << log;
    }
}

TEST(SourceMessages, AZeroFrameRateIsRefusedByMavrel)
{
    std::string clip = testsupport::MakeClip({.seconds = 2, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-rate0");
    std::string log;
    // -r 0 must fail with mavrel's own message and no "Invalid framerate" from ffmpeg, and no
    // output file may be left behind.
    EXPECT_NE(testsupport::RunProgram(MavrelArgv(" -vsync 24 -async 24 -i \"" + clip +
                                                 "\" -b 1200k -s 240x0 -r 0 -vcodec mpeg4 -y \"" +
                                                 (dir / "out.avi").string() + "\""),
                                      &log, dir.string()),
              0);
    EXPECT_NE(log.find("mavrel: cannot convert: the frame rate \"0\""), std::string::npos) << log;
    EXPECT_EQ(log.find("Invalid framerate"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(dir / "out.avi"));
}

}  // namespace
