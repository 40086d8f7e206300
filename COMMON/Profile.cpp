/*
 * Holds the built-in description of each encoder option and turns one [Parameter] line of a
 * profile into a ProfileParameter record. The constant choice lists below become the drop-down or
 * combo entries of the rows that name them. FindOptionDef scans the table for a key.
 * ParseParameterLine copies that row's panel kind, order, label, help and flags into the record,
 * derives its category from the flag bits, then splits the line's comma fields. Keys missing from
 * the table still parse, taking the zeroed closing row's values.
 */
#include "Profile.h"

#include <cstring>

#include "TextUtil.h"

namespace {

// Each list below is the entry set of one combo or drop-down row in the table; a row gets one
// through CHOICES and carries the array's pointer, not a copy of it.
const char* const kVcodecChoices[] = {
    "mpeg4", "msmpeg4", "msmpeg4v1", "msmpeg4v2", "mpeg1video", "mpeg2video",
    "wmv1", "wmv2", "h263", "h263p", "rawvideo", "rv10", "dvvideo", "huffyuv",
    "ljpeg", "mjpeg", "svq1", "zlib"};
const char* const kTvstdChoices[] = {"Auto", "NTSC", "PAL"};
// Sizes are written WxH, the form the s option's help asks for.
const char* const kSizeChoices[] = {
    "128x96", "160x120", "176x120", "176x144", "192x144", "208x176", "220x176",
    "240x180", "320x200", "320x240", "352x288", "480x272", "480x480", "480x576",
    "640x480", "624x352", "704x576", "720x480", "720x576"};
const char* const kVideoBitRateChoices[] = {
    "128", "192", "256", "384", "512", "640", "768", "1000", "1200", "1500", "2000", "2500"};
const char* const kFrameRateChoices[] = {"23.97", "24.0", "25.0", "29.97", "30.0"};
const char* const kAspectChoices[] = {"Auto", "4:3", "16:9"};
// This list serves the vn and an rows, so those boolean options show as a two-entry drop-down.
const char* const kFalseTrueChoices[] = {"False", "True"};
const char* const kAcodecChoices[] = {"mp3"};
// Audio bit rates are in kbit/s, matching the ab option's help.
const char* const kAudioBitRateChoices[] = {
    "32", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256", "320", "384"};
const char* const kSampleRateChoices[] = {"22050", "32000", "44100", "48000"};
const char* const kChannelChoices[] = {"1 (Mono)", "2 (Stereo)", "5 (5.1)"};

// Expands to the two trailing OptionDef fields, the array and its element count:
// CHOICES(kTvstdChoices) gives kTvstdChoices, 3. It works only on true arrays; a pointer would
// give a wrong count.
#define CHOICES(a) a, static_cast<int>(sizeof(a) / sizeof(a[0]))
// Rows without a list get a null pointer and a count of 0, the same as the closing row.
#define NO_CHOICES nullptr, 0

}  // namespace

// The encoder program's options, in the order of its own option list.
const OptionDef g_optionDefs[OPTION_DEF_COUNT + 1] = {
    // name, flags, help, label, order, control, choices
    {"L", 0x0, "show license", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"h", 0x0, "show help", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"version", 0x0, "show version", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"formats", 0x0, "show available formats, codecs, protocols, ...", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"f", 0x1, "force format", "fmt", 0, CONTROL_EDIT, NO_CHOICES},
    {"i", 0x1, "input file name", "filename", 0, CONTROL_EDIT, NO_CHOICES},
    {"y", 0x2, "overwrite output files", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"map", 0x5, "set input stream mapping", "file:stream[:syncfile:syncstream]", 0, CONTROL_EDIT, NO_CHOICES},
    {"map_meta_data", 0x5, "set meta data information of outfile from infile", "outfile:infile", 0, CONTROL_EDIT, NO_CHOICES},
    {"t", 0x1, "set the recording time", "Duration", 2, CONTROL_EDIT, NO_CHOICES},
    {"fs", 0x81, "set the limit file size in bytes", "limit_size", 0, CONTROL_EDIT, NO_CHOICES},
    {"ss", 0x1, "set the start time offset", "Start Time", 1, CONTROL_EDIT, NO_CHOICES},
    {"itsoffset", 0x1, "set the input ts offset", "time_off", 0, CONTROL_EDIT, NO_CHOICES},
    {"title", 0x9, "set the title", "Title", 3, CONTROL_EDIT, NO_CHOICES},
    {"timestamp", 0x1, "set the timestamp", "Time stamp", 8, CONTROL_EDIT, NO_CHOICES},
    {"author", 0x9, "set the author", "Author", 4, CONTROL_EDIT, NO_CHOICES},
    {"copyright", 0x9, "set the copyright", "Copyright", 5, CONTROL_EDIT, NO_CHOICES},
    {"comment", 0x9, "set the comment", "Comment", 6, CONTROL_EDIT, NO_CHOICES},
    {"album", 0x9, "set the album", "Album", 7, CONTROL_EDIT, NO_CHOICES},
    {"benchmark", 0x6, "add timings for benchmarking", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"dump", 0x6, "dump each input packet", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"hex", 0x6, "when dumping packets, also dump the payload", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"re", 0x6, "read input at native frame rate", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"loop_input", 0x6, "loop (current only works with images)", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"loop_output", 0x85, "number of times to loop output in formats that support looping (0 loops forever)", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"v", 0x1, "control amount of logging", "verbose", 0, CONTROL_EDIT, NO_CHOICES},
    {"target", 0x1, "specify target file type (\"vcd\", \"svcd\", \"dvd\", \"dv\", \"dv50\", \"pal-vcd\", \"ntsc-svcd\", ...)", "type", 0, CONTROL_EDIT, NO_CHOICES},
    {"threads", 0x5, "thread count", "count", 0, CONTROL_EDIT, NO_CHOICES},
    {"vsync", 0x85, "video sync method", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"async", 0x85, "audio sync method", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"vglobal", 0x85, "video global header storage type", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"copyts", 0x6, "copy timestamps", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"shortest", 0x6, "finish encoding within shortest input", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"dts_delta_threshold", 0x85, "timestamp discontinuity delta threshold", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    // video
    {"b", 0x11, "set video bitrate (in kbit/s)", "Bit Rate", 54, CONTROL_COMBO, CHOICES(kVideoBitRateChoices)},
    {"vframes", 0x91, "set the number of video frames to record", "number", 0, CONTROL_EDIT, NO_CHOICES},
    {"r", 0x11, "set frame rate (Hz value, fraction or abbreviation)", "Frame Rate", 55, CONTROL_COMBO, CHOICES(kFrameRateChoices)},
    {"s", 0x11, "set frame size (WxH or abbreviation)", "Video Size", 53, CONTROL_COMBO, CHOICES(kSizeChoices)},
    {"aspect", 0x11, "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)", "Aspect", 56, CONTROL_COMBO, CHOICES(kAspectChoices)},
    {"pix_fmt", 0x15, "set pixel format, 'list' as argument shows all the pixel formats supported", "format", 0, CONTROL_EDIT, NO_CHOICES},
    {"croptop", 0x11, "set top crop band size (in pixels)", "size", 0, CONTROL_EDIT, NO_CHOICES},
    {"cropbottom", 0x11, "set bottom crop band size (in pixels)", "size", 0, CONTROL_EDIT, NO_CHOICES},
    {"cropleft", 0x11, "set left crop band size (in pixels)", "size", 0, CONTROL_EDIT, NO_CHOICES},
    {"cropright", 0x11, "set right crop band size (in pixels)", "size", 0, CONTROL_EDIT, NO_CHOICES},
    {"padtop", 0x11, "set top pad band size (in pixels)", "size", 0, CONTROL_EDIT, NO_CHOICES},
    {"padbottom", 0x11, "set bottom pad band size (in pixels)", "size", 0, CONTROL_EDIT, NO_CHOICES},
    {"padleft", 0x11, "set left pad band size (in pixels)", "size", 0, CONTROL_EDIT, NO_CHOICES},
    {"padright", 0x11, "set right pad band size (in pixels)", "size", 0, CONTROL_EDIT, NO_CHOICES},
    {"padcolor", 0x11, "set color of pad bands (hex 000000 to ffffff)", "color", 0, CONTROL_EDIT, NO_CHOICES},
    {"intra", 0x16, "use only intra frames", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"vn", 0x12, "disable video", "Disable Video", 99, CONTROL_DROPLIST, CHOICES(kFalseTrueChoices)},
    {"vdt", 0x95, "discard threshold", "n", 0, CONTROL_EDIT, NO_CHOICES},
    {"qscale", 0x15, "use fixed video quantizer scale (vbr)", "q", 0, CONTROL_EDIT, NO_CHOICES},
    {"qdiff", 0x15, "max difference between the quantizer scale (vbr)", "q", 0, CONTROL_EDIT, NO_CHOICES},
    {"rc_eq", 0x15, "set rate control equation", "equation", 0, CONTROL_EDIT, NO_CHOICES},
    {"rc_override", 0x15, "rate control override for specific intervals", "override", 0, CONTROL_EDIT, NO_CHOICES},
    {"me", 0x15, "set motion estimation method", "method", 0, CONTROL_EDIT, NO_CHOICES},
    {"me_threshold", 0x15, "motion estimation threshold", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"strict", 0x15, "how strictly to follow the standards", "strictness", 0, CONTROL_EDIT, NO_CHOICES},
    {"sameq", 0x12, "use same video quality as source (implies vbr)", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"pass", 0x11, "select the pass number (1 or 2)", "n", 0, CONTROL_EDIT, NO_CHOICES},
    {"passlogfile", 0x19, "select two pass log file name", "file", 0, CONTROL_EDIT, NO_CHOICES},
    {"deinterlace", 0x16, "deinterlace pictures", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"psnr", 0x16, "calculate psnr of compressed frames", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"vstats", 0x16, "dump video coding statistics to file", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"vhook", 0x15, "insert video processing module", "module", 0, CONTROL_EDIT, NO_CHOICES},
    {"intra_matrix", 0x15, "specify intra matrix coeffs", "matrix", 0, CONTROL_EDIT, NO_CHOICES},
    {"inter_matrix", 0x15, "specify inter matrix coeffs", "matrix", 0, CONTROL_EDIT, NO_CHOICES},
    {"top", 0x15, "top=1/bottom=0/auto=-1 field first", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"dc", 0x95, "intra dc precision", "precision", 0, CONTROL_EDIT, NO_CHOICES},
    {"vtag", 0x15, "force video tag/fourcc", "fourcc/tag", 0, CONTROL_EDIT, NO_CHOICES},
    {"newvideo", 0x10, "add a new video stream to the current output stream", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"qphist", 0x16, "show qp histogram", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"vcodec", 0x11, "force video codec ('copy' to copy stream)", "Video Codec", 51, CONTROL_DROPLIST, CHOICES(kVcodecChoices)},
    {"vbsf", 0x15, "set video bitstream filter", "bitstream filter", 0, CONTROL_EDIT, NO_CHOICES},
    // audio
    {"ab", 0x21, "set audio bitrate (in kbit/s)", "Bit Rate", 102, CONTROL_COMBO, CHOICES(kAudioBitRateChoices)},
    {"aframes", 0xA1, "set the number of audio frames to record", "number", 0, CONTROL_EDIT, NO_CHOICES},
    {"aq", 0x121, "set audio quality (codec-specific)", "quality", 0, CONTROL_EDIT, NO_CHOICES},
    {"ar", 0x21, "set audio sampling rate (in Hz)", "Sample Rate", 103, CONTROL_COMBO, CHOICES(kSampleRateChoices)},
    {"ac", 0x21, "set number of audio channels", "Channels", 104, CONTROL_DROPLIST, CHOICES(kChannelChoices)},
    {"an", 0x22, "disable audio", "Disable Audio", 105, CONTROL_DROPLIST, CHOICES(kFalseTrueChoices)},
    {"acodec", 0x21, "force audio codec ('copy' to copy stream)", "Audio Codec", 101, CONTROL_DROPLIST, CHOICES(kAcodecChoices)},
    {"vol", 0xA1, "change audio volume (256=normal)", "volume", 0, CONTROL_EDIT, NO_CHOICES},
    {"newaudio", 0x20, "add a new audio stream to the current output stream", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"alang", 0x29, "set the iso 639 language code (3 letters) of the current audio stream", "code", 0, CONTROL_EDIT, NO_CHOICES},
    {"atag", 0x25, "force audio tag/fourcc", "fourcc/tag", 0, CONTROL_EDIT, NO_CHOICES},
    {"absf", 0x25, "set audio bitstream filter", "bitstream filter", 0, CONTROL_EDIT, NO_CHOICES},
    // subtitles
    {"newsubtitle", 0x200, "add a new subtitle stream to the current output stream", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {"scodec", 0x201, "force subtitle codec ('copy' to copy stream)", "codec", 0, CONTROL_EDIT, NO_CHOICES},
    {"slang", 0x209, "set the iso 639 language code (3 letters) of the current subtitle stream", "code", 0, CONTROL_EDIT, NO_CHOICES},
    // grabbing
    {"vd", 0x55, "set video grab device", "device", 0, CONTROL_EDIT, NO_CHOICES},
    {"vc", 0x55, "set video grab channel (dv1394 only)", "channel", 0, CONTROL_EDIT, NO_CHOICES},
    {"tvstd", 0x55, "set television standard (NTSC, PAL (SECAM))", "Standard", 52, CONTROL_COMBO, CHOICES(kTvstdChoices)},
    {"ad", 0x65, "set audio device", "device", 0, CONTROL_EDIT, NO_CHOICES},
    {"grab", 0x45, "set the grab format", "format", 0, CONTROL_EDIT, NO_CHOICES},
    {"gd", 0x55, "set grab device", "device", 0, CONTROL_EDIT, NO_CHOICES},
    // muxer
    {"muxdelay", 0x105, "set the maximum demux-decode delay", "seconds", 0, CONTROL_EDIT, NO_CHOICES},
    {"muxpreload", 0x105, "set the initial demux-decode delay", "seconds", 0, CONTROL_EDIT, NO_CHOICES},
    {"ps", 0x5, "set packet size in bits", "size", 0, CONTROL_EDIT, NO_CHOICES},
    {"dframes", 0x81, "set the number of data frames to record", "number", 0, CONTROL_EDIT, NO_CHOICES},
    {"default", 0x435, "generic catch all option", nullptr, 0, CONTROL_EDIT, NO_CHOICES},
    {nullptr, 0, nullptr, nullptr, 0, 0, nullptr, 0},
};

#undef CHOICES
#undef NO_CHOICES

// A linear scan that stops at the first row with a null name, so the table must end with its
// closing row; with a null name nothing matches and the closing row comes back. Callers can read
// the result without a null check: the closing row gives flags 0, order 0, CONTROL_EDIT and null
// texts.
const OptionDef* FindOptionDef(const OptionDef* table, const char* name) {
    const OptionDef* row = table;
    for (; row->name; ++row)
        if (name && std::strcmp(row->name, name) == 0) return row;
    return row;
}

// Builds one record from a key and its raw value text. The record's option fields are written
// before any field split, so a rejected line can still leave key, label, help, flags and category
// set in the record.
int ParseParameterLine(const std::string& key, std::string& value, ProfileParameter* record) {
    // An empty key or value, or no record, rejects the line before anything is written.
    if (key.empty() || value.empty() || !record) return 0;
    record->key = key;
    // An unknown key gets the closing row, so it parses as a general edit option with order 0,
    // labelled by its key and without help.
    const OptionDef* def = FindOptionDef(g_optionDefs, key.c_str());
    record->controlType = def->controlType;
    record->order = def->order;
    // The video bit is tested first, so a row with both bits counts as video: "default" (0x435)
    // lands in CATEGORY_VIDEO, "ad" (0x65) in audio, and "grab" (0x45) in general, since 0x40 is
    // neither.
    if (def->flags & OPTION_VIDEO)
        record->category = CATEGORY_VIDEO;
    else if (def->flags & OPTION_AUDIO)
        record->category = CATEGORY_AUDIO;
    else
        record->category = CATEGORY_GENERAL;
    // An empty label falls back to the key, as a null one does.
    record->displayName = (def->displayName && *def->displayName) ? def->displayName : key;
    record->helpText = def->help ? def->help : "";
    record->optionFlags = def->flags;

    // The first two fields each need a comma after them, so a value with fewer than two commas is
    // rejected. Each call trims the field, blanks its double quotes and removes it from value.
    if (!SplitFirstToken(value, ",", record->attribute1)) return 0;
    if (!SplitFirstToken(value, ",", record->attribute2)) return 0;
    // Without a third comma the whole remainder is the value and the line is accepted: for
    // READONLY,,512, attribute1 is READONLY, attribute2 is empty and value is 512.
    if (!SplitFirstToken(value, ",", record->value)) return 1;

    // A third comma: the rest is the choice list, used by combo options only.
    if ((record->controlType == CONTROL_COMBO || record->controlType == CONTROL_DROPLIST) &&
        !value.empty()) {
        // choiceText keeps the list as it stands after the value's comma, quotes included; the
        // quotes survive because only the split-off token has its quotes blanked, not the
        // remaining text.
        record->choiceText = value;
        // The list's enclosing quotes: its first and last characters.
        std::string inner = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
        // No count limit, trimmed items, no backslash escapes, quotes honoured and keepEmpty off;
        // the inner text 128, 192 yields the entries 128 and 192.
        SplitString(inner.c_str(), ",", &record->choices, 0, true, false, true, false);
    }
    // A third comma on an edit option, or with nothing after it, still accepts the line; the
    // remainder is then not stored.
    return 1;
}

// The pointer is taken by value, so the profile is destroyed when this returns even without the
// reset; for an empty pointer the reset does nothing.
void FreeProfile(std::unique_ptr<Profile> profile) {
    // Destroying the profile releases its records, maps and texts.
    profile.reset();
}
