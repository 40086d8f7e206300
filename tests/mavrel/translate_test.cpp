// The translation table, case by case, without running anything.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ConverterMode.h"
#include "MavrelRun.h"
#include "TestSupport.h"
#include "Lav.h"
#include "Translate.h"

namespace {

using mavrel::MediaFacts;
using mavrel::Translation;

// Builds the facts of a source that opened and holds both a picture and sound, and is the default
// for TranslateText, so every table row is translated as if a probe had found this source.
MediaFacts AudioVideo()
{
    MediaFacts f;
    // Every other field keeps its MediaFacts default, so no cover, image or subtitle cases arise
    // unless a test sets them.
    f.opened = true;
    f.durationSeconds = 2;
    f.width = 320;
    f.height = 240;
    f.hasVideo = true;
    f.hasAudio = true;
    return f;
}

using mavreltest::Split;

// Splits the text the way the old command line would have been split, parses it as the old
// command, and translates it against the given facts and optional script source. The text starts
// after the mode argument, so it usually begins with a blank.
Translation TranslateText(const std::string& text, const MediaFacts& facts = AudioVideo(), const mavrel::AvsSource* avs = nullptr)
{
    return mavrel::TranslateOld(mavrel::ParseOldCommand(Split(text)), facts, avs);
}

// Wraps each argument in brackets so that a search piece such as "[-c:v][libxvid]" matches only an
// option followed directly by that value, never a piece of a longer argument.
std::string Joined(const Translation& t)
{
    std::string s;
    // An empty argument list gives an empty string, so any Has check on it is false.
    for (const auto& a : t.args)
        s += "[" + a + "]";
    return s;
}

// This is a plain substring search on the bracketed form. A piece without brackets, such as
// "title=", matches inside any argument, and the absent lists rely on that to reject a value
// anywhere.
bool Has(const Translation& t, const std::string& piece) { return Joined(t).find(piece) != std::string::npos; }

// Puts each note on its own line. It is used for failure messages and for substring checks on what
// the translation reports.
std::string Notes(const Translation& t)
{
    std::string s;
    for (const auto& n : t.notes)
        s += n + "\n";
    return s;
}

// Describes one table row: a name printed for the row, the command, pieces that must appear in the
// bracketed arguments, and pieces that must not.
struct Case {
    const char* what;
    const char* command;      // what follows the mode argument
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// GoogleTest calls this to print a parameter, so a failing row shows its description rather than
// the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class TranslateTable : public testing::TestWithParam<Case> {};

TEST_P(TranslateTable, GivesTheFfmpegOptions)
{
    const Case& c = GetParam();
    Translation t = TranslateText(c.command);
    // This check is fatal. A row whose command is refused stops here, before its present and
    // absent pieces are searched in an empty list.
    ASSERT_EQ(t.error, "") << c.command;
    for (const auto& p : c.present)
        EXPECT_TRUE(Has(t, p)) << p << " missing from " << Joined(t) << "\n" << Notes(t);
    // An absent piece must not occur anywhere in the joined text. A short piece such as "rc_eq"
    // therefore rules out the option name and any value containing it.
    for (const auto& p : c.absent)
        EXPECT_FALSE(Has(t, p)) << p << " should not be in " << Joined(t);
}

// Worked examples the rows encode: -vol 128 becomes volume=128/256=0.5, while 256 adds no filter.
// -s 240x0 becomes scale=240:-2. In the crop row, croptop 8 plus cropbottom 8 give ih-16 with a y
// offset of 8, and padleft 4 plus padright 4 give iw+8 with an x offset of 4. Deinterlacing comes
// first, then crop, scale and pad. -b 1200k becomes 1200000, and -ac 5 becomes 6 channels.
const Case kCases[] = {
    {"format head: vsync 24 is a constant-rate mode, async a resampler",
     " -vsync 24 -async 24 -i \"/in/a b.mp4\" -vcodec mpeg4 -acodec libmp3lame -y \"/out/x.avi\"",
     {"[-fps_mode:v][cfr]", "[-af][aresample=async=24:first_pts=0]", "[-i][file:/in/a b.mp4]", "[-y][file:/out/x.avi]"},
     {"[-vsync]", "[-async]"}},
    {"a tag's value is the next argument, even one that reads like an option",
     " -i \"/in/a.mp4\" -title \"-an\" -author \"-vn\" -comment \"-i\" -album \"-y\" -y \"/o.avi\"",
     {"[-metadata][title=-an]", "[-metadata][artist=-vn]", "[-metadata][comment=-i]", "[-metadata][album=-y]",
      "[-i][file:/in/a.mp4]", "[-y][file:/o.avi]"},
     {"[-an]", "[-vn]"}},
    {"any value-taking option takes the next argument",
     " -i \"/in/a.mp4\" -aspect -an -alang -vn -y \"/o.avi\"",
     {"[-aspect][-an][-metadata:s:a:0][language=-vn][-y]"}, {"[-vn]"}},
    {"tags become metadata, author is artist, empty title dropped",
     " -i \"/in/a.mp4\" -title \"\"  -author \"Ann\" -album \"LP\" -copyright \"(c) me\" -comment \"a note\" -y \"/o.mp3\"",
     {"[-metadata][artist=Ann]", "[-metadata][album=LP]", "[-metadata][copyright=(c) me]", "[-metadata][comment=a note]"},
     {"title=", "[-author]", "[-title]"}},
    {"title with blanks stays one value", " -i \"/in/a.mp4\" -title \"x /home/u/notes.txt\" -y \"/o.avi\"",
     {"[-metadata][title=x /home/u/notes.txt]", "[-y][file:/o.avi]"}, {"[file:/home/u/notes.txt]"}},
    {"volume 256 is unchanged", " -i \"/in/a.mp4\" -vol 256 -y \"/o.avi\"", {}, {"volume"}},
    {"volume 128 halves", " -i \"/in/a.mp4\" -vol 128 -y \"/o.avi\"", {"[-af][volume=0.5]"}, {"[-vol]"}},
    {"default size keeps the aspect with an even height", " -i \"/in/a.mp4\" -s 240x0 -y \"/o.avi\"",
     {"[-vf][setsar=sar=sar:max=10000,scale=240:-2]"}, {"[-s]"}},
    {"full size scales", " -i \"/in/a.mp4\" -s 320x240 -y \"/o.avi\"", {"[-vf][setsar=sar=sar:max=10000,scale=320:240]"}, {}},
    {"rates: fractional audio bit rate and sampling rate, frame rate kept",
     " -i \"/in/a.mp4\" -b 1200k -r 25.00 -ab 64.00k  -ac 1 -ar 44100.00 -y \"/o.avi\"",
     {"[-b:v][1200000]", "[-r][25.00]", "[-b:a][64000]", "[-ac][1]", "[-ar][44100]"}, {"44100.00"}},
    {"5.1 channels", " -i \"/in/a.mp4\" -ac 5 -acodec aac -y \"/o.mp4\"", {"[-ac][6]"}, {}},
    {"libfaac, xvid, h264 renamed", " -i \"/in/a.mp4\" -vcodec xvid -acodec libfaac -y \"/o.avi\"",
     {"[-c:v][libxvid]", "[-c:a][aac]"}, {"libfaac"}},
    {"decoders named as encoders", " -i \"/in/a.mp4\" -acodec liba52 -y \"/o.avi\"", {"[-c:a][ac3]"}, {}},
    {"libfaad as encoder", " -i \"/in/a.mp4\" -acodec libfaad -y \"/o.mp4\"", {"[-c:a][aac]"}, {}},
    {"empty codec piece leaves the format's default",
     " -i \"/in/a.mp4\" -vcodec  -acodec  libmp3lame  -y \"/o/clip__mp3.avi\"", {"[-c:a][libmp3lame]"}, {"[-c:v]"}},
    {"vtag and qscale renamed", " -i \"/in/a.mp4\" -vcodec mpeg4 -vtag divx -qscale 4 -y \"/o.avi\"",
     {"[-tag:v][divx]", "[-q:v][4]"}, {"[-vtag]", "[-qscale]"}},
    {"iPod 11: old flags, trell becomes trellis",
     " -i \"/in/a.mp4\" -vcodec  libx264  -acodec  libfaac  -flags +aic+mv4+trell -mbd 2 -cmp 2 -subcmp 2 -g 250 "
     "-qmin 10 -qmax 51 -y \"/o.mp4\"",
     {"[-flags][+aic+mv4]", "[-trellis:v][1]", "[-cmp:v][2]", "[-g:v][250]", "[-qmax:v][51]"}, {"trell]"}},
    {"iPod 10 on x264: partitions, motion search, rc_eq dropped",
     " -i \"/in/a.mp4\" -vcodec  libx264  -flags +loop -cmp +chroma -partitions "
     "+parti4x4+partp4x4+partp8x8+partb8x8 -me umh -subq 7 -trellis 2 -refs 1 -coder 0 -me_range 16 -g 300 "
     "-keyint_min 25 -sc_threshold 40 -i_qfactor 0.71 -maxrate 10M -bufsize 10M -rc_eq \"blurCplx^(1-qComp)\" "
     "-qcomp 0.6 -qmin 10 -qmax 51 -qdiff 4 -level 30 -y \"/o.mp4\"",
     {"[-partitions:v][i4x4,p4x4,p8x8,b8x8]", "[-motion-est:v][umh]", "[-coder:v][0]", "[-bufsize:v][10M]",
      "[-maxrate:v][10M]", "[-level:v][30]", "[-sc_threshold:v][40]", "[-flags][+loop]", "[-trellis:v][2]"},
     {"rc_eq", "[-me]"}},
    {"PSP 2 on x264: flags2 split", " -i \"/in/a.mp4\" -vcodec  libx264  -flags2 +mixed_refs+brdo -bidir_refine 1 "
                                    "-bf 1 -b_strategy 1 -bt 48k -y \"/o.mp4\"",
     {"[-mixed-refs:v][1]", "[-bf:v][1]", "[-b_strategy:v][1]", "[-bt:v][48k]"}, {"brdo", "flags2"}},
    {"built-in encoder: rc_eq with old names dropped, bufsize without maxrate dropped",
     " -i \"/in/a.mp4\" -vcodec mpeg4 -bufsize 10M -rc_eq \"blurCplx^(1-qComp)\" -coder 1 -y \"/o.mp4\"", {},
     {"rc_eq", "bufsize", "coder"}},
    {"built-in encoder keeps a valid equation", " -i \"/in/a.mp4\" -vcodec mpeg4 -rc_eq \"tex^qComp\" -y \"/o.avi\"",
     {"[-rc_eq:v][tex^qComp]"}, {}},
    {"bit rate above max rate is lowered", " -i \"/in/a.mp4\" -b 1200k -vcodec mpeg4 -maxrate 768k -y \"/o.mp4\"",
     {"[-b:v][768000]"}, {"1200000"}},
    {"iPod 8: vlevel is level, bitexact a flag",
     " -i \"/in/a.mp4\" -vcodec libx264 -coder 0 -g 250 -vlevel 13 -bitexact -y \"/o.mp4\"",
     {"[-level:v][13]", "[-flags][+bitexact]"}, {"vlevel", "[-bitexact]"}},
    {"scodec copy without subtitle streams adds nothing", " -i \"/in/a.mp4\" -scodec copy -y \"/o.avi\"", {},
     {"-c:s", "-scodec"}},
    {"crop, pad, deinterlace become filters in order",
     " -i \"/in/a.mp4\" -croptop 8 -cropbottom 8 -padleft 4 -padright 4 -padcolor 102030 -deinterlace -s 320x240 "
     "-y \"/o.avi\"",
     {"[-vf][yadif,crop=iw-0:ih-16:0:8,setsar=sar=sar:max=10000,scale=320:240,pad=iw+8:ih+0:4:0:0x102030]"}, {"[-croptop]"}},
    {"trim: a start at zero seeks nowhere", " -i \"/in/a.avi\" -ss 00:00:00 -t 4 -y \"/o.mkv\"", {"[-t][4]"}, {"[-ss]"}},
    {"trim: start before the input, duration after", " -i \"/in/a.mp4\" -ss 00:00:01 -t 1 -y \"/o.avi\"",
     {"[-ss][00:00:01][-protocol_whitelist][file][-i]", "[-t][1]"}, {}},
    {"target: the norm comes from the frame rate",
     "  -vsync 24 -async 24 -i \"/in/a.mp4\" -r 25.00 -target vcd -acodec mp2 -mbd 2 -qmin 2 -y \"/o.mpg\"",
     {"[-target][pal-vcd]", "[-mbd:v][2]"}, {}},
    {"rates before a target are the target's",
     " -i \"/in/a.mp4\" -b 1200k -ab 64.00k -target ntsc-vcd -b 1000k -y \"/o.mpg\"",
     {"[-target][ntsc-vcd][-b:v][1000000]"}, {"1200000", "64000"}},
    {"generic form: bare switches, stray words and device options",
     " -i \"/in/a.mp4\" -an  -tvstd NTSC -vhook x.so -newvideo word -y \"/o.avi\"", {"[-an]"},
     {"tvstd", "vhook", "word", "newvideo"}},
    {"old map syntax", " -i \"/in/a.mp4\" -map 0.0 -map 0.1:0.0 -y \"/o.avi\"", {"[-map][0:0]", "[-map][0:1]"}, {}},
    {"unknown keys pass only when FFmpeg knows them",
     " -i \"/in/a.mp4\" -vcodec libx264 -preset veryfast -nonsense 3 -y \"/o.mp4\"", {"[-preset][veryfast]"},
     {"nonsense"}},
    {"an unknown key without a value never takes the next option as its value",
     " -i \"/in/a.mp4\" -vcodec libx264 -preset  -b 1200k -y \"/o.mp4\"", {"[-b:v][1200000]"}, {"[-preset]"}},
    {"renamed video and audio extras",
     " -i \"/in/a.mp4\" -vframes 10 -aframes 20 -atag mp4a -aq 4 -alang eng -intra -y \"/o.mp4\"",
     {"[-frames:v][10]", "[-frames:a][20]", "[-tag:a][mp4a]", "[-q:a][4]", "[-metadata:s:a:0][language=eng]",
      "[-g:v][1]"},
     {}},
    // The old encoder's defaults where the command leaves them out.
    {"x264 as the old encoder wrote it: Baseline, 8-bit 4:2:0",
     " -i \"/in/a.mp4\" -vcodec  libx264  -acodec  libfaac  -qmin 10 -qmax 51 -y \"/o.mp4\"",
     {"[-bf:v][0]", "[-coder:v][0]", "[-8x8dct:v][0]", "[-weightp:v][0]", "[-weightb:v][0]", "[-pix_fmt][yuv420p]"},
     {}},
    {"x264 takes what the command asks: CABAC, B-frames, 8x8 transform, weighted B, pixels",
     " -i \"/in/a.mp4\" -vcodec libx264 -coder 1 -bf 2 -flags2 +dct8x8+wpred -pix_fmt yuv422p -y \"/o.mp4\"",
     {"[-coder:v][1]", "[-bf:v][2]", "[-8x8dct:v][1]", "[-weightb:v][1]", "[-pix_fmt][yuv422p]", "[-weightp:v][0]"},
     {"[-coder:v][0]", "[-bf:v][0]", "[-8x8dct:v][0]", "[-weightb:v][0]", "yuv420p"}},
    {"x264 options given under FFmpeg's own names are kept",
     " -i \"/in/a.mp4\" -vcodec libx264 -weightp 2 -weightb 1 -y \"/o.mp4\"", {"[-weightp][2]", "[-weightb][1]"},
     {"[-weightp:v]", "[-weightb:v]"}},
    {"x264 as the mp4 container's default encoder", " -i \"/in/a.mp4\" -b 768k -y \"/o.mp4\"",
     {"[-bf:v][0]", "[-pix_fmt][yuv420p]"}, {}},
    {"Theora, VP8 and VP9 write 8-bit 4:2:0",
     " -i \"/in/a.mov\" -vcodec libtheora -acodec vorbis -y \"/o.ogv\"", {"[-pix_fmt][yuv420p]"}, {"[-bf:v]"}},
    {"VP8", " -i \"/in/a.mov\" -vcodec libvpx -acodec vorbis -y \"/o.webm\"", {"[-pix_fmt][yuv420p]"}, {}},
    {"VP9", " -i \"/in/a.mov\" -vcodec libvpx-vp9 -y \"/o.webm\"", {"[-pix_fmt][yuv420p]"}, {}},
    {"other encoders keep their own defaults", " -i \"/in/a.mp4\" -vcodec mpeg4 -s 320x240 -y \"/o.mp4\"", {},
     {"[-bf:v]", "[-pix_fmt]", "[-coder:v]"}},
    {"no video, no picture defaults", " -i \"/in/a.mp4\" -vn -acodec libfaac -y \"/o.m4a\"", {},
     {"[-bf:v]", "[-pix_fmt]"}},
    {"FLV cannot carry a pixel shape: scaled as before", " -i \"/in/a.avi\" -vcodec flv -s 320x240 -y \"/o.flv\"",
     {"[-vf][scale=320:240]"}, {"setsar"}},
    {"SWF likewise", " -i \"/in/a.avi\" -f swf -s 320x240 -y \"/o.swf\"", {"[-vf][scale=320:240]"}, {"setsar"}},
};

// Each row becomes its own test named from the Rows prefix, so one failing row does not hide the
// others.
INSTANTIATE_TEST_SUITE_P(Rows, TranslateTable, testing::ValuesIn(kCases));

TEST(Translate, RefusesWhatCannotBeDone)
{
    // Each pair holds a command that must be refused and a fragment its error text must contain.
    // The fragment is matched by a case-sensitive substring search.
    const std::pair<const char*, const char*> cases[] = {
        {" -i \"/in/a.mp4\" -acodec libamr_nb -y \"/o.3gp\"", "AMR"},
        {" -i \"/in/a.mp4\" -acodec amr_wb -y \"/o.3gp\"", "AMR"},
        {" -i \"/in/a.mp4\" -ss 00:01:00 -t -30 -y \"/o.avi\"", "end time"},
        {" -i \"/in/a.mp4\" -f nosuchformat -y \"/o.avi\"", "nosuchformat"},
        {" -i \"/in/a.mp4\" -r 0 -y \"/o.avi\"", "frame rate"},
        {" -i \"/in/a.mp4\" -r 0.00 -y \"/o.avi\"", "frame rate"},
        {" -i \"/in/a.mp4\" -r 0/1 -y \"/o.avi\"", "frame rate"},
        {" -vsync 24 -async 24 -y \"/o.avi\"", "input"},
        {" -i \"/in/a.mp4\" -vcodec mpeg4 -y", "output"},
        {"", "input"},
    };
    // The empty command has no -i at all, so its error must name the input.
    for (const auto& [command, why] : cases) {
        Translation t = TranslateText(command);
        EXPECT_NE(t.error.find(why), std::string::npos) << command << " -> " << t.error;
    }
}

// This command mixes routine renames (-vsync, libfaac), a change of the result (a bit rate lowered
// to the max rate) and dropped pieces (+brdo, -me_threshold). Only the last two kinds may show in
// the notes.
TEST(Translate, ChangesAreNoted)
{
    // Drops and changes of the result are told; routine renames are not.
    Translation t = TranslateText(" -vsync 24 -i \"/in/a.mp4\" -vcodec libx264 -acodec libfaac -flags2 +brdo "
                                  "-me_threshold 3 -b 1200k -maxrate 768k -y \"/o.mp4\"");
    std::string notes = Notes(t);
    // A missing word counts as passing, so these two checks only prove the renames are not
    // reported.
    EXPECT_EQ(notes.find("vsync"), std::string::npos) << notes;
    EXPECT_EQ(notes.find("libfaac"), std::string::npos) << notes;
    EXPECT_NE(notes.find("lowered"), std::string::npos) << notes;
    EXPECT_NE(notes.find("brdo"), std::string::npos) << notes;
    EXPECT_NE(notes.find("-me_threshold"), std::string::npos) << notes;
}

TEST(Translate, ACoverPictureKeepsItsOwnSizeAndTiming)
{
    // -vol 512 is twice the neutral 256, which is why volume=2 is expected after the resampler in
    // the same -af chain.
    const char* command = " -vsync 24 -async 24 -i \"/in/a.mp3\" -s 240x0 -vol 512 -y \"/o.avi\"";
    MediaFacts cover = AudioVideo();
    cover.hasVideo = false;
    cover.hasCover = true;
    // With a cover and no moving picture, neither the size nor the vsync option may produce video
    // options.
    Translation t = TranslateText(command, cover);
    EXPECT_FALSE(Has(t, "-vf")) << Joined(t);
    EXPECT_FALSE(Has(t, "-fps_mode")) << Joined(t);
    // Both audio options share a single -af, with the resampler first and the volume second.
    EXPECT_TRUE(Has(t, "[-af][aresample=async=24:first_pts=0,volume=2]")) << Joined(t);
    // The same command with the default facts scales again, so the result hangs on the facts, and
    // dependsOnSource must say so.
    t = TranslateText(command);
    EXPECT_TRUE(Has(t, "[-vf][setsar=sar=sar:max=10000,scale=240:-2]")) << Joined(t);
    EXPECT_TRUE(t.dependsOnSource);
}

// The video builders' commands for a source the converter found without a
// picture: no video options, only the builder's pieces.
TEST(Translate, ACoverIsNeverAMovingVideo)
{
    MediaFacts cover = AudioVideo();
    cover.hasVideo = false;
    cover.hasCover = true;
    // The cover is found with no size, so no picture size can leak into a scale filter.
    cover.width = cover.height = 0;
    const struct {
        const char* pieces;
        const char* output;
        // When a format is given, the translation must write "-f" with that format, even where the
        // pieces asked for another one such as psp.
        const char* format;  // "-f" written, or nullptr
    } cases[] = {
        {" -vcodec libx264 -acodec libfaac -qmin 10 -qmax 51 -maxrate 768k -bufsize 10M", "/o.mp4", nullptr},
        {" -vcodec  mpeg4  -acodec  libfaac -f psp  -bufsize 10M -maxrate 1500k", "/o.mp4", "mp4"},
        {" -vcodec  mpeg4 -vtag divx  -acodec  libmp3lame", "/o.avi", nullptr},
        {" -vcodec flv -acodec  libmp3lame", "/o.flv", nullptr},
        {" -vcodec  mpeg4  -acodec  libmp3lame", "/o.mov", nullptr},
        {" -vcodec h263 -acodec  libfaac  -f 3gp", "/o.3gp", "3gp"},
        {" -f swf -acodec  libmp3lame", "/o.swf", "swf"},
    };
    for (const auto& c : cases) {
        // Each case combines the same audio head with one builder's pieces and its output path.
        std::string command = std::string(" -vsync 24 -async 24 -i \"/in/a.mp3\" -ab 128.00k -ac 2 -ar 44100.00 -vol 256") +
                              c.pieces + " -y \"" + c.output + "\"";
        Translation t = TranslateText(command, cover);
        ASSERT_EQ(t.error, "") << command;
        EXPECT_TRUE(Has(t, "[-vn]")) << Joined(t);
        EXPECT_FALSE(Has(t, "-vf")) << Joined(t);
        // The psp muxer name must be gone even where the pieces asked for it. The format row
        // expects mp4 in its place.
        EXPECT_FALSE(Has(t, "[psp]")) << Joined(t);
        if (c.format)
            EXPECT_TRUE(Has(t, std::string("[-f][") + c.format + "]")) << Joined(t);
        EXPECT_NE(Notes(t).find("cover"), std::string::npos) << Notes(t);
        // Without the probe a cover cannot be seen: the listing is checked.
        EXPECT_TRUE(TranslateText(command, mavrel::AssumedFacts()).dependsOnSource) << command;
        // The -vn comes only from the cover facts. With a real picture the same command keeps its
        // video.
        EXPECT_FALSE(Has(TranslateText(command, AudioVideo()), "[-vn]")) << command;
    }
    // A muxer that keeps a picture as the file's cover keeps it as before.
    Translation mp3 = TranslateText(" -i \"/in/a.mp3\" -acodec libmp3lame -y \"/o.mp3\"", cover);
    // An mp3 output receives no -vn, even with the cover facts.
    EXPECT_FALSE(Has(mp3, "[-vn]")) << Joined(mp3);
}

TEST(Translate, PspGetsOnePictureAndOneSoundTrack)
{
    // The head includes a trim-free rate, size and -scodec copy. The psp tail fixes the output
    // format that the subtitle and silence checks depend on.
    const std::string head = " -vsync 24 -async 24 -i \"/in/a.avi\" -b 1200k -s 320x240 -r 25.00 -scodec copy  -title \"\" ";
    const std::string psp = " -vol 256 -vcodec  libx264  -acodec  libfaac  -f psp  -bufsize 10M  -maxrate 1500k -y \"/o.mp4\"";
    MediaFacts silent = AudioVideo();
    silent.hasAudio = false;
    // The stated 3.5 seconds does not appear in the expected arguments. The silent track is
    // bounded by -shortest instead.
    silent.durationSeconds = 3.5;
    Translation t = TranslateText(head + psp, silent);
    ASSERT_EQ(t.error, "");
    // Endless and ended with the picture, whatever length the source states.
    EXPECT_TRUE(Has(t, "[-i][file:/in/a.avi][-f][lavfi][-i][anullsrc=channel_layout=stereo:sample_rate=44100][-shortest]"))
        << Joined(t);
    EXPECT_TRUE(Has(t, "[-f][psp]")) << Joined(t);
    // A trim start does not replace -shortest as the way the generated sound is ended.
    t = TranslateText(head + " -ss 00:00:01" + psp, silent);
    EXPECT_TRUE(Has(t, "[-shortest]")) << Joined(t);
    // A source with sound needs nothing added.
    EXPECT_FALSE(Has(TranslateText(head + psp), "anullsrc"));
    // Without probed facts, the translation can only flag that the run needs a picture and a sound
    // track.
    EXPECT_TRUE(TranslateText(head + psp, mavrel::AssumedFacts()).needsPictureAndSound);

    // Subtitles the psp container would take in plain MP4 are left out.
    MediaFacts subtitled = AudioVideo();
    // A single MP4 text subtitle stream is enough to trigger the subtitle handling below.
    subtitled.subtitleCodecs = {AV_CODEC_ID_MOV_TEXT};
    t = TranslateText(head + psp, subtitled);
    EXPECT_TRUE(Has(t, "[-sn]")) << Joined(t);
    EXPECT_FALSE(Has(t, "-c:s")) << Joined(t);
    // The same subtitled source written as plain MP4, without -f psp, keeps its subtitles through
    // -c:s copy.
    t = TranslateText(head + " -vol 256 -vcodec libx264 -acodec libfaac -y \"/o.mp4\"", subtitled);
    EXPECT_TRUE(Has(t, "[-c:s][copy]")) << Joined(t);
}

TEST(Translate, WithoutCoverSubtitlesOrStillImageTheSourceChangesNothing)
{
    // What ffmpeg is told must not hang on facts mavrel learns only by probing,
    // except for covers, subtitles and still images.
    MediaFacts audioOnly = AudioVideo(), videoOnly = AudioVideo(), silentImage = AudioVideo();
    // Four fact sets vary sound, picture and image while every command below stays free of covers
    // and subtitles.
    audioOnly.hasVideo = false;
    audioOnly.width = audioOnly.height = 0;
    videoOnly.hasAudio = false;
    silentImage.hasAudio = false;
    silentImage.isImage = true;
    const char* commands[] = {
        " -vsync 24 -async 24 -i \"/in/a.mp4\" -b 1200k -s 240x0 -r 25.00 -scodec copy  -title \"\"  -ab 64.00k  -ac 1 "
        "-ar 44100.00 -vol 256 -vcodec  mpeg4 -vtag divx  -acodec  libmp3lame  -y \"/o.avi\"",
        " -i \"/in/a.mp4\" -vcodec libx264 -deinterlace -croptop 8 -padbottom 8 -vol 512  -async 24 -vsync 24  -y "
        "\"/o.mkv\"",
        " -vsync 24 -async 24 -i \"/in/a.mp3\" -ab 64.00k  -ac 1 -ar 44100.00 -vol 256 -vn -acodec libmp3lame  -y "
        "\"/o.mp3\"",
    };
    // For each command, the bracketed result under every fact set must equal the result under
    // AssumedFacts. Any option that hangs on a probed fact breaks the equality.
    for (const char* command : commands) {
        Translation assumed = TranslateText(command, mavrel::AssumedFacts());
        for (const MediaFacts& facts : {AudioVideo(), audioOnly, videoOnly, silentImage})
            EXPECT_EQ(Joined(TranslateText(command, facts)), Joined(assumed)) << command;
    }
    // An audio-only command from an mp3 with -vn is expected not to need a probe.
    EXPECT_FALSE(TranslateText(commands[2]).dependsOnSource) << "an audio conversion never needs a probe";
    // A png with -loop_input is the still-image case, so this translation is expected to depend on
    // the source.
    EXPECT_TRUE(TranslateText(" -i \"/in/a.png\" -loop_input -y \"/o.mp4\"").dependsOnSource);
}

TEST(Translate, ScriptFrameRateHandling)
{
    // The fields are the path the script loads, its frame rate and whether frames are converted to
    // that rate.
    mavrel::AvsSource convert{"/in/a.asf", 23.976, true};
    Translation t = TranslateText(" -i \"/prog/input.avs\" -y \"/o.avi\"", AudioVideo(), &convert);
    // 23.976 is written as the exact NTSC fraction 24000/1001 in an fps filter, and the script's
    // source file replaces the .avs as the input.
    EXPECT_TRUE(Has(t, "[-vf][fps=24000/1001]")) << Joined(t);
    EXPECT_TRUE(Has(t, "[-i][file:/in/a.asf]")) << Joined(t);
    // Without frame conversion the rate is still a target: frames are never re-timed.
    mavrel::AvsSource assume{"/in/a.mov", 23.976, false};
    t = TranslateText(" -i \"/prog/input.avs\" -y \"/o.avi\"", AudioVideo(), &assume);
    EXPECT_TRUE(Has(t, "[-vf][fps=24000/1001]")) << Joined(t);
    // The whitelist must sit directly before -i. Without conversion, no -r may be written
    // alongside the fps filter.
    EXPECT_TRUE(Has(t, "[-protocol_whitelist][file][-i][file:/in/a.mov]")) << Joined(t);
    EXPECT_FALSE(Has(t, "[-r]")) << Joined(t);
}

TEST(AvsScript, ReadsTheThreeFormsAsTheConverterWritesThem)
{
    const struct {
        const char* call;
        double fps;
        bool convert;
    } forms[] = {
        {"DirectShowSource(\"%s\", fps=23.976, convertfps=true )", 23.976, true},
        {"DirectShowSource(\"%s\", fps=23.976, convertfps=false )", 23.976, false},
        {"DirectShowSource(\"%s\")", 0, false},
    };
    // The path holds quotes, parentheses, a comma and blanks, so the parser must read the quoted
    // argument up to its real end.
    const std::string path = "/home/u/My \"odd\" (1), clip.asf";
    for (const auto& f : forms) {
        char call[512];
        // The path is inserted into the call as is, inside its quotes, so the call text carries
        // the same raw quotes the converter's script would.
        snprintf(call, sizeof call, f.call, path.c_str());
        // The lines end in CR LF, with the plugin line first and "return last" at the end.
        std::string text = std::string("LoadPlugin(\"plugin\\DirectShowSource.dll\")\r\n") + call + "\r\nreturn last";
        mavrel::AvsSource s;
        std::string error;
        ASSERT_TRUE(mavrel::ParseAvsScript(text, &s, &error)) << error;
        EXPECT_EQ(s.sourcePath, path);
        // The bare form with no fps argument is expected to read as fps 0 with no conversion.
        EXPECT_DOUBLE_EQ(s.fps, f.fps);
        EXPECT_EQ(s.convertFps, f.convert);
    }
    // Rates are written as text: a whole rate as an integer, and 23.976 as its exact fraction.
    EXPECT_EQ(mavrel::FrameRateText(23.976), "24000/1001");
    EXPECT_EQ(mavrel::FrameRateText(25), "25");
    mavrel::AvsSource s;
    std::string error;
    // A script with no source call is rejected.
    EXPECT_FALSE(mavrel::ParseAvsScript("LoadPlugin(\"plugin\\DirectShowSource.dll\")\r\nreturn last", &s, &error));
    // The extension check ignores case.
    EXPECT_TRUE(mavrel::IsAvsScript("/prog/INPUT.AVS"));
    EXPECT_FALSE(mavrel::IsAvsScript("/prog/input.avi"));
}

TEST(Translate, ConverterAndEncoderAgreeOnTheModeArgument)
{
    // This reads the converter's header as text from the source tree, so the check runs only where
    // that file is present.
    std::ifstream in(testsupport::SourceDir() + "COMMON/ConverterMode.h");
    if (!in)
        GTEST_SKIP() << "the converter's side is not in this tree";
    std::stringstream text;
    text << in.rdbuf();
    // The mode argument constant must appear as a quoted literal in the converter's header.
    // Otherwise the two sides would pass different strings.
    EXPECT_NE(text.str().find(std::string("\"") + ConverterModeArgument + "\""), std::string::npos);
}

}  // namespace
