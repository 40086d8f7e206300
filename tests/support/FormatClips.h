// One small clip per container the shipped profiles write, plus DVD and
// transport streams: the formats the preview must open.
#pragma once

#include "TestSupport.h"

#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

struct FormatClip {
    std::string name;  // also the test's name
    std::string extension;
    std::vector<std::string> outputArgs;
    int audioRate = 44100;
    bool video = true;
    bool audio = true;
};

inline std::vector<FormatClip> PreviewFormats()
{
    // Two seconds at 176x144 (RealVideo 1.0 and H.263 want multiples of 16),
    // a key frame every half second.
    return {
        {"Mpeg1", "mpg", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}},
        {"Mpeg2", "mpg", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpeg"}},
        {"Vob", "vob", {"-c:v", "mpeg2video", "-c:a", "mp2", "-ar", "48000", "-f", "vob"}},
        {"Ts", "ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}},
        {"Wmv", "wmv", {"-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf"}},
        {"Asf", "asf", {"-c:v", "msmpeg4", "-c:a", "wmav2", "-f", "asf"}},
        {"RmAc3", "rm", {"-c:v", "rv20", "-c:a", "ac3", "-f", "rm"}},
        {"RmRealAudio", "rm", {"-c:v", "rv10", "-c:a", "real_144", "-ac", "1", "-f", "rm"}, 8000},
        {"Swf", "swf", {"-c:v", "flv", "-c:a", "libmp3lame", "-ar", "22050", "-f", "swf"}},
        {"Mp4", "mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"Mov", "mov", {"-c:v", "mpeg4", "-c:a", "aac"}},
        {"ThreeGp", "3gp", {"-c:v", "h263", "-c:a", "aac", "-ac", "1"}},
        {"ThreeG2", "3g2", {"-c:v", "mpeg4", "-c:a", "aac"}},
        {"Avi", "avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}},
        {"Flv", "flv", {"-c:v", "flv", "-c:a", "libmp3lame", "-ar", "22050"}},
        {"Mkv", "mkv", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"Webm", "webm", {"-c:v", "libvpx", "-c:a", "libvorbis"}},
        {"Ogv", "ogv", {"-c:v", "libtheora", "-c:a", "libvorbis"}},
    };
}

// Files with one stream only, which the preview must open as well.
inline std::vector<FormatClip> SingleStreamFormats()
{
    return {
        {"TsVideoOnly", "ts", {"-c:v", "mpeg2video", "-f", "mpegts"}, 44100, true, false},
        {"TsAudioOnly", "ts", {"-c:a", "mp2", "-f", "mpegts"}, 44100, false, true},
        {"RmRealAudioOnly", "rm", {"-c:a", "real_144", "-ac", "1", "-f", "rm"}, 8000, false, true},
    };
}

inline std::string MakeFormatClip(const FormatClip& format, double seconds = 2.0, const std::string& videoSource = {},
                                  const std::string& tag = {})
{
    ClipSpec spec;
    spec.seconds = seconds;
    spec.video = format.video;
    spec.audio = format.audio;
    spec.width = 176;
    spec.height = 144;
    spec.extension = format.extension;
    spec.audioRate = format.audioRate;
    spec.tag = format.name + tag;
    spec.videoSource = videoSource;
    spec.outputArgs = {"-g", "12"};
    spec.outputArgs.insert(spec.outputArgs.end(), format.outputArgs.begin(), format.outputArgs.end());
    return MakeClip(spec);
}

// The colours of a clip whose picture changes colour each second.
inline const std::vector<std::string>& ClipColours()
{
    static const std::vector<std::string> colours = {"red", "lime", "blue"};
    return colours;
}

// Three seconds of the format, one colour of ClipColours() a second.
inline std::string MakeColourFormatClip(const FormatClip& format)
{
    std::string graph, labels;
    for (size_t i = 0; i < ClipColours().size(); ++i) {
        const std::string label = "[c" + std::to_string(i) + "]";
        graph += "color=c=" + ClipColours()[i] + ":s=176x144:r=25:d=1" + label + ";";
        labels += label;
    }
    graph += labels + "concat=n=" + std::to_string(ClipColours().size());
    return MakeFormatClip(format, double(ClipColours().size()), graph, "-colours");
}

inline void PrintTo(const FormatClip& format, std::ostream* out) { *out << format.name; }

}  // namespace testsupport
