// The audiences: what each one gets in bit rates, codecs and frame rate. The
// numbers are the positions that the program passes (names in byte order).
#include "Library.h"

namespace encsession {

namespace {

using enum VideoCodec;
using enum AudioCodec;

// name, video kbit/s, video codec, max fps, audio codec, audio kbit/s, max channels
constexpr AudienceRates kAudiences[kAudienceCount] = {
    {"100% Quality Download (VBR)", 2500, Rv20, 30, Ac3, 192, 2},
    {"128k Dual ISDN", 90, Rv20, 15, Ac3, 32, 1},
    {"12k Substream for 28k Dial-up", 8, Rv20, 10, RealAudio144, 8, 1},
    {"150k LAN", 118, Rv20, 15, Ac3, 32, 1},
    {"16k Substream for 28k Dial-up", 10, Rv20, 10, RealAudio144, 8, 1},
    {"1M Download (VBR)", 872, Rv20, 30, Ac3, 128, 2},
    {"1M Multichannel (VBR)", 808, Rv20, 30, Ac3, 192, 6},
    {"1M Surround Stereo (VBR)", 872, Rv20, 30, Ac3, 128, 2},
    {"256k DSL or Cable", 192, Rv20, 30, Ac3, 64, 2},
    {"26k Substream for 56k Dial-up", 18, Rv20, 15, RealAudio144, 8, 1},
    {"28k Dial-up", 12, Rv20, 10, RealAudio144, 8, 1},
    {"2M Download (VBR)", 1808, Rv20, 30, Ac3, 192, 2},
    {"2M Multichannel (VBR)", 1616, Rv20, 30, Ac3, 384, 6},
    {"2M Surround Stereo (VBR)", 1808, Rv20, 30, Ac3, 192, 2},
    {"350k Download (VBR)", 254, Rv20, 30, Ac3, 96, 2},
    {"350k Multichannel (VBR)", 158, Rv20, 30, Ac3, 192, 6},
    {"350k Surround Stereo (VBR)", 254, Rv20, 30, Ac3, 96, 2},
    {"384k DSL or Cable", 288, Rv20, 30, Ac3, 96, 2},
    {"450k Download (VBR)", 354, Rv20, 30, Ac3, 96, 2},
    {"450k Multichannel (VBR)", 258, Rv20, 30, Ac3, 192, 6},
    {"450k Surround Stereo (VBR)", 354, Rv20, 30, Ac3, 96, 2},
    {"512k DSL or Cable", 416, Rv20, 30, Ac3, 96, 2},
    {"56k Dial-up", 26, Rv20, 15, RealAudio144, 8, 1},
    {"5M Download (VBR)", 4680, Rv20, 30, Ac3, 320, 2},
    {"5M Multichannel (VBR)", 4552, Rv20, 30, Ac3, 448, 6},
    {"5M Surround Stereo (VBR)", 4680, Rv20, 30, Ac3, 320, 2},
    {"64k Single ISDN", 56, Rv20, 15, RealAudio144, 8, 1},
    {"70% Quality Download (VBR)", 700, Rv20, 30, Ac3, 96, 2},
    {"750k Download (VBR)", 622, Rv20, 30, Ac3, 128, 2},
    {"750k Multichannel (VBR)", 558, Rv20, 30, Ac3, 192, 6},
    {"750k Surround Stereo (VBR)", 622, Rv20, 30, Ac3, 128, 2},
    {"768k DSL or Cable", 640, Rv20, 30, Ac3, 128, 2},
    {"80% Quality Download (VBR)", 1100, Rv20, 30, Ac3, 128, 2},
    {"90% Quality Download (VBR)", 1600, Rv20, 30, Ac3, 160, 2},
    {"General Mobile Local Playback", 200, Rv10, 15, Ac3, 48, 1},
    {"General Mobile Streaming", 56, Rv10, 10, RealAudio144, 8, 1},
    {"Lossless Audio", 300, Rv20, 30, Ac3, 640, 6},
    {"PocketPC Local Playback", 250, Rv10, 15, Ac3, 64, 2},
};

}  // namespace

const AudienceRates& AudienceAt(std::uint32_t number)
{
    // Any number at or past kAudienceCount falls back to entry 0, so a reference to a table entry
    // is always returned. For example, 1 gives "128k Dual ISDN", while an out-of-range number
    // gives "100% Quality Download (VBR)".
    return kAudiences[number < kAudienceCount ? number : 0];
}

const char* VideoCodecName(VideoCodec c)
{
    // Only Rv10 maps to "rv10"; every other value, including one outside the enum, is written as
    // "rv20".
    return c == Rv10 ? "rv10" : "rv20";
}

const char* AudioCodecName(AudioCodec c)
{
    // Only RealAudio144 is named "real_144"; any other codec value, in or out of the enum, is
    // written as "ac3".
    return c == RealAudio144 ? "real_144" : "ac3";
}

}  // namespace encsession
