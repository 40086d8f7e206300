// The command pieces that the appenders and format builders write, as exact
// golden strings, and the quoting that keeps unusual values one argument.

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CFfmpegEncoder.h"
#include "CommandLine.h"
#include "ConversionJob.h"
#include "GermanLocale.h"
#include "Profile.h"

namespace {

using Builder = int (*)(ConversionJob*, std::string*);
using E = CFfmpegEncoder;

// A job as the batch run hands it over: defaults, base /out/clip.
ConversionJob BaseJob()
{
    // ClearJobTarget followed by SetJobDefaults gives the defaults the golden strings show. These
    // are 1200k video at 240x0 and 25.00 fps, 64k mono audio at 44100, volume 256, and empty codec
    // texts.
    ConversionJob job;
    ClearJobTarget(&job);
    SetJobDefaults(&job);
    // A base name without an extension. Each builder appends "_<video codec>_<audio codec>.<ext>",
    // or just ".<ext>" for audio-only formats, and the tests read the result back from outputPath.
    job.outputPath = "/out/clip";
    job.hasVideo = 1;
    job.hasAudio = 1;
    return job;
}

// A profile whose parameters stand in the given order, each parsed from its
// [Parameter] line as the loader does.
struct ParamLine {
    std::string key;
    // The text following the key, always of the form ",,value" here. ParseParameterLine must
    // accept it and return 1.
    std::string line;
};
// Builds a profile as the loader would. The parameters vector owns the records, and they are
// chained through next from firstParameter in the given order. AppendGenericParameters writes them
// in that order.
std::unique_ptr<Profile> MakeProfile(const std::vector<ParamLine>& lines, const std::string& ext)
{
    auto profile = std::make_unique<Profile>();
    profile->extName = ext;
    ProfileParameter* last = nullptr;
    for (const auto& l : lines) {
        auto record = std::make_unique<ProfileParameter>();
        std::string value = l.line;
        EXPECT_EQ(1, ParseParameterLine(l.key, value, record.get())) << l.key;
        // The raw pointer is taken before the move. Moving the unique_ptr into the vector leaves
        // the record where it is, so raw stays valid.
        ProfileParameter* raw = record.get();
        profile->parameters.push_back(std::move(record));
        if (last)
            last->next = raw;
        else
            profile->firstParameter = raw;
        last = raw;
    }
    // Keeps parameterCount equal to the number of chained records.
    profile->parameterCount = static_cast<int>(profile->parameters.size());
    return profile;
}

struct GoldenCase {
    const char* name;
    Builder builder;
    std::function<void(ConversionJob&)> setup;
    const char* command;  // what the builder appends to an empty command
    const char* output;   // the job's outputPath afterwards
    // The builder's expected return value. Cases expecting 0 also expect an empty command and an
    // outputPath still at the base.
    int result = 1;
};

void Codecs(ConversionJob& j, int qa, const char* v, const char* a)
{
    // The level picks something different in each builder: the vtag for AVI, the preset for iPod
    // and PSP, the container for mobile, and swf or flv for FLV. Level -1 and any level a builder
    // does not list get none of these.
    j.qaLevel = qa;
    // Codec texts go into -vcodec/-acodec and into the output name. Some builders rename exact
    // lower-case names at certain levels, such as h264 to libx264, xvid to libxvid, mp3 to
    // libmp3lame and aac to libfaac. "H264" and "MP3" pass through unchanged.
    j.videoCodec = v;
    j.audioCodec = a;
}

// Every golden string of the appenders and builders, for ordinary inputs.
const std::vector<GoldenCase>& GoldenCases()
{
    // Static, so both tests below walk the same list, which is built once.
    static const std::vector<GoldenCase> cases = {
        // Appenders.
        {"video defaults", E::AppendVideoOptions, [](ConversionJob&) {},
         " -b 1200k -s 240x0 -r 25.00 -scodec copy  -title \"\" ", "/out/clip"},
        {"video with aspect and title", E::AppendVideoOptions,
         [](ConversionJob& j) {
             // 320x240 replaces the default size, a non-empty aspect adds -aspect, and the title
             // appears quoted.
             j.videoBitRate = 800;
             j.width = 320;
             j.height = 240;
             // 29.97 prints as "29.97", while 23.976 in a later case rounds to "23.98" because
             // rates are printed with two decimals.
             j.frameRate = 29.97;
             j.aspect = "16:9";
             j.title = "Holiday";
         },
         " -b 800k -s 320x240 -r 29.97 -aspect 16:9 -scodec copy  -title \"Holiday\" ", "/out/clip"},
        {"video rate rounds to two places", E::AppendVideoOptions,
         [](ConversionJob& j) { j.frameRate = 23.976; },
         " -b 1200k -s 240x0 -r 23.98 -scodec copy  -title \"\" ", "/out/clip"},
        {"audio defaults", E::AppendAudioOptions, [](ConversionJob&) {},
         " -ab 64.00k  -ac 1 -ar 44100.00", "/out/clip"},
        {"audio with every tag", E::AppendAudioOptions,
         [](ConversionJob& j) {
             j.audioBitRate = 128;
             j.channels = 2;
             j.sampleRate = 48000;
             j.author = "Ann";
             j.album = "Trips";
             j.copyright = "2024";
             j.comment = "raw";
         },
         " -ab 128.00k  -ac 2 -ar 48000.00 -author \"Ann\" -album \"Trips\" -copyright \"2024\" "
         "-comment \"raw\"",
         "/out/clip"},
        {"audio with one tag", E::AppendAudioOptions,
         [](ConversionJob& j) { j.album = "Trips"; },
         " -ab 64.00k  -ac 1 -ar 44100.00 -album \"Trips\"", "/out/clip"},
        {"volume only", E::AppendTrimAndVolume, [](ConversionJob&) {}, " -vol 256", "/out/clip"},
        {"trim start and end", E::AppendTrimAndVolume,
         [](ConversionJob& j) {
             // -t is the end minus the start in seconds: 60 − 10 = 50. With only an end, the start
             // counts as 0, so 01:02:03 gives 3723. "100:00:00" gives 36000, which is ten hours,
             // because only two hour digits are read.
             j.startTime = "00:00:10";
             j.endTime = "00:01:00";
         },
         " -vol 256 -ss 00:00:10 -t 50", "/out/clip"},
        {"trim end before start", E::AppendTrimAndVolume,
         [](ConversionJob& j) {
             // An end before the start gives a negative length, 30 − 60 = −30, which is passed on
             // as it is.
             j.volume = 300;
             j.startTime = "00:01:00";
             j.endTime = "00:00:30";
         },
         " -vol 300 -ss 00:01:00 -t -30", "/out/clip"},
        {"trim end only", E::AppendTrimAndVolume, [](ConversionJob& j) { j.endTime = "01:02:03"; },
         " -vol 256 -t 3723", "/out/clip"},
        {"trim three-digit hours read as two", E::AppendTrimAndVolume,
         [](ConversionJob& j) { j.endTime = "100:00:00"; }, " -vol 256 -t 36000", "/out/clip"},
        {"trim start only", E::AppendTrimAndVolume, [](ConversionJob& j) { j.startTime = "00:00:05"; },
         " -vol 256 -ss 00:00:05", "/out/clip"},

        // AVI.
        {"avi xvid", E::BuildAviArgs, [](ConversionJob& j) { Codecs(j, 0, "xvid", "mp3"); },
         " -vcodec  libxvid  -vtag xvid  -acodec  libmp3lame  -y \"/out/clip_xvid_mp3.avi\"",
         "/out/clip_xvid_mp3.avi"},
        {"avi divx", E::BuildAviArgs, [](ConversionJob& j) { Codecs(j, 1, "mpeg4", "mp3"); },
         " -vcodec  mpeg4 -vtag divx  -acodec  libmp3lame  -y \"/out/clip_mpeg4_mp3.avi\"",
         "/out/clip_mpeg4_mp3.avi"},
        {"avi mp43", E::BuildAviArgs, [](ConversionJob& j) { Codecs(j, 2, "msmpeg4", "pcm_s16le"); },
         " -vcodec msmpeg4 -vtag MP43  -acodec pcm_s16le -y \"/out/clip_msmpeg4_pcm_s16le.avi\"",
         "/out/clip_msmpeg4_pcm_s16le.avi"},
        {"avi no level h264", E::BuildAviArgs, [](ConversionJob& j) { Codecs(j, -1, "h264", "mp3"); },
         " -vcodec  libx264  -acodec  libmp3lame  -y \"/out/clip_h264_mp3.avi\"",
         "/out/clip_h264_mp3.avi"},
        {"avi no level mpeg4", E::BuildAviArgs, [](ConversionJob& j) { Codecs(j, -1, "mpeg4", "mp3"); },
         " -vcodec mpeg4 -acodec  libmp3lame  -y \"/out/clip_mpeg4_mp3.avi\"",
         "/out/clip_mpeg4_mp3.avi"},
        {"avi codec names compared exactly", E::BuildAviArgs,
         [](ConversionJob& j) { Codecs(j, 3, "H264", "MP3"); },
         " -vcodec H264 -acodec MP3 -y \"/out/clip_H264_MP3.avi\"", "/out/clip_H264_MP3.avi"},
        {"avi empty codec texts", E::BuildAviArgs, [](ConversionJob& j) { Codecs(j, 3, "", "mp3"); },
         " -vcodec  -acodec  libmp3lame  -y \"/out/clip__mp3.avi\"", "/out/clip__mp3.avi"},

        // MPEG.
        {"mpeg vcd target", E::BuildMpegArgs, [](ConversionJob& j) { Codecs(j, 0, "vcd", "mp2"); },
         " -target vcd -acodec mp2 -mbd 2 -qmin 2  -y \"/out/clip_vcd_mp2.mpg\"", "/out/clip_vcd_mp2.mpg"},
        {"mpeg mpeg2video", E::BuildMpegArgs, [](ConversionJob& j) { Codecs(j, 0, "mpeg2video", "mp2"); },
         " -vcodec mpeg2video -acodec mp2 -mbd 2 -qmin 2  -y \"/out/clip_mpeg2video_mp2.mpg\"",
         "/out/clip_mpeg2video_mp2.mpg"},
        {"mpeg mpeg1video", E::BuildMpegArgs, [](ConversionJob& j) { Codecs(j, 0, "mpeg1video", "mp2"); },
         " -vcodec mpeg1video -acodec mp2 -mbd 2 -qmin 2  -y \"/out/clip_mpeg1video_mp2.mpg\"",
         "/out/clip_mpeg1video_mp2.mpg"},

        // WMV.
        {"wmv wmv2", E::BuildWmvArgs, [](ConversionJob& j) { Codecs(j, 0, "wmv2", "wmav2"); },
         " -vcodec wmv2 -acodec wmav2 -y \"/out/clip_wmv2_wmav2.wmv\"", "/out/clip_wmv2_wmav2.wmv"},
        {"wmv wmv1", E::BuildWmvArgs, [](ConversionJob& j) { Codecs(j, 0, "wmv1", "wmav1"); },
         " -vcodec wmv1 -acodec wmav1 -y \"/out/clip_wmv1_wmav1.wmv\"", "/out/clip_wmv1_wmav1.wmv"},
        {"wmv other codec is asf", E::BuildWmvArgs, [](ConversionJob& j) { Codecs(j, 0, "msmpeg4", "wmav2"); },
         " -vcodec msmpeg4 -acodec wmav2 -y \"/out/clip_msmpeg4_wmav2.asf\"", "/out/clip_msmpeg4_wmav2.asf"},

        // MOV.
        {"mov xvid", E::BuildMovArgs, [](ConversionJob& j) { Codecs(j, 0, "xvid", "mp3"); },
         " -vcodec  libxvid  -acodec  libmp3lame  -y \"/out/clip_xvid_mp3.mov\"", "/out/clip_xvid_mp3.mov"},
        {"mov mpeg4 aac", E::BuildMovArgs, [](ConversionJob& j) { Codecs(j, 1, "mpeg4", "aac"); },
         " -vcodec  mpeg4  -acodec  libfaac  -y \"/out/clip_mpeg4_aac.mov\"", "/out/clip_mpeg4_aac.mov"},
        {"mov other level", E::BuildMovArgs, [](ConversionJob& j) { Codecs(j, 2, "h264", "pcm_s16be"); },
         " -vcodec h264 -acodec pcm_s16be -y \"/out/clip_h264_pcm_s16be.mov\"",
         "/out/clip_h264_pcm_s16be.mov"},

        // FLV and SWF.
        {"flv level 0 swf", E::BuildFlvArgs, [](ConversionJob& j) { Codecs(j, 0, "swf", "mp3"); },
         " -f swf -acodec  libmp3lame  -y \"/out/clip_swf_mp3.swf\"", "/out/clip_swf_mp3.swf"},
        {"flv level 1", E::BuildFlvArgs, [](ConversionJob& j) { Codecs(j, 1, "flv", "mp3"); },
         " -vcodec flv -acodec  libmp3lame  -y \"/out/clip_flv_mp3.flv\"", "/out/clip_flv_mp3.flv"},
        {"flv level 1 other audio", E::BuildFlvArgs, [](ConversionJob& j) { Codecs(j, 1, "flv", "adpcm_swf"); },
         " -vcodec flv -acodec adpcm_swf -y \"/out/clip_flv_adpcm_swf.flv\"", "/out/clip_flv_adpcm_swf.flv"},
        {"flv other level fails", E::BuildFlvArgs, [](ConversionJob& j) { Codecs(j, 2, "flv", "mp3"); }, "",
         "/out/clip", 0},
        {"flv no level fails", E::BuildFlvArgs, [](ConversionJob& j) { Codecs(j, -1, "flv", "mp3"); }, "",
         "/out/clip", 0},

        // iPod, every preset.
        {"ipod 0", E::BuildIpodArgs, [](ConversionJob& j) { Codecs(j, 0, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -qmin 10 -qmax 31 -maxrate 768k -bufsize 10M  -y "
         "\"/out/clip_h264_aac.mp4\"",
         "/out/clip_h264_aac.mp4"},
        {"ipod 1", E::BuildIpodArgs, [](ConversionJob& j) { Codecs(j, 1, "mpeg4", "aac"); },
         " -vcodec mpeg4 -acodec  libfaac  -qmin 10 -qmax 31 -maxrate 768k -bufsize 10M  -y "
         "\"/out/clip_mpeg4_aac.mp4\"",
         "/out/clip_mpeg4_aac.mp4"},
        {"ipod 2", E::BuildIpodArgs, [](ConversionJob& j) { Codecs(j, 2, "mpeg4", "mp3"); },
         " -vcodec mpeg4 -acodec mp3 -qmin 2 -qmax 31 -maxrate 768k -bufsize 10M  -y "
         "\"/out/clip_mpeg4_mp3.mp4\"",
         "/out/clip_mpeg4_mp3.mp4"},
        {"ipod 3", E::BuildIpodArgs, [](ConversionJob& j) { Codecs(j, 3, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -qmin 2 -qmax 31 -maxrate 768k -bufsize 10M  -y "
         "\"/out/clip_h264_aac.mp4\"",
         "/out/clip_h264_aac.mp4"},
        {"ipod 4", E::BuildIpodArgs, [](ConversionJob& j) { Codecs(j, 4, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -qmin 10 -qmax 51 -maxrate 768k -bufsize 10M  -y "
         "\"/out/clip_h264_aac.mp4\"",
         "/out/clip_h264_aac.mp4"},
        {"ipod 5", E::BuildIpodArgs, [](ConversionJob& j) { Codecs(j, 5, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -qmin 10 -qmax 51 -maxrate 768k -bufsize 10M  -y "
         "\"/out/clip_h264_aac.mp4\"",
         "/out/clip_h264_aac.mp4"},
        {"ipod 6", E::BuildIpodArgs, [](ConversionJob& j) { Codecs(j, 6, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -qmin 10 -qmax 51 -maxrate 768k -bufsize 10M  -y "
         "\"/out/clip_h264_aac.mp4\"",
         "/out/clip_h264_aac.mp4"},
        {"ipod 7", E::BuildIpodArgs, [](ConversionJob& j) { Codecs(j, 7, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -qmin 10 -qmax 51 -maxrate 768k -bufsize 10M  -y "
         "\"/out/clip_h264_aac.mp4\"",
         "/out/clip_h264_aac.mp4"},
        {"ipod 8", E::BuildIpodArgs, [](ConversionJob& j) { Codecs(j, 8, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -coder 0 -g 250 -vlevel 13 -qmin 10 -qmax 51 -maxrate 768k "
         "-bufsize 10M  -y \"/out/clip_h264_aac.mp4\"",
         "/out/clip_h264_aac.mp4"},
        {"ipod 9", E::BuildIpodArgs, [](ConversionJob& j) { Codecs(j, 9, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -qmin 10 -qmax 51 -maxrate 768k -bufsize 10M  -y "
         "\"/out/clip_h264_aac.mp4\"",
         "/out/clip_h264_aac.mp4"},
        {"ipod 10", E::BuildIpodArgs, [](ConversionJob& j) { Codecs(j, 10, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -flags +loop -cmp +chroma -partitions "
         "+parti4x4+partp4x4+partp8x8+partb8x8 -me umh -subq 7 -trellis 2 -refs 1 -coder 0 -me_range 16 "
         "-g 300 -keyint_min 25 -sc_threshold 40 -i_qfactor 0.71 -maxrate 10M -bufsize 10M -rc_eq "
         "\"blurCplx^(1-qComp)\" -qcomp 0.6 -qmin 10 -qmax 51 -qdiff 4 -level 30  -y "
         "\"/out/clip_h264_aac.mp4\"",
         "/out/clip_h264_aac.mp4"},
        {"ipod 11 preset has no final blank", E::BuildIpodArgs,
         [](ConversionJob& j) { Codecs(j, 11, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -flags +aic+mv4+trell -mbd 2 -cmp 2 -subcmp 2 -g 250 -qmin 10 "
         "-qmax 51 -y \"/out/clip_h264_aac.mp4\"",
         "/out/clip_h264_aac.mp4"},
        {"ipod 12 writes mov", E::BuildIpodArgs, [](ConversionJob& j) { Codecs(j, 12, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -qmin 10 -qmax 31 -maxrate 768k -bufsize 10M  -y "
         "\"/out/clip_h264_aac.mov\"",
         "/out/clip_h264_aac.mov"},
        {"ipod 13 no preset", E::BuildIpodArgs, [](ConversionJob& j) { Codecs(j, 13, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -y \"/out/clip_h264_aac.mp4\"", "/out/clip_h264_aac.mp4"},
        {"ipod no level no preset", E::BuildIpodArgs, [](ConversionJob& j) { Codecs(j, -1, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -y \"/out/clip_h264_aac.mp4\"", "/out/clip_h264_aac.mp4"},

        // PSP, every preset.
        {"psp 0 no preset", E::BuildPspArgs, [](ConversionJob& j) { Codecs(j, 0, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -f psp  -bufsize 10M  -y \"/out/clip_h264_aac.mp4\"",
         "/out/clip_h264_aac.mp4"},
        {"psp 1", E::BuildPspArgs, [](ConversionJob& j) { Codecs(j, 1, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -f psp  -bufsize 10M  -maxrate 1500k -coder 1 -coder 1 -g 250  "
         "-y \"/out/clip_h264_aac.mp4\"",
         "/out/clip_h264_aac.mp4"},
        {"psp 2", E::BuildPspArgs, [](ConversionJob& j) { Codecs(j, 2, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -f psp  -bufsize 10M  -flags +loop -cmp +chroma -partitions "
         "+parti4x4+partp8x8+partb8x8 -flags2 +mixed_refs+brdo -me umh -subq 7 -trellis 2 -bidir_refine 1 "
         "-refs 2 -bf 1 -b_strategy 1 -coder 1 -me_range 16 -g 300 -keyint_min 25 -sc_threshold 40 "
         "-i_qfactor 0.71 -bt 48k -maxrate 768k -bufsize 10M -rc_eq \"blurCplx^(1-qComp)\" -qcomp 0.6 "
         "-qmin 10 -qmax 51 -qdiff 4 -level 21  -y \"/out/clip_h264_aac.mp4\"",
         "/out/clip_h264_aac.mp4"},
        {"psp 3 no preset xvid", E::BuildPspArgs, [](ConversionJob& j) { Codecs(j, 3, "xvid", "aac"); },
         " -vcodec  libxvid  -acodec  libfaac  -f psp  -bufsize 10M  -y \"/out/clip_xvid_aac.mp4\"",
         "/out/clip_xvid_aac.mp4"},
        {"psp 4", E::BuildPspArgs, [](ConversionJob& j) { Codecs(j, 4, "mpeg4", "aac"); },
         " -vcodec mpeg4 -acodec  libfaac  -f psp  -bufsize 10M  -qscale 4 -bitexact  -y "
         "\"/out/clip_mpeg4_aac.mp4\"",
         "/out/clip_mpeg4_aac.mp4"},
        {"psp 5", E::BuildPspArgs, [](ConversionJob& j) { Codecs(j, 5, "mpeg4", "aac"); },
         " -vcodec mpeg4 -acodec  libfaac  -f psp  -bufsize 10M  -qscale 7 -bitexact  -y "
         "\"/out/clip_mpeg4_aac.mp4\"",
         "/out/clip_mpeg4_aac.mp4"},
        {"psp 6", E::BuildPspArgs, [](ConversionJob& j) { Codecs(j, 6, "mpeg4", "mp3"); },
         " -vcodec mpeg4 -acodec mp3 -f psp  -bufsize 10M  -qscale 10 -bitexact  -y "
         "\"/out/clip_mpeg4_mp3.mp4\"",
         "/out/clip_mpeg4_mp3.mp4"},
        {"psp 7", E::BuildPspArgs, [](ConversionJob& j) { Codecs(j, 7, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -f psp  -bufsize 10M  -maxrate 1500k -coder 1 -coder 1 -g 250 "
         "-qscale 25 -bitexact  -y \"/out/clip_h264_aac.mp4\"",
         "/out/clip_h264_aac.mp4"},
        {"psp 8 no preset", E::BuildPspArgs, [](ConversionJob& j) { Codecs(j, 8, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -f psp  -bufsize 10M  -y \"/out/clip_h264_aac.mp4\"",
         "/out/clip_h264_aac.mp4"},

        // Mobile, every extension.
        {"mobile 3gp", E::BuildMobileArgs, [](ConversionJob& j) { Codecs(j, 0, "h263", "amr_nb"); },
         " -vcodec h263 -acodec  libamr_nb  -f 3gp  -y \"/out/clip_h263_amr_nb.3gp\"",
         "/out/clip_h263_amr_nb.3gp"},
        {"mobile 3g2", E::BuildMobileArgs, [](ConversionJob& j) { Codecs(j, 1, "mpeg4", "aac"); },
         " -vcodec mpeg4 -acodec  libfaac  -f 3g2  -y \"/out/clip_mpeg4_aac.3g2\"", "/out/clip_mpeg4_aac.3g2"},
        {"mobile 2 avi", E::BuildMobileArgs, [](ConversionJob& j) { Codecs(j, 2, "xvid", "mp3"); },
         " -vcodec  libxvid  -acodec  libmp3lame  -y \"/out/clip_xvid_mp3.avi\"", "/out/clip_xvid_mp3.avi"},
        {"mobile 3 avi", E::BuildMobileArgs, [](ConversionJob& j) { Codecs(j, 3, "mpeg4", "mp3"); },
         " -vcodec mpeg4 -acodec  libmp3lame  -y \"/out/clip_mpeg4_mp3.avi\"", "/out/clip_mpeg4_mp3.avi"},
        {"mobile 4 wmv", E::BuildMobileArgs, [](ConversionJob& j) { Codecs(j, 4, "wmv2", "wmav2"); },
         " -vcodec wmv2 -acodec wmav2 -y \"/out/clip_wmv2_wmav2.wmv\"", "/out/clip_wmv2_wmav2.wmv"},
        {"mobile 5 mp4", E::BuildMobileArgs, [](ConversionJob& j) { Codecs(j, 5, "h264", "aac"); },
         " -vcodec  libx264  -acodec  libfaac  -y \"/out/clip_h264_aac.mp4\"", "/out/clip_h264_aac.mp4"},
        {"mobile 6 mp4", E::BuildMobileArgs, [](ConversionJob& j) { Codecs(j, 6, "mpeg4", "aac"); },
         " -vcodec mpeg4 -acodec  libfaac  -y \"/out/clip_mpeg4_aac.mp4\"", "/out/clip_mpeg4_aac.mp4"},
        {"mobile 7 mpg", E::BuildMobileArgs, [](ConversionJob& j) { Codecs(j, 7, "mpeg1video", "mp2"); },
         " -vcodec mpeg1video -acodec mp2 -y \"/out/clip_mpeg1video_mp2.mpg\"", "/out/clip_mpeg1video_mp2.mpg"},
        {"mobile 8 mov", E::BuildMobileArgs, [](ConversionJob& j) { Codecs(j, 8, "mpeg4", "aac"); },
         " -vcodec mpeg4 -acodec  libfaac  -y \"/out/clip_mpeg4_aac.mov\"", "/out/clip_mpeg4_aac.mov"},
        {"mobile other mp4", E::BuildMobileArgs, [](ConversionJob& j) { Codecs(j, -1, "mpeg4", "aac"); },
         " -vcodec mpeg4 -acodec  libfaac  -y \"/out/clip_mpeg4_aac.mp4\"", "/out/clip_mpeg4_aac.mp4"},

        // Audio only: no codec texts in the name.
        {"wma", E::BuildWmaArgs, [](ConversionJob& j) { Codecs(j, 0, "wmv2", "wmav2"); },
         " -vn -acodec wmav2  -y \"/out/clip.wma\"", "/out/clip.wma"},
        {"mp3", E::BuildMp3Args, [](ConversionJob& j) { Codecs(j, 0, "", "mp3"); },
         " -vn -acodec libmp3lame  -y \"/out/clip.mp3\"", "/out/clip.mp3"},
        {"aac", E::BuildAacArgs, [](ConversionJob& j) { Codecs(j, 0, "", "aac"); },
         " -vn -acodec libfaac  -y \"/out/clip.aac\"", "/out/clip.aac"},
    };
    // In the cases above, FLV treats level 0 as SWF and level 1 as FLV and fails on any other
    // level. WMV names the file .wmv only for wmv1 and wmv2, and .asf otherwise. iPod level 12
    // writes .mov. Mobile levels map 0 to 3gp, 1 to 3g2, 2–3 to avi, 4 to wmv, 5–6 to mp4, 7 to
    // mpg, 8 to mov, and anything else to mp4.
    return cases;
}

TEST(CommandBuilders, GoldenStrings)
{
    // Each case starts from a fresh BaseJob, so no setup carries over into the next case.
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        ConversionJob job = BaseJob();
        c.setup(job);
        std::string command;
        EXPECT_EQ(c.result, c.builder(&job, &command));
        EXPECT_EQ(c.command, command);
        EXPECT_EQ(c.output, job.outputPath);
    }
}

TEST(CommandBuilders, AppendToWhatIsThereAndNullPointersChangeNothing)
{
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        ConversionJob job = BaseJob();
        c.setup(job);
        // Builders append after whatever text is already there and never clear it. For failing
        // cases the command stays "HEAD".
        std::string command = "HEAD";
        c.builder(&job, &command);
        EXPECT_EQ(std::string("HEAD") + c.command, command);

        ConversionJob untouched = BaseJob();
        c.setup(untouched);
        std::string same = "HEAD";
        // A null job or a null command returns 0 and changes neither the command text nor the
        // job's output path.
        EXPECT_EQ(0, c.builder(nullptr, &same));
        EXPECT_EQ(0, c.builder(&untouched, nullptr));
        EXPECT_EQ("HEAD", same);
        EXPECT_EQ("/out/clip", untouched.outputPath);
    }
}

// The generic form: every skip, rename and unit rule.
TEST(CommandBuilders, GenericFormGoldenStrings)
{
    // start and end are the job's own trim times, which are written ahead of the profile's
    // parameters.
    struct Case {
        const char* name;
        std::vector<ParamLine> lines;
        const char* start;
        const char* end;
        const char* command;
        const char* output;
    };
    // In "trim then every rule", a True flag gives a bare option. False, Auto, auto, Full, an
    // empty value and a zero start are dropped. b and ab get a k unit, "2 (Stereo)" keeps only its
    // number, and codec names are renamed. The output name uses the job's h264/aac, not the
    // profile's codecs.
    const std::vector<Case> cases = {
        {"no parameters", {}, "", "", "  -async 24 -vsync 24  -y \"/out/clip_h264_aac.mkv\"",
         "/out/clip_h264_aac.mkv"},
        {"trim then every rule",
         {{"an", ",,True"},
          {"vn", ",,False"},
          {"s", ",,Auto"},
          {"b", ",,1200"},
          {"ab", ",,128"},
          {"ac", ",,2 (Stereo)"},
          {"vcodec", ",,XVID"},
          {"acodec", ",,mp3"},
          {"title", ",,"},
          {"t", ",,Full"},
          {"ss", ",,00:00:00"},
          {"r", ",,25"},
          {"threads", ",,2"},
          {"aspect", ",,auto"}},
         "00:00:05",
         "00:00:20",
         " -ss 00:00:05 -t 15 -an  -b 1200k -ab 128k -ac 2 -vcodec libxvid -acodec libmp3lame -r 25 "
         "-threads 2  -async 24 -vsync 24  -y \"/out/clip_h264_aac.mkv\"",
         "/out/clip_h264_aac.mkv"},
        {"real trim parameters pass",
         {{"ss", ",,00:00:10"}, {"t", ",,30"}},
         "",
         "00:00:40",
         " -t 40 -ss 00:00:10 -t 30  -async 24 -vsync 24  -y \"/out/clip_h264_aac.mkv\"",
         "/out/clip_h264_aac.mkv"},
        {"unknown key keeps its case and a bare value",
         {{"CRF", ",,23"}, {"Preset", ",,"}},
         "",
         "",
         " -CRF 23 -Preset   -async 24 -vsync 24  -y \"/out/clip_h264_aac.mkv\"",
         "/out/clip_h264_aac.mkv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the "mkv" extension, so each output name ends in ".mkv".
        auto profile = MakeProfile(c.lines, "mkv");
        ConversionJob job = BaseJob();
        job.videoCodec = "h264";
        job.audioCodec = "aac";
        // In "real trim parameters pass", the job alone adds -t 40 (40 − 0), and the profile's own
        // ss and t follow unchanged. An unknown key keeps its case, and an empty value leaves a
        // bare option.
        job.startTime = c.start;
        job.endTime = c.end;
        job.profile = profile.get();
        std::string command;
        // Returns 1 and always ends with " -async 24 -vsync 24  -y" and the quoted output path.
        EXPECT_EQ(1, CFfmpegEncoder::AppendGenericParameters(&job, &command));
        EXPECT_EQ(c.command, command);
        EXPECT_EQ(c.output, job.outputPath);
    }
}

TEST(CommandBuilders, GenericFormRenamesCodecsIgnoringCase)
{
    const struct {
        const char* value;
        const char* renamed;
    } renames[] = {
        {"amr_nb", "libamr_nb"}, {"AMR_WB", "libamr_wb"}, {"mp3", "libmp3lame"}, {"MP3", "libmp3lame"},
        {"vorbis", "libvorbis"}, {"Xvid", "libxvid"},     {"a52", "liba52"},     {"aad", "libfaad"},
        {"aac", "libfaac"},      {"h264", "libx264"},     {"mpeg4", "mpeg4"},    {"libvpx", "libvpx"},
    };
    // Keys match ignoring case but are written as given, so "ACODEC" stays upper case in the
    // command.
    for (const char* key : {"vcodec", "ACODEC"}) {
        for (const auto& r : renames) {
            SCOPED_TRACE(std::string(key) + "=" + r.value);
            // Renaming ignores the value's case ("MP3", "AMR_WB", "Xvid") and leaves names such as
            // mpeg4 and libvpx as they are.
            auto profile = MakeProfile({{key, std::string(",,") + r.value}}, "mkv");
            ConversionJob job = BaseJob();
            job.profile = profile.get();
            std::string command;
            CFfmpegEncoder::AppendGenericParameters(&job, &command);
            // The name ends "__.mkv" because BaseJob's codec texts are empty.
            EXPECT_EQ(std::string(" -") + key + " " + r.renamed + "  -async 24 -vsync 24  -y \"/out/clip__.mkv\"",
                      command);
        }
    }
}

TEST(CommandBuilders, GenericFormWithoutProfileStillEndsTheCommand)
{
    ConversionJob job = BaseJob();
    std::string command;
    // Without a profile, the tail is still written, and the empty extension leaves the name ending
    // in a bare dot.
    EXPECT_EQ(1, CFfmpegEncoder::AppendGenericParameters(&job, &command));
    EXPECT_EQ("  -async 24 -vsync 24  -y \"/out/clip__.\"", command);
}

// Outside values (file names, titles, tags, profile texts) that would split
// or add arguments arrive as exactly one argument each.
TEST(CommandBuilders, UnusualValuesArriveAsOneArgument)
{
    // The title holds a blank, a path, a quoted -y, an escaped quote and a trailing backslash,
    // each of which could end or split an argument.
    const std::string title = "x /home/u/notes.txt \"-y\" \\\" end\\";
    // The output base has a part starting with '-', quotes, UTF-8 text and a trailing backslash.
    const std::string base = "/out/my dir/-clip \"one\" \xc3\xa9t\xc3\xa9\\";

    ConversionJob job = BaseJob();
    job.outputPath = base;
    job.title = title;
    job.author = "a\tb";
    job.aspect = "16:9 -f null";
    job.qaLevel = 3;
    job.videoCodec = "mpeg4 -y";
    job.audioCodec = "mp3";
    std::string command = "mavrel";
    ASSERT_EQ(1, CFfmpegEncoder::AppendVideoOptions(&job, &command));
    ASSERT_EQ(1, CFfmpegEncoder::AppendAudioOptions(&job, &command));
    ASSERT_EQ(1, CFfmpegEncoder::BuildAviArgs(&job, &command));

    // Splits the finished command back into arguments, undoing the quoting, so each value can be
    // compared whole.
    const std::vector<std::string> args = SplitCommandLine(command);
    // Returns the argument after the first occurrence of the option, or "<missing>" so that a lost
    // option fails with a readable value.
    auto after = [&](const std::string& option) {
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == option)
                return args[i + 1];
        }
        return std::string("<missing>");
    };
    EXPECT_EQ(title, after("-title"));
    EXPECT_EQ("a\tb", after("-author"));
    EXPECT_EQ("16:9 -f null", after("-aspect"));
    EXPECT_EQ("mpeg4 -y", after("-vcodec"));
    // The codec text goes into the name raw, blank and all.
    EXPECT_EQ(base + "_mpeg4 -y_mp3.avi", job.outputPath);
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ("-y", args[args.size() - 2]);
    EXPECT_EQ(job.outputPath, args.back());
    // Only one "-y" is present, so the one inside "mpeg4 -y" stayed within its value.
    EXPECT_EQ(1, std::count(args.begin(), args.end(), std::string("-y")));
}

TEST(CommandBuilders, GenericValuesWithBlanksAreQuoted)
{
    auto profile = MakeProfile({{"title", ",,x /home/u/notes.txt"}, {"comment", ",,"}, {"b", ",,800"}}, "mkv");
    // The loader turns quotes into blanks; the panel writes typed text back as it stands.
    profile->firstParameter->next->value = "say \"hi\"";
    ConversionJob job = BaseJob();
    job.outputPath = "/out/a b";
    job.profile = profile.get();
    std::string command = "mavrel";
    ASSERT_EQ(1, CFfmpegEncoder::AppendGenericParameters(&job, &command));
    // Values with blanks get quotes, inner quotes get backslashes, and the number value stays bare
    // with its k unit.
    EXPECT_EQ("mavrel -title \"x /home/u/notes.txt\" -comment \"say \\\"hi\\\"\" -b 800k  -async 24 -vsync 24  -y "
              "\"/out/a b__.mkv\"",
              command);
    const std::vector<std::string> args = SplitCommandLine(command);
    const std::vector<std::string> expected = {"mavrel",    "-title", "x /home/u/notes.txt", "-comment",
                                               "say \"hi\"", "-b",     "800k",                "-async",
                                               "24",         "-vsync", "24",                  "-y",
                                               "/out/a b__.mkv"};
    EXPECT_EQ(expected, args);
}

TEST(CommandBuilders, CodecTextsCannotMoveTheOutputIntoAnotherFolder)
{
    ConversionJob job = BaseJob();
    // The level is 2 and the codec is not wmv1 or wmv2, so the extension is .asf. Both codec texts
    // contain '/'.
    Codecs(job, 2, "../../etc", "x/y");
    std::string command;
    ASSERT_EQ(1, CFfmpegEncoder::BuildWmvArgs(&job, &command));
    // Every '/' in the codec texts becomes '_', so the name stays inside /out, and ".." remains as
    // plain characters.
    EXPECT_EQ("/out/clip_.._.._etc_x_y.asf", job.outputPath);

    auto profile = MakeProfile({}, "mkv/../../z");
    ConversionJob generic = BaseJob();
    generic.profile = profile.get();
    // Appends to the command left by the WMV build; only the resulting path is checked.
    ASSERT_EQ(1, CFfmpegEncoder::AppendGenericParameters(&generic, &command));
    // A '/' in the profile's extension is replaced the same way.
    EXPECT_EQ("/out/clip__.mkv_.._.._z", generic.outputPath);
}

TEST(CommandBuilders, NumbersIgnoreTheLocale)
{
    // If no German locale is installed, active is false and the ASSERT fails the test instead of
    // letting it pass without checking anything.
    GermanLocaleScope german;
    ASSERT_TRUE(german.active) << "no German locale to test with";
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.2f", 1.5);
    ASSERT_STREQ("1,50", probe);  // the locale is really in force
    ConversionJob job = BaseJob();
    job.frameRate = 29.97;
    job.audioBitRate = 96.5;
    std::string command;
    CFfmpegEncoder::AppendVideoOptions(&job, &command);
    CFfmpegEncoder::AppendAudioOptions(&job, &command);
    // The decimal separator stays '.', giving 29.97 and 96.50k, even though printf under this
    // locale writes "1,50".
    EXPECT_EQ(" -b 1200k -s 240x0 -r 29.97 -scodec copy  -title \"\"  -ab 96.50k  -ac 1 -ar 44100.00", command);
}

}  // namespace
