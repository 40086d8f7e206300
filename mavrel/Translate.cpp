#include "Translate.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sys/stat.h>

#include "Lav.h"

namespace mavrel {

namespace {

enum class Arity {
    Bare,    // an old option without a value; a word the generic form put after it goes with it
    Switch,  // a switch
    Value,   // takes the next argument
};

struct Plan;
struct Row;
using Handler = void (*)(Plan&, const Row&, const std::string& value);

struct Row {
    const char* name;    // the old option, without '-'
    Arity arity;
    Handler handler;
    const char* target;  // what the handler writes in FFmpeg 5.1 terms
    const char* rule;    // why, in a few words (also the text of the note when dropped or changed)
};

struct Plan {
    Plan(const MediaFacts& f, const AvsSource* a, const OldCommand& c, const TrimSeek* s = nullptr,
         const LastPicture* l = nullptr)
        : facts(f), avs(a), cmd(c), seek(s), last(l)
    {
    }
    const MediaFacts& facts;
    const AvsSource* avs;
    const OldCommand& cmd;
    const TrimSeek* seek;
    const LastPicture* last;
    std::string start;         // the last -ss, as given
    bool startGiven = false;
    std::string format;        // the muxer's short name
    std::string videoEncoder;  // encoder that will run, "copy", or empty when unknown
    std::string audioEncoder;
    bool videoOff = false;
    bool audioOff = false;
    long long maxrate = 0;     // video max rate in bit/s, 0 when none
    size_t index = 0;          // position of the option being translated
    size_t targetIndex = std::string::npos;  // position of -target, if any
    bool trellisGiven = false;
    bool resolved = false;     // format and default encoders looked up (Resolve)
    bool readsFacts = false;   // the result may change with what the source holds

    std::vector<std::string> in;   // input options
    std::vector<std::string> out;  // output options, in command order
    std::set<std::string> flagsOn, flagsOff, flags2On;
    bool deinterlace = false;
    int crop[4] = {0, 0, 0, 0};  // top, bottom, left, right
    int pad[4] = {0, 0, 0, 0};
    std::string padColor = "black";
    std::string scale;           // "W:H" for the scale filter
    int asyncSamples = 0;
    std::string volume;          // volume filter factor, empty for unchanged
    std::string fpsMode;
    std::string holdPicture;     // filter moving the picture on screen at the start to the cut
    std::string firstPicture;    // filter putting the planned first picture at the cut
    std::string firstSound;      // filters putting the sound where the plan has it
    double outRate = 0;          // the output's pictures a second, when the command sets them
    double inputStart = 0;       // seconds the input is sought to; negative when not known
    bool subtitleCopy = false;
    std::vector<std::string> metadata;
    std::vector<std::string> notes;
    std::string error;

    void Note(const std::string& text) { notes.push_back(text); }
    void Fail(const std::string& text)
    {
        if (error.empty())
            error = text;
    }
};

// Looks up the muxer and the default encoders, once, when a rule needs them.
void Resolve(Plan& p);

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Option(const Row& row, const std::string& value)
{
    return value.empty() ? "-" + std::string(row.name) : "-" + std::string(row.name) + " " + value;
}

void DropNote(Plan& p, const Row& row, const std::string& value, const std::string& why)
{
    p.Note("dropped " + Option(row, value) + ": " + why);
}

// "1200k", "64.00k", "10M", "48000" -> bit/s; -1 when not a number.
long long ParseBitRate(const std::string& text)
{
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !(v >= 0))
        return -1;
    std::string suffix = end;
    if (suffix == "k" || suffix == "K")
        v *= 1000;
    else if (suffix == "M" || suffix == "m")
        v *= 1000000;
    else if (suffix == "G" || suffix == "g")
        v *= 1000000000;
    else if (!suffix.empty())
        return -1;
    return std::llround(v);
}

std::string Num(double v)
{
    char text[64];
    snprintf(text, sizeof text, "%.6g", v);
    return text;
}

bool HasCodecContextOption(const char* name)
{
    const AVClass* cls = Lav().avcodec_get_class();
    return Lav().av_opt_find(&cls, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

bool EncoderHasPrivateOption(const std::string& encoder, const char* name, const char* unit = nullptr)
{
    const AVCodec* codec = encoder.empty() ? nullptr : Lav().avcodec_find_encoder_by_name(encoder.c_str());
    if (!codec || !codec->priv_class)
        return false;
    const AVClass* cls = codec->priv_class;
    return Lav().av_opt_find(&cls, name, unit, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

bool IsCodecContextFlag(const char* unit, const std::string& flag)
{
    const AVClass* cls = Lav().avcodec_get_class();
    const AVOption* o = Lav().av_opt_find(&cls, flag.c_str(), unit, 0, AV_OPT_SEARCH_FAKE_OBJ);
    return o && o->type == AV_OPT_TYPE_CONST;
}

// ---- codec names -----------------------------------------------------------

struct CodecName {
    const char* old;
    const char* now;   // nullptr: cannot be written here
    const char* why;
};

// Old codec names that mean something else in FFmpeg 5.1, compared ignoring case.
const CodecName kCodecNames[] = {
    {"libfaac", "aac", nullptr},
    {"aac", "aac", nullptr},
    {"faac", "aac", nullptr},
    {"libfaad", "aac", nullptr},  // was a decoder: the AAC encoder is meant
    {"faad", "aac", nullptr},
    {"aad", "aac", nullptr},
    {"liba52", "ac3", nullptr},   // was a decoder: the AC-3 encoder is meant
    {"a52", "ac3", nullptr},
    {"xvid", "libxvid", nullptr},
    {"h264", "libx264", nullptr},
    {"x264", "libx264", nullptr},
    {"mp3", "libmp3lame", nullptr},
    {"vorbis", "libvorbis", nullptr},
    {"msmpeg4v1", "msmpeg4v2", "no MS-MPEG4 v1 encoder exists; version 2 is the nearest"},
    {"amr_nb", nullptr, nullptr},
    {"amr_wb", nullptr, nullptr},
    {"libamr_nb", nullptr, nullptr},
    {"libamr_wb", nullptr, nullptr},
    {"libopencore_amrnb", nullptr, nullptr},
    {"libvo_amrwbenc", nullptr, nullptr},
    {"samr", nullptr, nullptr},
};

// Maps one codec text; false with *error set when it cannot be written.
bool MapCodec(Plan& p, const std::string& old, std::string* now)
{
    std::string key = Lower(old);
    for (const CodecName& c : kCodecNames) {
        if (key != c.old)
            continue;
        if (!c.now) {
            p.Fail("AMR audio cannot be written: this FFmpeg has no AMR encoder (codec \"" + old +
                   "\"); choose another audio codec");
            return false;
        }
        if (c.why && key != c.now)
            p.Note("codec " + old + " written as " + c.now + ": " + c.why);
        *now = c.now;
        return true;
    }
    *now = old;
    return true;
}

// ---- handlers ----------------------------------------------------------------

void Out(Plan& p, const Row& row, const std::string& v) { p.out.insert(p.out.end(), {row.target, v}); }
void OutSwitch(Plan& p, const Row& row, const std::string&) { p.out.push_back(row.target); }
void In(Plan& p, const Row& row, const std::string& v) { p.in.insert(p.in.end(), {row.target, v}); }
void InSwitch(Plan& p, const Row& row, const std::string&) { p.in.push_back(row.target); }
void Consumed(Plan&, const Row&, const std::string&) {}
void Drop(Plan& p, const Row& row, const std::string& v) { DropNote(p, row, v, row.rule); }

void Metadata(Plan& p, const Row& row, const std::string& v)
{
    if (!v.empty())
        p.metadata.push_back(std::string(row.target) + "=" + v);
}

void Language(Plan& p, const Row& row, const std::string& v)
{
    if (!v.empty())
        p.out.insert(p.out.end(), {row.target, "language=" + v});
}

// A target preset sets the rates itself and overrides what came before it.
bool BeforeTarget(Plan& p, const Row& row, const std::string& v)
{
    if (p.targetIndex == std::string::npos || p.index > p.targetIndex)
        return false;
    DropNote(p, row, v, "the -target preset that follows sets it");
    return true;
}

void VideoBitRate(Plan& p, const Row& row, const std::string& v)
{
    if (BeforeTarget(p, row, v))
        return;
    long long bits = ParseBitRate(v);
    if (bits < 0) {
        p.Fail("the video bit rate \"" + v + "\" is not a number");
        return;
    }
    if (p.maxrate > 0 && bits > p.maxrate) {
        p.Note("video bit rate " + v + " lowered to the max rate " + std::to_string(p.maxrate / 1000) +
               "k: encoders refuse an average above the maximum");
        bits = p.maxrate;
    }
    p.out.insert(p.out.end(), {row.target, std::to_string(bits)});
}

void AudioBitRate(Plan& p, const Row& row, const std::string& v)
{
    if (BeforeTarget(p, row, v))
        return;
    long long bits = ParseBitRate(v);
    if (bits < 0) {
        p.Fail("the audio bit rate \"" + v + "\" is not a number");
        return;
    }
    p.out.insert(p.out.end(), {row.target, std::to_string(bits)});
}

void FrameRate(Plan& p, const Row& row, const std::string& v)
{
    // Plain numbers ("25.00") need no library; names and fractions ask FFmpeg.
    char* end = nullptr;
    double plain = std::strtod(v.c_str(), &end);
    if (end != v.c_str() && *end == '\0' && plain > 0 && plain <= 1000) {
        p.out.insert(p.out.end(), {row.target, v});
        p.outRate = plain;
        return;
    }
    AVRational rate;
    if (Lav().av_parse_video_rate(&rate, v.c_str()) < 0 || rate.num <= 0) {
        p.Fail("the frame rate \"" + v + "\" is not usable");
        return;
    }
    p.out.insert(p.out.end(), {row.target, v});
    p.outRate = rate.num / double(rate.den);
}

void SampleRate(Plan& p, const Row& row, const std::string& v)
{
    double hz = std::atof(v.c_str());
    if (!(hz >= 1)) {
        DropNote(p, row, v, "not a sampling rate; the encoder's default is used");
        return;
    }
    // "44100.00" and the like: FFmpeg takes whole hertz only.
    long long rounded = std::llround(hz);
    p.out.insert(p.out.end(), {row.target, std::to_string(rounded)});
}

void Channels(Plan& p, const Row& row, const std::string& v)
{
    int n = std::atoi(v.c_str());
    if (n <= 0) {
        DropNote(p, row, v, "not a channel count");
        return;
    }
    if (n == 5) {
        // The profiles offer "5 (5.1)" and the converter keeps its first character.
        p.Note("channels 5 written as 6: the choice is 5.1 surround");
        n = 6;
    }
    p.out.insert(p.out.end(), {row.target, std::to_string(n)});
}

void Size(Plan& p, const Row& row, const std::string& v)
{
    std::string text = v;
    std::replace(text.begin(), text.end(), 'X', 'x');
    int w = 0, h = 0;
    size_t x = text.find('x');
    if (x != std::string::npos && std::isdigit(static_cast<unsigned char>(text[0]))) {
        w = std::atoi(text.c_str());
        h = std::atoi(text.c_str() + x + 1);
    } else if (Lav().av_parse_video_size(&w, &h, text.c_str()) < 0) {
        p.Fail("the picture size \"" + v + "\" is not usable");
        return;
    }
    if (w <= 0 && h <= 0) {
        DropNote(p, row, v, "no size given; the source's size is kept");
        return;
    }
    // A side of 0 means "keep the aspect ratio"; encoders need it even.
    p.scale = (w > 0 ? std::to_string(w) : "-2") + ":" + (h > 0 ? std::to_string(h) : "-2");
    (void)row;
}

int SideIndex(const Row& row)
{
    static const char* sides[] = {"top", "bottom", "left", "right"};
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(row.target, sides[i]) == 0)
            return i;
    return 0;
}

void Crop(Plan& p, const Row& row, const std::string& v) { p.crop[SideIndex(row)] = std::max(0, std::atoi(v.c_str())); }
void Pad(Plan& p, const Row& row, const std::string& v) { p.pad[SideIndex(row)] = std::max(0, std::atoi(v.c_str())); }

void PadColor(Plan& p, const Row&, const std::string& v)
{
    // The old option took the colour as RRGGBB in hexadecimal.
    bool hex = v.size() == 6 && std::all_of(v.begin(), v.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    p.padColor = hex ? "0x" + v : v;
}

void Deinterlace(Plan& p, const Row&, const std::string&) { p.deinterlace = true; }

void Volume(Plan& p, const Row& row, const std::string& v)
{
    int n = std::atoi(v.c_str());
    if (n == 256)
        return;
    if (n < 0) {
        DropNote(p, row, v, "a negative volume means nothing");
        return;
    }
    p.volume = Num(n / 256.0);
}

void VideoSync(Plan& p, const Row& row, const std::string& v)
{
    static const char* names[] = {"passthrough", "cfr", "vfr", "drop", "auto"};
    for (const char* n : names)
        if (Lower(v) == n) {
            p.fpsMode = n;
            return;
        }
    int n = std::atoi(v.c_str());
    if (n == 0 && v == "0")
        p.fpsMode = "passthrough";
    else if (n == 2)
        p.fpsMode = "vfr";
    else if (n == -1)
        p.fpsMode = "auto";
    else
        p.fpsMode = "cfr";  // 1, and the 24 the converter writes, which FFmpeg now refuses
}

void AudioSync(Plan& p, const Row&, const std::string& v) { p.asyncSamples = std::max(0, std::atoi(v.c_str())); }

void Start(Plan& p, const Row&, const std::string& v)
{
    p.start = v;
    p.startGiven = true;
}

// ffmpeg's time forms: [-][HH:]MM:SS[.frac] and [-]S[.frac][s|ms|us].
bool ParseTime(const std::string& text, double* seconds)
{
    const char* s = text.c_str();
    bool negative = *s == '-';
    if (negative)
        ++s;
    double total = 0;
    int parts = 0;
    while (true) {
        if (!std::isdigit(static_cast<unsigned char>(*s)) && !(*s == '.' && std::isdigit(static_cast<unsigned char>(s[1]))))
            return false;
        char* end = nullptr;
        double v = std::strtod(s, &end);
        total = total * 60 + v;
        ++parts;
        s = end;
        if (*s == ':' && parts < 3 && std::floor(v) == v) {
            ++s;
            continue;
        }
        break;
    }
    std::string unit = s;
    if (parts == 1 && unit == "ms")
        total /= 1e3;
    else if (parts == 1 && unit == "us")
        total /= 1e6;
    else if (!unit.empty() && !(parts == 1 && unit == "s"))
        return false;
    *seconds = negative ? -total : total;
    return std::isfinite(total);
}

std::string SecondsText(double seconds)
{
    char text[64];
    snprintf(text, sizeof text, "%.6f", seconds);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

// A start at zero seeks nowhere: a seek there loses the first pictures of a
// file without time stamps. Else on the input and the output as planned.
void PlaceStart(Plan& p)
{
    if (!p.startGiven)
        return;
    double seconds = 0;
    const bool parsed = ParseTime(p.start, &seconds);
    if (parsed && seconds == 0)
        return;
    if (!parsed || seconds < 0 || !p.seek || !p.seek->planned) {
        p.in.insert(p.in.end(), {"-ss", p.start});
        p.inputStart = parsed && seconds >= 0 ? seconds : -1;
        return;
    }
    p.inputStart = p.seek->input;
    if (p.seek->input > 0)
        p.in.insert(p.in.end(), {"-ss", SecondsText(p.seek->input)});
    if (p.seek->output > 0)
        p.out.insert(p.out.end(), {"-ss", SecondsText(p.seek->output)});
    // Up, never down, to a tick of the time base: the output's cut keeps it.
    if (p.seek->held >= 0 && p.seek->output > 0)
        p.holdPicture = "setpts=if(gte(T\\," + SecondsText(p.seek->held) + ")\\,max(PTS\\,ceil(" +
                        SecondsText(p.seek->output) + "/TB))\\,PTS)";
    // Pictures before the planned one that ffmpeg's times put at the cut or
    // up to a second after it are moved before the cut, which drops them;
    // from the planned one on, all are moved by what its own time is off.
    // The sound is moved likewise from its packet on, and before it dropped,
    // so that the sound's first time sets where it starts.
    if (p.seek->picturePos >= 0 && p.seek->held < 0 && p.seek->output > 0) {
        const std::string cut = "ceil(" + SecondsText(p.seek->output) + "/TB)";
        const std::string within = "lt(PTS\\,ceil(" + SecondsText(p.seek->output + 1) + "/TB))";
        p.firstPicture = "setpts=if(ld(1)+eq(POS\\," + std::to_string(p.seek->picturePos) + ")*" + within +
                         "\\,PTS-if(ld(1)\\,ld(0)\\,st(1\\,1)*0+st(0\\,PTS-" + cut + "))\\,if(" + within +
                         "\\,min(PTS\\," + cut + "-1)\\,PTS))";
        if (p.seek->soundPos >= 0)
            p.firstSound = "aselect=if(ld(1)+gte(pos\\," + std::to_string(p.seek->soundPos) +
                           ")\\,st(1\\,1)\\,0),asetpts=PTS-if(ld(1)\\,ld(0)\\,st(1\\,1)*0+st(0\\,PTS-round(" +
                           SecondsText(p.seek->soundAt) + "/TB)))";
    }
}

// A filter graph holds a picture until the next comes, and its last one
// for one output picture only, however long the source shows it (a picture
// a second): that one is repeated, at the output's rate, up to its end.
std::string LastPicturePad(const Plan& p)
{
    const LastPicture* last = p.last;
    if (!last || !last->found || !(last->rate > 0) || p.inputStart < 0)
        return {};
    const double step = p.outRate > 0 ? 1 / p.outRate : 1 / std::min(last->rate, 25.0);
    const long long copies = std::llround(last->shown / step) - 1;
    if (copies < 1)
        return {};
    // A cut before the file's end is made here too, so that the copies
    // follow the picture before it.
    std::string pad = last->until > 0 ? "trim=end=" + SecondsText(last->until - p.inputStart) + "," : "";
    // The copies come at the end of the stream, at the filters' own rate: a
    // copy follows a frame at or after the last picture, and is moved to a
    // picture after the one before it at the output's rate. What follows the
    // picture's end is cut, however the times come.
    const std::string from = SecondsText(last->at - p.inputStart - 0.0005);
    pad += "tpad=stop_mode=clone:stop=" + std::to_string(copies) + ",setpts=if(gte(T\\," + from +
           ")*gte(PREV_INPTS*TB\\," + from + ")\\,PREV_OUTPTS+" + SecondsText(step) + "/TB\\,PTS),trim=end=" +
           SecondsText(last->at - p.inputStart + last->shown);
    return pad;
}

void Duration(Plan& p, const Row& row, const std::string& v)
{
    if (!v.empty() && v[0] == '-') {
        p.Fail("the end time lies before the start time (duration " + v + ")");
        return;
    }
    p.out.insert(p.out.end(), {row.target, v});
}

void VideoCodec(Plan& p, const Row& row, const std::string& v)
{
    if (v.empty()) {
        p.Note("no video codec given: the format's default encoder is used");
        return;
    }
    std::string now;
    if (MapCodec(p, v, &now))
        p.out.insert(p.out.end(), {row.target, now});
}

void AudioCodec(Plan& p, const Row& row, const std::string& v) { VideoCodec(p, row, v); }

void SubtitleCodec(Plan& p, const Row& row, const std::string& v)
{
    if (Lower(v) == "copy")
        p.subtitleCopy = true;  // decided against the source's streams at the end
    else if (!v.empty())
        p.out.insert(p.out.end(), {row.target, v});
}

// A codec option: FFmpeg's common one when it still exists, else the chosen
// encoder's own option of that name, else dropped. target is "name:stream".
void CodecOption(Plan& p, const Row& row, const std::string& v)
{
    Resolve(p);
    std::string target = row.target;
    std::string name = target.substr(0, target.find(':'));
    char stream = target.back();
    const std::string& encoder = stream == 'a' ? p.audioEncoder : p.videoEncoder;
    if (HasCodecContextOption(name.c_str()) || EncoderHasPrivateOption(encoder, name.c_str())) {
        p.out.insert(p.out.end(), {"-" + target, v});
        return;
    }
    DropNote(p, row, v, "the encoder " + (encoder.empty() ? std::string("in use") : encoder) + " has no such option");
}

void BufferSize(Plan& p, const Row& row, const std::string& v)
{
    if (p.maxrate <= 0) {
        DropNote(p, row, v, "a buffer size without a max rate is refused by FFmpeg's own encoders");
        return;
    }
    CodecOption(p, row, v);
}

void Flags(Plan& p, const Row& row, const std::string& v)
{
    // "+a+b-c" or "a+b": each name on or off.
    std::string text = v;
    size_t i = 0;
    while (i < text.size()) {
        char sign = '+';
        if (text[i] == '+' || text[i] == '-')
            sign = text[i++];
        size_t end = text.find_first_of("+-", i);
        std::string flag = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? text.size() : end;
        if (flag.empty())
            continue;
        if (flag == "trell") {
            if (sign == '+' && !p.trellisGiven)
                p.out.insert(p.out.end(), {"-trellis:v", "1"});
            continue;
        }
        if (IsCodecContextFlag("flags", flag))
            (sign == '+' ? p.flagsOn : p.flagsOff).insert(flag);
        else
            DropNote(p, row, std::string(1, sign) + flag, "no such flag in this FFmpeg");
    }
}

struct X264Flag {
    const char* old;
    const char* option;
};
// The x264 switches that used to be codec flags2.
const X264Flag kX264Flags2[] = {
    {"mixed_refs", "mixed-refs"}, {"8x8dct", "8x8dct"}, {"dct8x8", "8x8dct"},
    {"fastpskip", "fast-pskip"},  {"aud", "aud"},        {"wpred", "weightb"},
};

void Flags2(Plan& p, const Row& row, const std::string& v)
{
    Resolve(p);
    std::string text = v;
    size_t i = 0;
    while (i < text.size()) {
        char sign = '+';
        if (text[i] == '+' || text[i] == '-')
            sign = text[i++];
        size_t end = text.find_first_of("+-", i);
        std::string flag = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? text.size() : end;
        if (flag.empty())
            continue;
        if (IsCodecContextFlag("flags2", flag)) {
            if (sign == '+')
                p.flags2On.insert(flag);
            continue;
        }
        bool mapped = false;
        for (const X264Flag& f : kX264Flags2)
            if (flag == f.old && EncoderHasPrivateOption(p.videoEncoder, f.option)) {
                p.out.insert(p.out.end(), {std::string("-") + f.option + ":v", sign == '+' ? "1" : "0"});
                mapped = true;
            }
        if (!mapped)
            DropNote(p, row, std::string(1, sign) + flag, "no such flag for the encoder in use");
    }
}

void BitExact(Plan& p, const Row&, const std::string&) { p.flagsOn.insert("bitexact"); }

void MotionMethod(Plan& p, const Row& row, const std::string& v)
{
    Resolve(p);
    static const struct { const char* old; const char* x264; const char* builtin; } methods[] = {
        {"zero", nullptr, "zero"}, {"epzs", "dia", "epzs"}, {"x1", nullptr, "xone"}, {"xone", nullptr, "xone"},
        {"dia", "dia", nullptr},   {"hex", "hex", nullptr},  {"umh", "umh", nullptr}, {"full", "esa", nullptr},
        {"esa", "esa", nullptr},   {"tesa", "tesa", nullptr},
    };
    for (const auto& m : methods) {
        if (Lower(v) != m.old)
            continue;
        if (m.x264 && EncoderHasPrivateOption(p.videoEncoder, "motion-est")) {
            p.out.insert(p.out.end(), {"-motion-est:v", m.x264});
            return;
        }
        if (m.builtin && EncoderHasPrivateOption(p.videoEncoder, "motion_est")) {
            p.out.insert(p.out.end(), {"-motion_est:v", m.builtin});
            return;
        }
    }
    DropNote(p, row, v, "the encoder " + p.videoEncoder + " has no such motion search");
}

void Partitions(Plan& p, const Row& row, const std::string& v)
{
    Resolve(p);
    if (!EncoderHasPrivateOption(p.videoEncoder, "partitions")) {
        DropNote(p, row, v, "only x264 takes partitions");
        return;
    }
    // "+parti4x4+partp8x8" -> "i4x4,p8x8"
    std::string list;
    size_t i = 0;
    while ((i = v.find("+part", i)) != std::string::npos) {
        i += 5;
        size_t end = v.find_first_of("+-", i);
        std::string part = v.substr(i, end == std::string::npos ? std::string::npos : end - i);
        if (!part.empty())
            list += (list.empty() ? "" : ",") + part;
    }
    if (list.empty())
        list = v;  // already in the new form
    p.out.insert(p.out.end(), {"-partitions:v", list});
}

void RateControlEquation(Plan& p, const Row& row, const std::string& v)
{
    Resolve(p);
    if (!EncoderHasPrivateOption(p.videoEncoder, "rc_eq")) {
        DropNote(p, row, v, "the encoder " + p.videoEncoder + " has no rate-control equation");
        return;
    }
    // The names the built-in rate control knows today; old equations used others.
    static const char* const names[] = {"PI", "E", "iTex", "pTex", "tex", "mv", "fCode", "iCount", "mcVar", "var",
                                        "isI", "isP", "isB", "avgQP", "qComp", "avgIITex", "avgPITex", "avgPPTex",
                                        "avgBPTex", "avgTex", nullptr};
    static const char* const funcs[] = {"bits2qp", "qp2bits", nullptr};
    double (*const fns[])(void*, double) = {[](void*, double x) { return x; }, [](void*, double x) { return x; }, nullptr};
    AVExpr* expr = nullptr;
    int rc = Lav().av_expr_parse(&expr, v.c_str(), names, funcs, fns, nullptr, nullptr, 0, nullptr);
    Lav().av_expr_free(expr);
    if (rc < 0) {
        DropNote(p, row, v, "the equation uses names this FFmpeg does not know; its default equation is used");
        return;
    }
    p.out.insert(p.out.end(), {"-rc_eq:v", v});
}

void IntraOnly(Plan& p, const Row&, const std::string&)
{
    p.out.insert(p.out.end(), {"-g:v", "1"});
}

void GlobalHeader(Plan& p, const Row&, const std::string& v)
{
    int n = std::atoi(v.c_str());
    if (n & 1)
        p.flagsOn.insert("global_header");
}

void LoopInput(Plan& p, const Row& row, const std::string& v)
{
    p.readsFacts = true;
    if (p.facts.isImage)
        p.in.insert(p.in.end(), {"-loop", "1"});
    else
        DropNote(p, row, v, "only a still image can be looped");
}

void LoopOutput(Plan& p, const Row& row, const std::string& v)
{
    Resolve(p);
    if (p.format == "gif" || p.format == "apng")
        p.out.insert(p.out.end(), {"-loop", v});
    else
        DropNote(p, row, v, "only animated pictures loop");
}

void Map(Plan& p, const Row& row, const std::string& v)
{
    // Old "file.stream[:sync.stream]" -> "file:stream".
    std::string m = v;
    size_t dot = m.find('.');
    if (dot != std::string::npos) {
        size_t colon = m.find(':');
        if (colon != std::string::npos && colon > dot)
            m = m.substr(0, colon);
        std::replace(m.begin(), m.end(), '.', ':');
    }
    p.out.insert(p.out.end(), {row.target, m});
}

void MapMetadata(Plan& p, const Row& row, const std::string& v)
{
    // Old "outfile:infile": only the input side still matters.
    size_t colon = v.find(':');
    std::string input = colon == std::string::npos ? v : v.substr(colon + 1);
    p.out.insert(p.out.end(), {row.target, input});
}

void Target(Plan& p, const Row& row, const std::string& v)
{
    std::string t = Lower(v);
    if (t.rfind("pal-", 0) != 0 && t.rfind("ntsc-", 0) != 0 && t.rfind("film-", 0) != 0) {
        // FFmpeg guesses the norm from the source's frame rate only and gives up
        // on anything but 25 and 29.97; the requested output rate says more.
        std::string rate;
        for (const OldOption& o : p.cmd.options)
            if (o.name == "r")
                rate = o.value;
        double fps = rate.empty() ? 25.0 : std::atof(rate.c_str());
        std::string norm = std::fabs(fps - 25) < 0.5 || std::fabs(fps - 50) < 0.5 ? "pal-" : "ntsc-";
        p.Note("target " + v + " written as " + norm + t + ": the norm follows the frame rate");
        t = norm + t;
    }
    p.out.insert(p.out.end(), {row.target, t});
}

void Container(Plan& p, const Row& row, const std::string& v)
{
    if (!Lav().av_guess_format(v.c_str(), nullptr, nullptr)) {
        p.Fail("the container \"" + v + "\" is not known to this FFmpeg");
        return;
    }
    p.out.insert(p.out.end(), {row.target, v});
}

// ---- the table ---------------------------------------------------------------
//
// Every option the converter can write: the rows of its option table and the
// options its format builders add. One row each; read "old option -> rule".

const Row kRows[] = {
    // General, no value
    {"L", Arity::Bare, Drop, "", "prints the licence; no meaning in a conversion"},
    {"h", Arity::Bare, Drop, "", "prints help; no meaning in a conversion"},
    {"version", Arity::Bare, Drop, "", "prints the version; no meaning in a conversion"},
    {"formats", Arity::Bare, Drop, "", "lists formats; no meaning in a conversion"},
    // General, with value
    {"f", Arity::Value, Container, "-f", "container format, unchanged"},
    {"i", Arity::Value, Drop, "", "the converter names the one input; a second one is not read"},
    {"t", Arity::Value, Duration, "-t", "duration, unchanged; a negative one is refused"},
    {"ss", Arity::Value, Start, "-ss",
     "start time: none at zero; on the input as far as the source seeks exactly there, the rest on the output"},
    {"itsoffset", Arity::Value, In, "-itsoffset", "input time offset, now placed before the input"},
    {"timestamp", Arity::Value, Out, "-timestamp", "recording time stamp, unchanged"},
    {"v", Arity::Value, Drop, "", "mavrel sets FFmpeg's log level itself"},
    {"target", Arity::Value, Target, "-target", "target preset; the norm is added from the frame rate when missing"},
    {"y", Arity::Switch, Consumed, "", "overwrite: mavrel always passes -y"},
    {"map", Arity::Value, Map, "-map", "stream map, old dotted form rewritten"},
    {"map_meta_data", Arity::Value, MapMetadata, "-map_metadata", "renamed -map_metadata, input side kept"},
    {"threads", Arity::Value, Out, "-threads", "thread count, unchanged"},
    {"ps", Arity::Value, Out, "-ps", "RTP payload size, unchanged"},
    {"benchmark", Arity::Switch, OutSwitch, "-benchmark", "unchanged"},
    {"dump", Arity::Switch, Drop, "", "packet dumps would flood the converter's log"},
    {"hex", Arity::Switch, Drop, "", "packet dumps would flood the converter's log"},
    {"re", Arity::Switch, InSwitch, "-re", "read at native rate, an input option"},
    {"loop_input", Arity::Switch, LoopInput, "-loop", "-loop 1 on a still image input, else dropped"},
    {"copyts", Arity::Switch, OutSwitch, "-copyts", "unchanged"},
    {"shortest", Arity::Switch, OutSwitch, "-shortest", "unchanged"},
    {"title", Arity::Value, Metadata, "title", "-metadata title=..."},
    {"author", Arity::Value, Metadata, "artist", "-metadata artist=... (author is artist now)"},
    {"copyright", Arity::Value, Metadata, "copyright", "-metadata copyright=..."},
    {"comment", Arity::Value, Metadata, "comment", "-metadata comment=..."},
    {"album", Arity::Value, Metadata, "album", "-metadata album=..."},
    // Video
    {"newvideo", Arity::Bare, Drop, "", "adds a stream to an existing output; not used by one-file conversions"},
    {"b", Arity::Value, VideoBitRate, "-b:v", "video bit rate in bit/s; lowered to -maxrate when above it"},
    {"r", Arity::Value, FrameRate, "-r", "frame rate, unchanged"},
    {"s", Arity::Value, Size, "scale", "scale filter; a side of 0 keeps the aspect ratio (even size)"},
    {"aspect", Arity::Value, Out, "-aspect", "unchanged"},
    {"croptop", Arity::Value, Crop, "top", "crop filter"},
    {"cropbottom", Arity::Value, Crop, "bottom", "crop filter"},
    {"cropleft", Arity::Value, Crop, "left", "crop filter"},
    {"cropright", Arity::Value, Crop, "right", "crop filter"},
    {"padtop", Arity::Value, Pad, "top", "pad filter"},
    {"padbottom", Arity::Value, Pad, "bottom", "pad filter"},
    {"padleft", Arity::Value, Pad, "left", "pad filter"},
    {"padright", Arity::Value, Pad, "right", "pad filter"},
    {"padcolor", Arity::Value, PadColor, "color", "pad filter colour (RRGGBB becomes 0xRRGGBB)"},
    {"vcodec", Arity::Value, VideoCodec, "-c:v", "video encoder, old names mapped"},
    {"pass", Arity::Value, Drop, "", "two passes need two runs; one run converts in one pass"},
    {"vn", Arity::Switch, OutSwitch, "-vn", "unchanged"},
    {"sameq", Arity::Switch, Drop, "", "same quantizer as the source no longer exists"},
    {"pix_fmt", Arity::Value, Out, "-pix_fmt", "unchanged"},
    {"qscale", Arity::Value, Out, "-q:v", "fixed video quality, renamed -q:v"},
    {"qdiff", Arity::Value, CodecOption, "qdiff:v", "codec option"},
    {"rc_eq", Arity::Value, RateControlEquation, "rc_eq:v",
     "built-in encoders only, and only with names the rate control still knows"},
    {"rc_override", Arity::Value, Out, "-rc_override", "unchanged"},
    {"me", Arity::Value, MotionMethod, "motion-est/motion_est", "motion search: x264's -motion-est or the built-in -motion_est"},
    {"me_threshold", Arity::Value, Drop, "", "removed from FFmpeg"},
    {"strict", Arity::Value, Out, "-strict", "unchanged"},
    {"vhook", Arity::Value, Drop, "", "video hooks were replaced by filters; a module cannot be loaded"},
    {"intra_matrix", Arity::Value, Out, "-intra_matrix", "unchanged"},
    {"inter_matrix", Arity::Value, Out, "-inter_matrix", "unchanged"},
    {"top", Arity::Value, Out, "-top", "unchanged"},
    {"vtag", Arity::Value, Out, "-tag:v", "renamed -tag:v"},
    {"vbsf", Arity::Value, Out, "-bsf:v", "renamed -bsf:v"},
    {"intra", Arity::Switch, IntraOnly, "-g 1", "intra-only coding is a GOP of 1"},
    {"deinterlace", Arity::Switch, Deinterlace, "yadif", "yadif filter"},
    {"psnr", Arity::Switch, OutSwitch, "-psnr", "unchanged"},
    {"vstats", Arity::Switch, OutSwitch, "-vstats", "unchanged"},
    {"qphist", Arity::Switch, OutSwitch, "-qphist", "unchanged"},
    {"passlogfile", Arity::Value, Drop, "", "goes with -pass, which one run cannot use"},
    // Audio
    {"newaudio", Arity::Bare, Drop, "", "adds a stream to an existing output; not used by one-file conversions"},
    {"ab", Arity::Value, AudioBitRate, "-b:a", "audio bit rate in bit/s (fractions allowed)"},
    {"ar", Arity::Value, SampleRate, "-ar", "sampling rate, rounded to whole hertz"},
    {"ac", Arity::Value, Channels, "-ac", "channel count; 5 (the 5.1 choice) becomes 6"},
    {"acodec", Arity::Value, AudioCodec, "-c:a", "audio encoder, old names mapped; AMR refused"},
    {"an", Arity::Switch, OutSwitch, "-an", "unchanged"},
    {"atag", Arity::Value, Out, "-tag:a", "renamed -tag:a"},
    {"absf", Arity::Value, Out, "-bsf:a", "renamed -bsf:a"},
    {"alang", Arity::Value, Language, "-metadata:s:a:0", "audio language tag"},
    // Capture devices: files only here
    {"grab", Arity::Value, Drop, "", "device capture is not part of a file conversion"},
    {"vd", Arity::Value, Drop, "", "device capture is not part of a file conversion"},
    {"vc", Arity::Value, Drop, "", "device capture is not part of a file conversion"},
    {"tvstd", Arity::Value, Drop, "", "a capture device's TV standard; no meaning for files"},
    {"gd", Arity::Value, Drop, "", "device capture is not part of a file conversion"},
    {"ad", Arity::Value, Drop, "", "device capture is not part of a file conversion"},
    // Limits and timing
    {"fs", Arity::Value, Out, "-fs", "unchanged"},
    {"dframes", Arity::Value, Out, "-dframes", "unchanged"},
    {"loop_output", Arity::Value, LoopOutput, "-loop", "muxer loop count for GIF/APNG, else dropped"},
    {"vsync", Arity::Value, VideoSync, "-fps_mode:v", "0/1/2/-1 keep their meaning; any other number is cfr"},
    {"async", Arity::Value, AudioSync, "aresample", "aresample=async=N filter"},
    {"vglobal", Arity::Value, GlobalHeader, "global_header", "1 and 3 set the global_header flag"},
    {"dts_delta_threshold", Arity::Value, Out, "-dts_delta_threshold", "unchanged"},
    {"vframes", Arity::Value, Out, "-frames:v", "renamed -frames:v"},
    {"vdt", Arity::Value, Drop, "", "removed from FFmpeg"},
    {"dc", Arity::Value, Out, "-dc", "unchanged"},
    {"aframes", Arity::Value, Out, "-frames:a", "renamed -frames:a"},
    {"vol", Arity::Value, Volume, "volume", "volume filter of N/256; nothing for 256"},
    {"muxdelay", Arity::Value, Out, "-muxdelay", "unchanged"},
    {"muxpreload", Arity::Value, Out, "-muxpreload", "unchanged"},
    {"aq", Arity::Value, Out, "-q:a", "renamed -q:a"},
    {"newsubtitle", Arity::Bare, Drop, "", "adds a stream to an existing output; not used by one-file conversions"},
    {"scodec", Arity::Value, SubtitleCodec, "-c:s",
     "copy only when the container takes every subtitle stream, else no subtitles"},
    {"slang", Arity::Value, Language, "-metadata:s:s:0", "subtitle language tag"},
    {"default", Arity::Value, Drop, "", "the old catch-all AVOption setter"},

    // Written by the format builders' presets
    {"mbd", Arity::Value, CodecOption, "mbd:v", "built-in encoders' option"},
    {"qmin", Arity::Value, CodecOption, "qmin:v", "codec option"},
    {"qmax", Arity::Value, CodecOption, "qmax:v", "codec option"},
    {"maxrate", Arity::Value, CodecOption, "maxrate:v", "codec option"},
    {"bufsize", Arity::Value, BufferSize, "bufsize:v", "kept only with a max rate"},
    {"bt", Arity::Value, CodecOption, "bt:v", "codec option"},
    {"g", Arity::Value, CodecOption, "g:v", "codec option"},
    {"keyint_min", Arity::Value, CodecOption, "keyint_min:v", "codec option"},
    {"sc_threshold", Arity::Value, CodecOption, "sc_threshold:v", "encoder option"},
    {"refs", Arity::Value, CodecOption, "refs:v", "codec option"},
    {"bf", Arity::Value, CodecOption, "bf:v", "codec option"},
    {"b_strategy", Arity::Value, CodecOption, "b_strategy:v", "encoder option"},
    {"bidir_refine", Arity::Value, CodecOption, "bidir_refine:v", "codec option"},
    {"coder", Arity::Value, CodecOption, "coder:v", "encoder option (x264)"},
    {"cmp", Arity::Value, CodecOption, "cmp:v", "codec option"},
    {"subcmp", Arity::Value, CodecOption, "subcmp:v", "codec option"},
    {"subq", Arity::Value, CodecOption, "subq:v", "codec option"},
    {"trellis", Arity::Value, CodecOption, "trellis:v", "codec option"},
    {"me_range", Arity::Value, CodecOption, "me_range:v", "codec option"},
    {"i_qfactor", Arity::Value, CodecOption, "i_qfactor:v", "codec option"},
    {"qcomp", Arity::Value, CodecOption, "qcomp:v", "codec option"},
    {"level", Arity::Value, CodecOption, "level:v", "codec option"},
    {"vlevel", Arity::Value, CodecOption, "level:v", "the level option is called -level"},
    {"partitions", Arity::Value, Partitions, "partitions", "x264 only, written as its list (i4x4,p8x8,...)"},
    {"flags", Arity::Value, Flags, "-flags", "flags that still exist are kept; trell becomes -trellis 1"},
    {"flags2", Arity::Value, Flags2, "-flags2", "x264 switches become x264 options; brdo and the like are gone"},
    {"bitexact", Arity::Switch, BitExact, "-flags +bitexact", "became a flag"},
};

const Row* FindRow(const std::string& name)
{
    for (const Row& r : kRows)
        if (name == r.name)
            return &r;
    return nullptr;
}

bool LooksLikeOption(const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1])) && arg[1] != '.';
}

// Unknown options (profile keys outside the table) pass when FFmpeg knows them
// as a codec or format option.
bool FfmpegKnowsOption(const std::string& name)
{
    std::string base = name.substr(0, name.find(':'));
    const AVClass* codec = Lav().avcodec_get_class();
    const AVClass* format = Lav().avformat_get_class();
    int flags = AV_OPT_SEARCH_FAKE_OBJ | AV_OPT_SEARCH_CHILDREN;
    return Lav().av_opt_find(&codec, base.c_str(), nullptr, 0, flags) || Lav().av_opt_find(&format, base.c_str(), nullptr, 0, flags);
}

std::string LastValue(const OldCommand& cmd, const char* name)
{
    std::string v;
    for (const OldOption& o : cmd.options)
        if (o.name == name)
            v = o.value;
    return v;
}

bool Given(const OldCommand& cmd, const char* name)
{
    for (const OldOption& o : cmd.options)
        if (o.name == name)
            return true;
    return false;
}

std::string DefaultEncoder(const AVOutputFormat* fmt, bool video)
{
    if (!fmt)
        return {};
    AVCodecID id = video ? fmt->video_codec : fmt->audio_codec;
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : Lav().avcodec_find_encoder(id);
    return codec ? codec->name : "";
}

void Resolve(Plan& p)
{
    if (p.resolved)
        return;
    p.resolved = true;
    const AVOutputFormat* fmt = nullptr;
    std::string f = LastValue(p.cmd, "f");
    std::string target = Lower(LastValue(p.cmd, "target"));
    for (const char* norm : {"pal-", "ntsc-", "film-"})
        if (target.rfind(norm, 0) == 0)
            target = target.substr(std::strlen(norm));
    if (!f.empty())
        fmt = Lav().av_guess_format(f.c_str(), nullptr, nullptr);
    else if (!target.empty())
        fmt = Lav().av_guess_format(target.c_str(), nullptr, nullptr);
    if (!fmt)
        fmt = Lav().av_guess_format(nullptr, p.cmd.output.c_str(), nullptr);
    p.format = fmt ? fmt->name : "";
    if (p.videoEncoder.empty())
        p.videoEncoder = DefaultEncoder(fmt, true);
    if (p.audioEncoder.empty())
        p.audioEncoder = DefaultEncoder(fmt, false);
}

// What the encoders will be, before the options are translated, as far as
// the command names them.
void Decide(Plan& p)
{
    Plan scratch{p.facts, p.avs, p.cmd};
    for (const char* name : {"vcodec", "acodec"}) {
        std::string v = LastValue(p.cmd, name);
        std::string now;
        if (!v.empty() && MapCodec(scratch, v, &now))
            (name[0] == 'v' ? p.videoEncoder : p.audioEncoder) = now;
    }
    p.videoOff = Given(p.cmd, "vn");
    p.audioOff = Given(p.cmd, "an");
    p.trellisGiven = Given(p.cmd, "trellis");
    for (size_t i = 0; i < p.cmd.options.size(); ++i)
        if (p.cmd.options[i].name == "target")
            p.targetIndex = i;
    std::string maxrate = LastValue(p.cmd, "maxrate");
    if (!maxrate.empty())
        p.maxrate = std::max(0LL, ParseBitRate(maxrate));
}

// The muxer, as far as the rules tell muxers apart: named by -f or -target
// (their rows have loaded FFmpeg's libraries already), else the extension of
// the few whose muxer goes by it, so that a plain command loads nothing.
std::string MuxerName(Plan& p)
{
    if (Given(p.cmd, "f") || Given(p.cmd, "target") || p.resolved) {
        Resolve(p);
        return p.format;
    }
    const std::string& out = p.cmd.output;
    size_t dot = out.find_last_of("./");
    std::string ext = dot != std::string::npos && out[dot] == '.' ? Lower(out.substr(dot + 1)) : "";
    return ext == "mp3" || ext == "flac" || ext == "flv" || ext == "swf" ? ext : "";
}

bool OutHas(const Plan& p, const char* option)
{
    return std::find(p.out.begin(), p.out.end(), option) != p.out.end();
}

// The old encoder's own defaults for these encoders, where the command leaves
// them out: H.264 without B-frames, CABAC, the 8x8 transform or weighted
// prediction (Baseline, or Main with -coder 1), and 8-bit 4:2:0 pictures,
// which every player and device (and, for MPEG-2, every DVD player) takes,
// whatever the source's pixels.
std::vector<std::string> OldEncoderDefaults(Plan& p)
{
    // The format's default encoder only where the command names none.
    if (p.videoEncoder.empty())
        Resolve(p);
    const std::string& v = p.videoEncoder;
    std::vector<std::string> a;
    if (v == "libx264") {
        static const char* const x264[][2] = {
            {"-bf:v", "0"}, {"-coder:v", "0"}, {"-8x8dct:v", "0"}, {"-weightp:v", "0"}, {"-weightb:v", "0"}};
        for (const auto& o : x264) {
            const std::string bare = std::string(o[0]).substr(0, std::strlen(o[0]) - 2);
            if (!OutHas(p, o[0]) && !OutHas(p, bare.c_str()))
                a.insert(a.end(), {o[0], o[1]});
        }
    }
    if ((v == "libx264" || v == "libtheora" || v == "libvpx" || v == "libvpx-vp9" || v == "mpeg2video" ||
         v == "mpeg1video") &&
        !OutHas(p, "-pix_fmt"))
        a.insert(a.end(), {"-pix_fmt", "yuv420p"});
    return a;
}

// A picture whose pixels declare no shape is taken as square pixels, as one
// that declares 1:1 is, so that scaling keeps its shape. Containers that cannot
// carry a pixel shape are written as they always were.
bool SquareUndeclaredPixels(Plan& p)
{
    const std::string muxer = MuxerName(p);
    return muxer != "flv" && muxer != "swf";
}

std::string SubtitleDecision(Plan& p)
{
    p.readsFacts |= p.subtitleCopy;
    if (!p.subtitleCopy || p.facts.subtitleCodecs.empty())
        return {};
    Resolve(p);
    if (p.format == "psp") {
        p.Note("subtitles left out: the psp container takes one picture and one sound track only");
        return "-sn";
    }
    const AVOutputFormat* fmt = Lav().av_guess_format(p.format.c_str(), nullptr, nullptr);
    for (int id : p.facts.subtitleCodecs)
        if (!fmt || Lav().avformat_query_codec(fmt, static_cast<AVCodecID>(id), FF_COMPLIANCE_NORMAL) != 1) {
            p.Note("subtitles left out: the " + p.format + " container cannot hold the source's " +
                   Lav().avcodec_get_name(static_cast<AVCodecID>(id)) + " subtitles as they are");
            return "-sn";
        }
    return "copy";
}

}  // namespace

bool HasRule(const std::string& name) { return FindRow(name) != nullptr; }

OldCommand ParseOldCommand(const std::vector<std::string>& args)
{
    OldCommand cmd;
    if (args.empty()) {
        cmd.error = "no input and no output given";
        return cmd;
    }
    // The output is always named last.
    cmd.output = args.back();
    size_t end = args.size() - 1;
    bool haveInput = false;
    for (size_t i = 0; i < end; ++i) {
        const std::string& arg = args[i];
        if (!LooksLikeOption(arg)) {
            cmd.notes.push_back("ignored the stray argument \"" + arg + "\"");
            continue;
        }
        std::string name = arg.substr(1);
        if (name == "i" && !haveInput) {
            if (i + 1 >= end) {
                cmd.error = "-i names no input file";
                return cmd;
            }
            cmd.input = args[++i];
            haveInput = true;
            continue;
        }
        OldOption opt;
        opt.name = name;
        const Row* row = FindRow(name);
        bool nextExists = i + 1 < end;
        const std::string next = nextExists ? args[i + 1] : std::string();
        bool nextIsOption = nextExists && LooksLikeOption(next) && (FindRow(next.substr(1)) || next == "-i");
        if (row && row->arity == Arity::Value) {
            // A value is the next argument whatever it looks like ("-title -an").
            // Only the codec and format pieces, which the converter leaves out
            // when empty, leave nothing between two options.
            bool piece = row->handler == VideoCodec || row->handler == AudioCodec || row->handler == Container ||
                         row->handler == Target;
            if (nextExists && !(piece && nextIsOption)) {
                opt.value = next;
                opt.hasValue = true;
                ++i;
            }
        } else if (!row || row->arity == Arity::Bare) {
            if (nextExists && !LooksLikeOption(next)) {
                opt.value = next;
                opt.hasValue = true;
                ++i;
            }
        }
        cmd.options.push_back(opt);
    }
    if (!haveInput)
        cmd.error = "no input file given (-i)";
    else if (cmd.output.empty() || LooksLikeOption(cmd.output))
        cmd.error = "no output file given (it comes last)";
    return cmd;
}

bool TrimStart(const OldCommand& cmd, double* seconds)
{
    const std::string v = LastValue(cmd, "ss");
    return Given(cmd, "ss") && ParseTime(v, seconds);
}

bool TrimLength(const OldCommand& cmd, double* seconds)
{
    const std::string v = LastValue(cmd, "t");
    return Given(cmd, "t") && ParseTime(v, seconds) && *seconds > 0;
}

Translation TranslateOld(const OldCommand& cmd, const MediaFacts& facts, const AvsSource* avs, const TrimSeek* seek,
                         const LastPicture* last)
{
    Translation t;
    t.source = avs ? avs->sourcePath : cmd.input;
    t.output = cmd.output;
    t.notes = cmd.notes;
    if (!cmd.error.empty()) {
        t.error = cmd.error;
        return t;
    }
    Plan p{facts, avs, cmd, seek, last};
    Decide(p);

    for (p.index = 0; p.index < cmd.options.size(); ++p.index) {
        const OldOption& o = cmd.options[p.index];
        const Row* row = FindRow(o.name);
        if (!row) {
            if (!o.hasValue) {
                // FFmpeg's codec and format options all take a value: alone,
                // one would take the next argument as its own.
                p.Note("dropped -" + o.name + ": it has no value");
            } else if (FfmpegKnowsOption(o.name)) {
                p.out.push_back("-" + o.name);
                if (o.hasValue)
                    p.out.push_back(o.value);
            } else {
                p.Note("dropped -" + o.name + (o.hasValue ? " " + o.value : "") + ": unknown to this FFmpeg");
            }
            continue;
        }
        if (row->arity == Arity::Value && !o.hasValue && row->handler != VideoCodec && row->handler != AudioCodec &&
            row->handler != Metadata && row->handler != Language) {
            p.Note("dropped -" + o.name + ": it needs a value");
            continue;
        }
        row->handler(p, *row, o.value);
    }
    PlaceStart(p);
    if (!p.error.empty()) {
        t.error = p.error;
        t.notes.insert(t.notes.end(), p.notes.begin(), p.notes.end());
        return t;
    }

    // A cover picture is no video: the sound alone is written, unless the
    // muxer keeps a picture as the file's cover by itself.
    const std::string muxer = MuxerName(p);
    const bool coverOnly = facts.hasCover && !facts.hasVideo;
    const bool coverKept = muxer == "mp3" || muxer == "flac";
    if (!p.videoOff && !coverKept) {
        p.readsFacts = true;
        if (coverOnly) {
            p.Note("the cover picture is left out: it is no video, the sound is converted alone");
            // Video options would only be reported as unused.
            std::vector<std::string> kept;
            for (size_t i = 0; i < p.out.size(); ++i) {
                const std::string& o = p.out[i];
                if (o.size() > 3 && o[0] == '-' && o.compare(o.size() - 2, 2, ":v") == 0 && i + 1 < p.out.size())
                    ++i;
                else
                    kept.push_back(o);
            }
            p.out = kept;
            p.out.push_back("-vn");
        }
    }
    // The psp muxer takes exactly one picture and one sound track.
    bool silentTrack = false;
    if (muxer == "psp") {
        p.readsFacts = true;
        t.needsPictureAndSound = true;
        if (p.videoOff || !facts.hasVideo) {
            p.Note("written as plain MP4: without a picture the psp container refuses the sound");
            for (size_t i = 0; i + 1 < p.out.size(); ++i)
                if (p.out[i] == "-f" && p.out[i + 1] == "psp")
                    p.out[i + 1] = "mp4";
            t.needsPictureAndSound = false;
        } else if (!facts.hasAudio && !p.audioOff) {
            p.Note("a silent sound track is added: the psp container needs one");
            silentTrack = true;
        }
    }

    std::vector<std::string>& a = t.args;
    a = p.in;
    // As far as the probe had to read to know every stream.
    if (facts.depth.Deeper())
        a.insert(a.end(), {"-probesize", std::to_string(facts.depth.probeSize), "-analyzeduration",
                           std::to_string(facts.depth.analyzeDuration)});
    // "file:" and the whitelist: the path is a file, whatever its name looks like.
    a.insert(a.end(), {"-protocol_whitelist", "file", "-i", "file:" + t.source});
    if (silentTrack) {
        // Endless, and ended with the picture: the length a header states
        // can be a mere estimate from its bit rate.
        a.insert(a.end(), {"-f", "lavfi", "-i", "anullsrc=channel_layout=stereo:sample_rate=44100", "-shortest"});
    }
    a.insert(a.end(), p.out.begin(), p.out.end());

    if (!p.flagsOn.empty() || !p.flagsOff.empty()) {
        std::string flags;
        for (const auto& f : p.flagsOn)
            flags += "+" + f;
        for (const auto& f : p.flagsOff)
            flags += "-" + f;
        a.insert(a.end(), {"-flags", flags});
    }
    if (!p.flags2On.empty()) {
        std::string flags;
        for (const auto& f : p.flags2On)
            flags += "+" + f;
        a.insert(a.end(), {"-flags2", flags});
    }

    // FFmpeg passes over the options of a kind of stream the source lacks, so
    // they are written whatever the source holds; only a cover picture, which
    // FFmpeg would take as the video, keeps its own size and timing.
    bool video = !p.videoOff && !(facts.hasCover && !facts.hasVideo);
    bool audio = !p.audioOff;
    if (video) {
        std::vector<std::string> chain;
        if (const std::string pad = p.videoEncoder != "copy" ? LastPicturePad(p) : ""; !pad.empty())
            chain.push_back(pad);
        if (!p.holdPicture.empty() && p.videoEncoder != "copy")
            chain.push_back(p.holdPicture);
        if (!p.firstPicture.empty() && p.videoEncoder != "copy")
            chain.push_back(p.firstPicture);
        if (p.deinterlace)
            chain.push_back("yadif");
        // The script's rate is reached by dropping or repeating frames: the
        // source's own timing stays, whatever convertfps says.
        if (avs && avs->fps > 0)
            chain.push_back("fps=" + FrameRateText(avs->fps));
        const int* c = p.crop;
        if (c[0] || c[1] || c[2] || c[3])
            chain.push_back("crop=iw-" + std::to_string(c[2] + c[3]) + ":ih-" + std::to_string(c[0] + c[1]) + ":" +
                            std::to_string(c[2]) + ":" + std::to_string(c[0]));
        if (!p.scale.empty()) {
            if (SquareUndeclaredPixels(p))
                chain.push_back("setsar=sar=sar:max=10000");
            chain.push_back("scale=" + p.scale);
        }
        const int* d = p.pad;
        if (d[0] || d[1] || d[2] || d[3])
            chain.push_back("pad=iw+" + std::to_string(d[2] + d[3]) + ":ih+" + std::to_string(d[0] + d[1]) + ":" +
                            std::to_string(d[2]) + ":" + std::to_string(d[0]) + ":" + p.padColor);
        if (!chain.empty()) {
            std::string vf;
            for (const auto& f : chain)
                vf += (vf.empty() ? "" : ",") + f;
            a.insert(a.end(), {"-vf", vf});
        }
        if (!p.fpsMode.empty())
            a.insert(a.end(), {"-fps_mode:v", p.fpsMode});
        const std::vector<std::string> defaults = OldEncoderDefaults(p);
        a.insert(a.end(), defaults.begin(), defaults.end());
        p.readsFacts |= !chain.empty() || !p.fpsMode.empty();
    }
    if (audio) {
        std::string af;
        if (!p.firstSound.empty() && p.audioEncoder != "copy" && p.videoEncoder != "copy")
            af = p.firstSound;
        if (p.asyncSamples > 0)
            af += std::string(af.empty() ? "" : ",") + "aresample=async=" + std::to_string(p.asyncSamples) +
                  ":first_pts=0";
        if (!p.volume.empty())
            af += (af.empty() ? "" : ",") + std::string("volume=") + p.volume;
        if (!af.empty())
            a.insert(a.end(), {"-af", af});
    }
    std::string subtitles = SubtitleDecision(p);
    if (subtitles == "copy")
        a.insert(a.end(), {"-c:s", "copy"});
    else if (!subtitles.empty())
        a.push_back(subtitles);
    for (const auto& m : p.metadata)
        a.insert(a.end(), {"-metadata", m});
    a.insert(a.end(), {"-y", "file:" + t.output});
    t.notes.insert(t.notes.end(), p.notes.begin(), p.notes.end());
    t.dependsOnSource = p.readsFacts;
    // A map of the command's own chooses the streams.
    t.wantsVideo = video && !Given(cmd, "map");
    t.wantsAudio = audio && !Given(cmd, "map");
    return t;
}

MediaFacts AssumedFacts()
{
    MediaFacts facts;
    facts.opened = true;
    facts.hasVideo = true;
    facts.hasAudio = true;
    return facts;
}

Request ReadRequest(const std::vector<std::string>& args)
{
    Request r;
    r.cmd = ParseOldCommand(args);
    if (!r.cmd.error.empty()) {
        r.error = r.cmd.error;
        return r;
    }
    r.isAvs = IsAvsScript(r.cmd.input);
    if (r.isAvs && !ReadAvsScript(r.cmd.input, &r.avs, &r.error))
        return r;
    r.source = r.isAvs ? r.avs.sourcePath : r.cmd.input;
    CheckMediaFile(r.source, &r.error);
    return r;
}

Translation Translate(const Request& r, const MediaFacts& facts)
{
    if (r.error.empty()) {
        Translation t = TranslateOld(r.cmd, facts, r.Script(), &r.seek, &r.last);
        t.input = r.cmd.input;
        return t;
    }
    Translation refused;
    refused.input = r.cmd.input;
    refused.output = r.cmd.output;
    refused.source = r.source;
    refused.notes = r.cmd.notes;
    refused.error = r.error;
    return refused;
}

}  // namespace mavrel
