// How mavrel reads ffmpeg's tagged messages and its listing of the input.
#include <gtest/gtest.h>

#include "FfmpegRunner.h"

namespace {

// Each case gives a raw ffmpeg line, the level SplitLevel is expected to return, and the text it
// is expected to leave in the out parameter. A level tag after an "[mpeg4 @ 0x55d2]" context is
// still taken out, and the context stays in the rest. In "[in] [info] not a context" the leading
// bracket has no " @ " in it, so neither bracket is read as a tag: the level is empty and the line
// comes back unchanged.
TEST(FfmpegMessages, TheLevelTagIsTakenOutWhereverFfmpegPutsIt)
{
    // Table rows: the input line, the expected level ("" for none) and the expected remainder.
    const struct {
        const char* line;
        const char* level;
        const char* rest;
    } cases[] = {
        {"[warning] too many packets", "warning", "too many packets"},
        {"[mpeg4 @ 0x55d2] [warning] too many threads", "warning", "[mpeg4 @ 0x55d2] too many threads"},
        {"[info] Stream mapping:", "info", "Stream mapping:"},
        {"[error] file:x.mp4: No such file", "error", "file:x.mp4: No such file"},
        {"no tag at all", "", "no tag at all"},
        {"[in] [info] not a context", "", "[in] [info] not a context"},
    };
    for (const auto& c : cases) {
        std::string rest;
        // Streaming the line after the check makes a failing row name itself in the test output.
        EXPECT_EQ(mavrel::SplitLevel(c.line, &rest), c.level) << c.line;
        EXPECT_EQ(rest, c.rest) << c.line;
    }
}

// A line that carries no level tag of its own goes on the message before it.
const std::string kGoesOn = "\x01";

// Each case feeds its lines in order into a fresh InputListing, then checks whether the listing
// was seen to its end (complete) and what Plain() says of it. By these cases, Plain() is false for
// any listing that never reached its end. A cover ("attached pic") beside real video, as in
// "picture and a cover", stays plain. A cover with sound alone, subtitles or a still image does
// not.
TEST(FfmpegMessages, TheInputListingSaysWhenTheSourceIsUnusual)
{
    // ffmpeg's first line for an mp4 input. The quoted name "file:a.mp4" is what the name cases
    // compare against when the name is set.
    const std::string head = "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:a.mp4':";
    const std::string mp3 = "Input #0, mp3, from 'file:a.mp3':";
    const std::string video = "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p, 640x480, 25 fps";
    const std::string audio = "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp";
    // A cover shows as a Video stream marked "(attached pic)". It only spoils Plain() when no real
    // picture stream sits beside it.
    const std::string cover = "  Stream #0:1: Video: png, rgb24(pc), 64x64, 90k tbr, 90k tbn (attached pic)";
    const std::string subtitle = "  Stream #0:2: Subtitle: subrip";
    // Only this exact text ends the listing: with a leading or trailing space it does not, as "the
    // end only as ffmpeg writes it" shows.
    const std::string end = "Stream mapping:";
    const std::string tags = "  Metadata:";
    // name and needsBoth default to "" and false, so most rows give only what, lines, complete and
    // plain.
    const struct {
        const char* what;
        std::vector<std::string> lines;
        bool complete, plain;
        const char* name = "";
        bool needsBoth = false;
    } cases[] = {
        {"picture and sound", {head, video, audio, end}, true, true},
        {"sound only", {mp3, audio, end}, true, true},
        {"sound and a cover", {mp3, audio, cover, end}, true, false},
        {"picture and a cover", {head, video, cover, audio, end}, true, true},
        {"subtitles", {head, video, audio, subtitle, end}, true, false},
        {"a still image", {"Input #0, png_pipe, from 'file:a.png':", video, end}, true, false},
        {"listing not finished", {head, video, audio}, false, false},
        {"tags, stream tags, side data and chapters",
         {head, tags, "    major_brand     : isom", "    title           : a", "                    : b", "    k               : ",
          "  Duration: 00:00:02.00, start: 0.000000, bitrate: 65 kb/s", "  Chapters:",
          "    Chapter #0:0: start 0.000000, end 1.000000", "      Metadata:", "        title           : One", video,
          "    Metadata:", "      handler_name    : VideoHandler", "    Side data:",
          "      displaymatrix: rotation of -90.00 degrees", audio, end},
         true, true},
        {"streams of a program", {"Input #0, mpegts, from 'file:a.ts':", "  Duration: 00:00:02.00, start: 1.4",
          "  Program 1 ", "    Metadata:", "      service_name    : Service01", "    Stream #0:0[0x100]: Video: mpeg2video",
          "    Stream #0:1[0x101]: Audio: mp2", end}, true, true},
        // Streams under a program, as FFmpeg builds that indent them list a recording.
        {"subtitles of a program", {"Input #0, mpegts, from 'file:a.ts':", "  Program 1 ",
          "    Stream #0:0[0x100]: Video: mpeg2video", "    Stream #0:1[0x101]: Audio: mp2",
          "    Stream #0:2[0x102](deu): Subtitle: dvb_subtitle ([6][0][0][0] / 0x0006)", end}, true, false},
        {"psp: picture and sound of a program", {"Input #0, mpegts, from 'file:a.ts':", "  Program 1 ",
          "    Stream #0:0[0x100]: Video: mpeg2video", "    Stream #0:1[0x101]: Audio: mp2", end}, true, true, "", true},
        // ffmpeg goes on with a value's further lines under a blank key, untagged.
        {"tag values on two lines", {head, tags, "    comment         : taken at noon",
          kGoesOn + "                    : by a phone", video, "    Metadata:", "      title           : a",
          kGoesOn + "                      : b", kGoesOn + "                      : ", audio, end}, true, true},
        {"an untagged line after a tag that is no further line of it",
         {mp3, tags, "    comment         : a", kGoesOn + "                : b", audio, end}, true, false},
        {"an untagged stream line after a tag",
         {mp3, tags, "    comment         : a", kGoesOn + "  Stream #0:1: Video: png (attached pic)", audio, end}, true,
         false},
        // Names and keys that hold a line break and ffmpeg's own words.
        {"a file name with a line break",
         {"Input #0, mp3, from 'file:a", kGoesOn + "Stream mapping:", kGoesOn + "b.mp3':", audio, cover, end},
         true, false},
        {"a file name with a line break and a level tag",
         {"Input #0, mp3, from 'file:a", "Stream mapping:", "b.mp3':", audio, cover, end}, true, false,
         "file:a\nStream mapping:\nb.mp3"},
        {"a file name with a level tag and more", {"Input #0, mp3, from 'file:a", "Stream mapping:.mp3':", audio, cover, end},
         true, false},
        {"a tag key with a line break", {mp3, tags, "    x", kGoesOn + "Stream mapping:: v", audio, cover, end}, true, false},
        {"a tag key with a line break and a level tag", {mp3, tags, "    x", "Stream mapping:", audio, cover, end}, true, false},
        {"a tag key holding \": \"", {mp3, tags, "    a: b            : v", audio, end}, true, false},
        {"a stream line out of place", {mp3, audio, "Stream #0:1: Video: png (attached pic)", end}, true, false},
        {"the end only as ffmpeg writes it", {head, video, audio, " Stream mapping:", "Stream mapping: "}, false, false},
        {"stream lines after the listing do not count", {head, video, audio, end, cover, subtitle}, true, true},
        {"the expected name", {mp3, audio, end}, true, true, "file:a.mp3"},
        {"another name", {mp3, audio, end}, true, false, "file:b.mp3"},
        // The psp muxer takes one picture and one sound track only.
        {"psp: picture and sound", {head, video, audio, end}, true, true, "", true},
        {"psp: picture alone", {head, video, end}, true, false, "", true},
        {"psp: sound alone", {mp3, audio, end}, true, false, "", true},
    };
    // Fresh listing per case, so no state carries over from one case to the next.
    for (const auto& c : cases) {
        mavrel::InputListing listing;
        // The expected name and the psp rule must be set before any line is fed, because the cases
        // expect them to change how the head line and the streams are judged.
        listing.name = c.name;
        listing.needsPictureAndSound = c.needsBoth;
        for (const auto& line : c.lines) {
            // A line that starts with kGoesOn has the marker cut off and is fed with goesOn set,
            // standing in for an untagged line that continues the message before it. Lines without
            // it are fed as if ffmpeg had given them their own level tag.
            bool goesOn = line.rfind(kGoesOn, 0) == 0;
            mavrel::FeedListing(&listing, goesOn ? line.substr(kGoesOn.size()) : line, goesOn);
        }
        // Failure messages carry the case's description.
        EXPECT_EQ(listing.complete, c.complete) << c.what;
        EXPECT_EQ(listing.Plain(), c.plain) << c.what;
    }
}

// ffmpeg's warning of a stream it read too little of to know: only a picture
// or sound counts, and only before the listing, whatever else the source holds.
TEST(FfmpegMessages, AStreamFfmpegCouldNotMakeOutIsProbedFor)
{
    // An MPEG-TS source whose listing is head, video, audio and then the end line.
    const std::string head = "Input #0, mpegts, from 'file:a.ts':";
    const std::string video = "  Stream #0:0[0x100]: Video: mpeg2video";
    const std::string audio = "  Stream #0:1[0x101]: Audio: mp2";
    // The warning's fixed start. The stream index and kind follow it in each case.
    const std::string lead = "[mpegts @ 0x55bbe1c4e940] Could not find codec parameters for stream ";
    // beforeListing says whether the warning arrives before the head line or just after it. plain
    // is the Plain() expected once the listing ends.
    const struct {
        const char* what;
        std::string warning;
        bool beforeListing, plain;
    } cases[] = {
        {"picture", lead + "0 (Video: mpeg2video, 1 reference frame ([2][0][0][0] / 0x0002), none(tv)): unspecified size",
         true, false},
        {"sound", lead + "1 (Audio: mp3 (mp3float) ([3][0][0][0] / 0x0003), 0 channels, fltp): unspecified frame size",
         true, false},
        {"subtitles", lead + "2 (Subtitle: dvb_teletext ([6][0][0][0] / 0x0006)): unknown codec", true, true},
        {"a cover", lead + "1 (Video: mjpeg, none (attached pic)): unspecified size", true, true},
        {"after the listing began", lead + "0 (Video: mpeg2video, none(tv)): unspecified size", false, true},
    };
    // Only a warning about a picture or sound stream, arriving before the head, makes the listing
    // unplain. Subtitles, a cover, or any warning after the head line leave it plain.
    for (const auto& c : cases) {
        // Each case runs with sourceMatters on and off and expects the same result both ways, so
        // these warnings are judged the same whether or not the source is read.
        for (bool sourceMatters : {true, false}) {
            mavrel::InputListing listing;
            listing.sourceMatters = sourceMatters;
            // The warning goes in before the first listing line.
            if (c.beforeListing)
                mavrel::FeedWarning(&listing, c.warning);
            for (const std::string& line : {head, video, audio}) {
                mavrel::FeedListing(&listing, line);
                // The warning goes in right after the head line, once the listing has begun.
                if (!c.beforeListing && line == head)
                    mavrel::FeedWarning(&listing, c.warning);
            }
            // The end line is fed last so the listing is complete and Plain() can hold.
            mavrel::FeedListing(&listing, "Stream mapping:");
            EXPECT_EQ(listing.Plain(), c.plain) << c.what << (sourceMatters ? "" : ", source unread");
        }
    }
}

// ReadOutputStream is fed ffmpeg's closing statistics one line at a time. "Output stream #N:M
// (video|audio)" lines set counted and the matching kind. An "Input stream" line or a "Total" line
// leaves all three false.
TEST(FfmpegMessages, TheFinalStatisticsNameTheOutputsKindsOfStream)
{
    const struct {
        std::vector<std::string> lines;
        bool counted, video, audio;
    } cases[] = {
        {{"  Output stream #0:0 (audio): 862 frames encoded (882432 samples); 863 packets muxed (173285 bytes); "},
         true, false, true},
        {{"  Output stream #0:0 (video): 500 frames encoded; 500 packets muxed (2067076 bytes); ",
          "  Output stream #0:1 (audio): 863 packets muxed (173285 bytes); "},
         true, true, true},
        {{"  Input stream #0:0 (video): 0 packets read (0 bytes); ", "  Total: 863 packets (173285 bytes) muxed"},
         false, false, false},
    };
    for (const auto& c : cases) {
        mavrel::OutputStreams streams;
        for (const auto& line : c.lines)
            mavrel::ReadOutputStream(line, &streams);
        // The first line of each case labels a failure.
        EXPECT_EQ(streams.counted, c.counted) << c.lines[0];
        EXPECT_EQ(streams.video, c.video) << c.lines[0];
        EXPECT_EQ(streams.audio, c.audio) << c.lines[0];
    }
}

}  // namespace
