// A clip whose later key frames do not decode whole on their own, though the
// whole file decodes cleanly from its start: what a trim must not seek to.
#pragma once

#include "NumberedClips.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// Twenty seconds of numbered pictures as H.264 in MP4, a key frame every
// five seconds. The pictures from 5 s on are coded with other parameters,
// sent once in the stream just before the 5 s key frame and never again, while
// the file's header keeps the first ones: decoded from 10 s or 15 s, every
// picture is damaged. Empty on failure.
inline std::string MakeParametersOnceClip()
{
    // The two parts come from the clip cache: their pictures are slow to draw.
    const auto part = [](const std::string& frames, const std::string& dct, const std::string& tag) {
        ClipSpec spec;
        spec.seconds = 20;
        spec.audio = false;
        spec.width = 176;
        spec.height = 144;
        spec.extension = "h264";
        spec.tag = tag;
        spec.videoSource = NumberedPictures(20) + "," + frames;
        spec.outputArgs = {"-c:v", "libx264", "-threads", "1", "-bf", "0", "-g", "125", "-sc_threshold", "0",
                           "-pix_fmt", "yuv420p", "-x264-params", "8x8dct=" + dct, "-f", "h264"};
        return MakeClip(spec);
    };
    const std::string first = part("trim=end_frame=125", "1", "parameters-once-first");
    const std::string rest = part("trim=start_frame=125,setpts=PTS-STARTPTS", "0", "parameters-once-rest");
    if (first.empty() || rest.empty())
        return {};
    const std::filesystem::path dir = MakeTempDir("parameters-once");
    const auto at = [&](const char* name) { return (dir / name).string(); };
    const std::vector<std::string> run = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    const auto units = [&](const std::string& filter, const std::string& out, bool first) {
        std::vector<std::string> argv = run;
        argv.insert(argv.end(), {"-i", rest, "-c", "copy", "-bsf:v", "filter_units=" + filter});
        if (first)
            argv.insert(argv.end(), {"-frames:v", "1"});
        argv.insert(argv.end(), {"-f", "h264", out});
        return RunProgram(argv) == 0;
    };
    if (!units("pass_types=7|8", at("rest-parameters.h264"), true) ||
        !units("remove_types=7|8", at("rest-pictures.h264"), false))
        return {};
    {
        std::ofstream all(at("all.h264"), std::ios::binary);
        for (const std::string& name : {first, at("rest-parameters.h264"), at("rest-pictures.h264")}) {
            std::ifstream in(name, std::ios::binary);
            all << in.rdbuf();
        }
        if (!all)
            return {};
    }
    std::vector<std::string> mux = run;
    mux.insert(mux.end(), {"-framerate", "25", "-i", at("all.h264"), "-c", "copy", at("clip.mp4")});
    return RunProgram(mux) == 0 ? at("clip.mp4") : std::string();
}

}  // namespace testsupport
