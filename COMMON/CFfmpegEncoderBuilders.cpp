// The option appenders and the per-format builders of the encoder program's
// command line. Every piece begins (and as a rule ends) with a blank so that
// pieces join without separators; the resulting double blanks are part of the
// command text that the encoder program and the event log see.
//
// Values that come from a profile, a file name or the user never change what
// the command does: quoted values go through QuoteArgument, bare values are
// quoted only when they hold a blank, tab or quote, so ordinary values give
// the plain text and anything else still arrives as exactly one argument.

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "CFfmpegEncoder.h"
#include "CommandLine.h"
#include "ConversionJob.h"
#include "Profile.h"

namespace {

// ASCII-only case folding; bytes above 127 must match exactly. Used for profile keys, profile
// values and codec names.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// "%.2f" without the locale: a German locale must not write 25,00.
std::string Fixed2(double value)
{
    // 400 bytes hold the longest fixed form of any finite double: 309 integer digits, a sign, a
    // dot and two decimals. Example: 25 gives "25.00" and 29.97 gives "29.97".
    char buf[400];
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return std::string(buf, result.ptr);
}

std::string Int(int value)
{
    return std::to_string(value);
}

// Hours, minutes, seconds of a "%02d:%02d:%02d" text, at most two digits
// each; what cannot be read counts 0.
int HmsToSecondsLoose(const std::string& text)
{
    // Example: "01:02:03" gives 3723, and "5" gives 5 hours, that is 18000. "123:00:00" reads 12
    // hours, fails to match ':' against the third digit and gives 43200.
    int h = 0, m = 0, s = 0;
    std::sscanf(text.c_str(), "%2d:%2d:%2d", &h, &m, &s);
    return h * 3600 + m * 60 + s;
}

// End minus start, field by field; negative when the end lies before the start.
int TrimLength(const ConversionJob* job)
{
    // Example: start "00:00:30" and end "00:02:00" give 90; an empty start counts as 0.
    return HmsToSecondsLoose(job->endTime) - HmsToSecondsLoose(job->startTime);
}

// A codec or extension text as part of the output file's name: a path
// separator in it would move the output into another folder.
std::string NamePart(std::string text)
{
    for (char& c : text) {
        if (c == '/')
            c = '_';
    }
    return text;
}

std::string VideoSuffix(const ConversionJob* job, const char* extension)
{
    // Example: codecs "mpeg4" and "mp3" with ".avi" give "_mpeg4_mp3.avi".
    return "_" + NamePart(job->videoCodec) + "_" + NamePart(job->audioCodec) + extension;
}

// Ends the command with the output name and completes the job's outputPath.
int AppendOutputName(ConversionJob* job, std::string* command, const std::string& suffix)
{
    // The name comes from FreeOutputName for the job and suffix. The same text goes into the
    // command and into job->outputPath, which the controller passes to Run for its file check. The
    // function always returns 1.
    std::string name = FreeOutputName(*job, suffix);
    *command += " -y ";
    *command += QuoteArgument(name);
    job->outputPath = std::move(name);
    return 1;
}

// The video piece that the PSP and mobile builders share.
std::string PspVideoPiece(const std::string& v)
{
    // h264 and xvid become library encoders, written with extra blanks; any other name is passed
    // through, quoted when needed.
    if (v == "h264")
        return " -vcodec  libx264 ";
    if (v == "xvid")
        return " -vcodec  libxvid ";
    return " -vcodec " + QuoteIfNeeded(v);
}

const char* IpodPreset(int qaLevel)
{
    // Level 12 shares the preset of levels 0 and 1, but BuildIpodArgs names its file .mov. Levels
    // not listed add nothing.
    switch (qaLevel) {
    case 0:
    case 1:
    case 12:
        return " -qmin 10 -qmax 31 -maxrate 768k -bufsize 10M ";
    case 2:
    case 3:
        return " -qmin 2 -qmax 31 -maxrate 768k -bufsize 10M ";
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
        return " -qmin 10 -qmax 51 -maxrate 768k -bufsize 10M ";
    case 8:
        return " -coder 0 -g 250 -vlevel 13 -qmin 10 -qmax 51 -maxrate 768k -bufsize 10M ";
    case 10:
        return " -flags +loop -cmp +chroma -partitions +parti4x4+partp4x4+partp8x8+partb8x8"
               " -me umh -subq 7 -trellis 2 -refs 1 -coder 0 -me_range 16 -g 300 -keyint_min 25"
               " -sc_threshold 40 -i_qfactor 0.71 -maxrate 10M -bufsize 10M"
               " -rc_eq \"blurCplx^(1-qComp)\" -qcomp 0.6 -qmin 10 -qmax 51 -qdiff 4 -level 30 ";
    case 11:
        return " -flags +aic+mv4+trell -mbd 2 -cmp 2 -subcmp 2 -g 250 -qmin 10 -qmax 51";
    default:
        return "";
    }
}

const char* PspPreset(int qaLevel)
{
    // Levels 0 and 3, and any level not listed, add no preset.
    switch (qaLevel) {
    case 1:
        return " -maxrate 1500k -coder 1 -coder 1 -g 250 ";
    case 2:
        return " -flags +loop -cmp +chroma -partitions +parti4x4+partp8x8+partb8x8"
               " -flags2 +mixed_refs+brdo -me umh -subq 7 -trellis 2 -bidir_refine 1 -refs 2"
               " -bf 1 -b_strategy 1 -coder 1 -me_range 16 -g 300 -keyint_min 25"
               " -sc_threshold 40 -i_qfactor 0.71 -bt 48k -maxrate 768k -bufsize 10M"
               " -rc_eq \"blurCplx^(1-qComp)\" -qcomp 0.6 -qmin 10 -qmax 51 -qdiff 4 -level 21 ";
    case 4:
        return " -qscale 4 -bitexact ";
    case 5:
        return " -qscale 7 -bitexact ";
    case 6:
        return " -qscale 10 -bitexact ";
    case 7:
        return " -maxrate 1500k -coder 1 -coder 1 -g 250 -qscale 25 -bitexact ";
    default:
        return "";
    }
}

const char* MobileExtension(int qaLevel)
{
    // Levels 5 and 6, and any other level not listed, give .mp4.
    switch (qaLevel) {
    case 0:
        return ".3gp";
    case 1:
        return ".3g2";
    case 2:
    case 3:
        return ".avi";
    case 4:
        return ".wmv";
    case 7:
        return ".mpg";
    case 8:
        return ".mov";
    default:
        return ".mp4";
    }
}

// The generic form's codec names that became library encoders.
std::string RenameCodec(const std::string& value)
{
    static const struct {
        const char* from;
        const char* to;
    } renames[] = {
        {"amr_nb", "libamr_nb"}, {"amr_wb", "libamr_wb"}, {"mp3", "libmp3lame"},
        {"vorbis", "libvorbis"}, {"xvid", "libxvid"},     {"a52", "liba52"},
        {"aad", "libfaad"},      {"aac", "libfaac"},      {"h264", "libx264"},
    };
    // Names are matched without regard to case and replaced by the library name, so "MP3" becomes
    // "libmp3lame". Other values are returned unchanged.
    for (const auto& r : renames) {
        if (EqualsNoCase(value, r.from))
            return r.to;
    }
    return value;
}

}  // namespace

int CFfmpegEncoder::AppendVideoOptions(ConversionJob* job, std::string* command)
{
    if (!job || !command)
        return 0;
    std::string& c = *command;
    // Example: 800, 640x480 and 25 give " -b 800k -s 640x480 -r 25.00". The aspect goes in only
    // when set, while the title always goes in, quoted.
    c += " -b " + Int(job->videoBitRate) + "k";
    c += " -s " + Int(job->width) + "x" + Int(job->height);
    c += " -r " + Fixed2(job->frameRate);
    if (!job->aspect.empty())
        c += " -aspect " + QuoteIfNeeded(job->aspect);
    c += " -scodec copy ";
    c += " -title " + QuoteArgument(job->title) + " ";
    return 1;
}

int CFfmpegEncoder::AppendAudioOptions(ConversionJob* job, std::string* command)
{
    if (!job || !command)
        return 0;
    std::string& c = *command;
    // The bit rate and sample rate are written with two decimals: 128 gives "128.00k" and 44100
    // gives "44100.00". Each tag is added only when its text is not empty.
    c += " -ab " + Fixed2(job->audioBitRate) + "k ";
    c += " -ac " + Int(job->channels);
    c += " -ar " + Fixed2(job->sampleRate);
    const struct {
        const char* option;
        const std::string* text;
    } tags[] = {
        {" -author ", &job->author},
        {" -album ", &job->album},
        {" -copyright ", &job->copyright},
        {" -comment ", &job->comment},
    };
    for (const auto& tag : tags) {
        if (!tag.text->empty())
            c += tag.option + QuoteArgument(*tag.text);
    }
    return 1;
}

int CFfmpegEncoder::AppendTrimAndVolume(ConversionJob* job, std::string* command)
{
    if (!job || !command)
        return 0;
    std::string& c = *command;
    // The volume always goes in. -t carries the trim length in seconds from TrimLength, which is
    // negative when the end lies before the start.
    c += " -vol " + Int(job->volume);
    if (!job->startTime.empty())
        c += " -ss " + QuoteIfNeeded(job->startTime);
    if (!job->endTime.empty())
        c += " -t " + Int(TrimLength(job));
    return 1;
}

int CFfmpegEncoder::BuildAviArgs(ConversionJob* job, std::string* command)
{
    if (!job || !command)
        return 0;
    const std::string& v = job->videoCodec;
    const std::string& a = job->audioCodec;
    std::string& c = *command;
    c += " -vcodec ";
    // Level 0 writes libxvid tagged xvid, and level 1 writes mpeg4 tagged divx. Level 2 uses the
    // job's codec tagged MP43. Other levels use the job's codec, with h264 mapped to libx264.
    switch (job->qaLevel) {
    case 0:
        c += " libxvid  -vtag xvid ";
        break;
    case 1:
        c += " mpeg4 -vtag divx ";
        break;
    case 2:
        c += QuoteIfNeeded(v) + " -vtag MP43 ";
        break;
    default:
        c += v == "h264" ? std::string(" libx264 ") : QuoteIfNeeded(v);
        break;
    }
    c += " -acodec ";
    c += a == "mp3" ? std::string(" libmp3lame ") : QuoteIfNeeded(a);
    return AppendOutputName(job, command, VideoSuffix(job, ".avi"));
}

int CFfmpegEncoder::BuildMpegArgs(ConversionJob* job, std::string* command)
{
    if (!job || !command)
        return 0;
    const std::string& v = job->videoCodec;
    std::string& c = *command;
    // Only mpeg1video and mpeg2video are passed as a codec; any other video codec text follows
    // -target instead.
    c += (v == "mpeg1video" || v == "mpeg2video") ? " -vcodec " : " -target ";
    c += QuoteIfNeeded(v);
    c += " -acodec " + QuoteIfNeeded(job->audioCodec);
    c += " -mbd 2 -qmin 2 ";
    return AppendOutputName(job, command, VideoSuffix(job, ".mpg"));
}

int CFfmpegEncoder::BuildWmvArgs(ConversionJob* job, std::string* command)
{
    if (!job || !command)
        return 0;
    const std::string& v = job->videoCodec;
    std::string& c = *command;
    c += " -vcodec " + QuoteIfNeeded(v);
    c += " -acodec " + QuoteIfNeeded(job->audioCodec);
    // Only wmv1 and wmv2 give a .wmv file; every other codec gives .asf.
    const char* extension = (v == "wmv1" || v == "wmv2") ? ".wmv" : ".asf";
    return AppendOutputName(job, command, VideoSuffix(job, extension));
}

int CFfmpegEncoder::BuildMovArgs(ConversionJob* job, std::string* command)
{
    if (!job || !command)
        return 0;
    const std::string& a = job->audioCodec;
    std::string& c = *command;
    c += " -vcodec ";
    // Level 0 forces libxvid and level 1 forces mpeg4. Audio mp3 and aac are mapped to their
    // library encoders below.
    switch (job->qaLevel) {
    case 0:
        c += " libxvid ";
        break;
    case 1:
        c += " mpeg4 ";
        break;
    default:
        c += QuoteIfNeeded(job->videoCodec);
        break;
    }
    c += " -acodec ";
    if (a == "mp3")
        c += " libmp3lame ";
    else if (a == "aac")
        c += " libfaac ";
    else
        c += QuoteIfNeeded(a);
    return AppendOutputName(job, command, VideoSuffix(job, ".mov"));
}

int CFfmpegEncoder::BuildFlvArgs(ConversionJob* job, std::string* command)
{
    if (!job || !command)
        return 0;
    // Levels other than 0 and 1 return 0 with nothing appended. Level 0 puts the video codec text
    // after -f and names the file .swf; level 1 passes it as the codec and names the file .flv.
    if (job->qaLevel != 0 && job->qaLevel != 1)
        return 0;
    const std::string& a = job->audioCodec;
    std::string& c = *command;
    c += job->qaLevel == 0 ? " -f " : " -vcodec ";
    c += QuoteIfNeeded(job->videoCodec);
    c += " -acodec ";
    c += a == "mp3" ? std::string(" libmp3lame ") : QuoteIfNeeded(a);
    return AppendOutputName(job, command, VideoSuffix(job, job->qaLevel == 0 ? ".swf" : ".flv"));
}

int CFfmpegEncoder::BuildIpodArgs(ConversionJob* job, std::string* command)
{
    if (!job || !command)
        return 0;
    const std::string& v = job->videoCodec;
    const std::string& a = job->audioCodec;
    std::string& c = *command;
    c += " -vcodec ";
    c += v == "h264" ? std::string(" libx264 ") : QuoteIfNeeded(v);
    c += " -acodec ";
    c += a == "aac" ? std::string(" libfaac ") : QuoteIfNeeded(a);
    c += IpodPreset(job->qaLevel);
    // Level 12 gives .mov; every other level gives .mp4.
    return AppendOutputName(job, command, VideoSuffix(job, job->qaLevel == 12 ? ".mov" : ".mp4"));
}

int CFfmpegEncoder::BuildPspArgs(ConversionJob* job, std::string* command)
{
    if (!job || !command)
        return 0;
    const std::string& a = job->audioCodec;
    std::string& c = *command;
    c += PspVideoPiece(job->videoCodec);
    c += " -acodec ";
    c += a == "aac" ? std::string(" libfaac ") : QuoteIfNeeded(a);
    // The psp container and the buffer size are fixed, and the level's preset follows them.
    c += " -f psp ";
    c += " -bufsize 10M ";
    c += PspPreset(job->qaLevel);
    return AppendOutputName(job, command, VideoSuffix(job, ".mp4"));
}

int CFfmpegEncoder::BuildMobileArgs(ConversionJob* job, std::string* command)
{
    if (!job || !command)
        return 0;
    const std::string& a = job->audioCodec;
    std::string& c = *command;
    c += PspVideoPiece(job->videoCodec);
    c += " -acodec ";
    if (a == "aac")
        c += " libfaac ";
    else if (a == "amr_nb")
        c += " libamr_nb ";
    else if (a == "mp3")
        c += " libmp3lame ";
    else
        c += QuoteIfNeeded(a);
    // Example: level 1 adds " -f 3g2 " and names the file .3g2. From level 2 on no container is
    // forced, and only the extension follows the level.
    if (job->qaLevel == 0)
        c += " -f 3gp ";
    else if (job->qaLevel == 1)
        c += " -f 3g2 ";
    return AppendOutputName(job, command, VideoSuffix(job, MobileExtension(job->qaLevel)));
}

int CFfmpegEncoder::BuildWmaArgs(ConversionJob* job, std::string* command)
{
    if (!job || !command)
        return 0;
    *command += " -vn -acodec wmav2 ";
    // Audio-only formats drop the video with -vn, and their suffix carries no codec names.
    return AppendOutputName(job, command, ".wma");
}

int CFfmpegEncoder::BuildMp3Args(ConversionJob* job, std::string* command)
{
    if (!job || !command)
        return 0;
    *command += " -vn -acodec libmp3lame ";
    return AppendOutputName(job, command, ".mp3");
}

int CFfmpegEncoder::BuildAacArgs(ConversionJob* job, std::string* command)
{
    if (!job || !command)
        return 0;
    *command += " -vn -acodec libfaac ";
    return AppendOutputName(job, command, ".aac");
}

int CFfmpegEncoder::AppendGenericParameters(ConversionJob* job, std::string* command)
{
    if (!job || !command)
        return 0;
    std::string& c = *command;
    // The trim values come first, ahead of any profile option.
    if (!job->startTime.empty())
        c += " -ss " + QuoteIfNeeded(job->startTime);
    if (!job->endTime.empty())
        c += " -t " + Int(TrimLength(job));
    c += " ";

    const ProfileParameter* first = job->profile ? job->profile->firstParameter : nullptr;
    // Each profile parameter, in list order, becomes one "-key value" pair; a job without a
    // profile adds none.
    for (const ProfileParameter* p = first; p; p = p->next) {
        const std::string& key = p->key;
        std::string value = p->value;
        // A boolean set to False is left out. Any other boolean value is emptied, so the option
        // goes in without its text.
        if (p->optionFlags & OPTION_BOOLEAN) {
            if (EqualsNoCase(value, "False"))
                continue;
            value.clear();
        }
        // Options that need a value are left out when it is empty, when t is Full or when ss is
        // 00:00:00. A boolean that also needs a value is always left out here, because its value
        // was just emptied.
        if (p->optionFlags & OPTION_TAKES_VALUE) {
            if (value.empty())
                continue;
            if (EqualsNoCase(key, "t") && EqualsNoCase(value, "Full"))
                continue;
            if (EqualsNoCase(key, "ss") && EqualsNoCase(value, "00:00:00"))
                continue;
        }
        // Auto is left out for every key.
        if (EqualsNoCase(value, "Auto"))
            continue;
        if (EqualsNoCase(key, "vcodec") || EqualsNoCase(key, "acodec"))
            value = RenameCodec(value);
        // ac keeps only its first character, so "2 ch" gives "2". b and ab get "k" appended, so
        // "128" becomes "128k".
        if (EqualsNoCase(key, "ac"))
            value = value.substr(0, 1);
        else if (EqualsNoCase(key, "b") || EqualsNoCase(key, "ab"))
            value += "k";
        // The key is prefixed with "-" and quoted together with that dash, only when quoting is
        // needed.
        c += QuoteIfNeeded("-" + key) + " " + QuoteIfNeeded(value) + " ";
    }

    c += " -async 24 -vsync 24 ";
    // The extension comes from the profile; without a profile the suffix ends in a bare dot.
    // Example: extName "mp4" with codecs mpeg4 and aac gives "_mpeg4_aac.mp4".
    std::string extension = job->profile ? job->profile->extName : std::string();
    return AppendOutputName(job, command, VideoSuffix(job, ("." + NamePart(extension)).c_str()));
}
