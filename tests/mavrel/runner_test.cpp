// How mavrel reads ffmpeg's tagged messages and its listing of the input.
#include <gtest/gtest.h>

#include "FfmpegRunner.h"

namespace {

TEST(FfmpegMessages, TheLevelTagIsTakenOutWhereverFfmpegPutsIt)
{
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
        EXPECT_EQ(mavrel::SplitLevel(c.line, &rest), c.level) << c.line;
        EXPECT_EQ(rest, c.rest) << c.line;
    }
}

TEST(FfmpegMessages, TheInputListingSaysWhenTheSourceIsUnusual)
{
    const std::string head = "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:a.mp4':";
    const std::string video = "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p, 640x480, 25 fps";
    const std::string audio = "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp";
    const std::string cover = "  Stream #0:1: Video: png, rgb24(pc), 64x64, 90k tbr, 90k tbn (attached pic)";
    const std::string subtitle = "  Stream #0:2: Subtitle: subrip";
    const std::string end = "Stream mapping:";
    const struct {
        const char* what;
        std::vector<std::string> lines;
        bool complete, plain;
    } cases[] = {
        {"picture and sound", {head, video, audio, end}, true, true},
        {"sound only", {"Input #0, mp3, from 'file:a.mp3':", audio, end}, true, true},
        {"sound and a cover", {"Input #0, mp3, from 'file:a.mp3':", audio, cover, end}, true, false},
        {"picture and a cover", {head, video, cover, audio, end}, true, true},
        {"subtitles", {head, video, audio, subtitle, end}, true, false},
        {"a still image", {"Input #0, png_pipe, from 'file:a.png':", video, end}, true, false},
        {"listing not finished", {head, video, audio}, false, false},
    };
    for (const auto& c : cases) {
        mavrel::InputListing listing;
        for (const auto& line : c.lines)
            mavrel::FeedListing(&listing, line);
        EXPECT_EQ(listing.complete, c.complete) << c.what;
        EXPECT_EQ(listing.Plain(), c.plain) << c.what;
    }
}

}  // namespace
