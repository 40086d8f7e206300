// Helpers shared by the tests: folders, generated clips, running programs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The build's program folder (build/bin/), with a trailing '/'.
std::string BinDir();
// The source tree's top folder, with a trailing '/'.
std::string SourceDir();

// A fresh, empty folder for one test, under the build's test-tmp/, unique per
// process and call. Left behind for inspection.
std::filesystem::path MakeTempDir(const std::string& hint);

// A fresh home folder for the life of the object: HOME points to it and
// XDG_CONFIG_HOME is unset (so no desktop settings apply unless the test
// writes some); both are put back afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::filesystem::path& Path() const { return m_home; }

private:
    std::filesystem::path m_home;
    std::string m_savedHome, m_savedConfig;
    bool m_hadHome, m_hadConfig;
};

// Runs argv (no shell), returns its exit status (-1 when it could not start or
// died by a signal); its standard output and error go to *output when given.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               const std::string& workDir = {});

// A clip made with ffmpeg's own test sources, cached under test-tmp/clips.
struct ClipSpec {
    double seconds = 2.0;
    bool video = true;
    bool audio = true;
    int width = 320;
    int height = 240;
    int fps = 25;
    std::string extension = "mp4";   // container by extension
    bool allKeyFrames = false;       // a key frame on every frame (seek tests)
    int audioRate = 44100;
    // Output options (codecs, muxer) and a name for them in the clip's file name.
    std::vector<std::string> outputArgs;
    std::string tag;
    // A lavfi graph for the pictures instead of the test pattern (name it in the tag).
    std::string videoSource;
};
std::string MakeClip(const ClipSpec& spec);

// One line per stream and the container, from ffprobe:
//   format_name=..., duration=..., then codec_type=..., codec_name=..., width=..., height=...
// Empty when ffprobe fails.
std::string Probe(const std::string& path);

}  // namespace testsupport
