// Stop, failure, refusals and the AviSynth script input, run through the real
// mavrel and FFmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "MavrelRun.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using mavreltest::MavrelArgv;

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string Ffprobe(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    testsupport::RunProgram(argv, &out);
    return out;
}

double DurationOf(const std::string& path)
{
    std::string out = Ffprobe({"-show_entries", "format=duration", "-of", "csv=p=0", path});
    return std::atof(out.c_str());
}

TEST(MavrelStop, StopInTheMiddleLeavesAPlayableFile)
{
    std::string clip = testsupport::MakeClip({.seconds = 20, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-stop");
    std::string output = (dir / "clip_h264_aac.mp4").string();
    // -re paces the reading at the clip's own speed, so the stop lands in the middle.
    mavreltest::Child child(MavrelArgv(" -i \"" + clip + "\" -re  -vcodec libx264 -acodec aac  -async 24 -vsync 24  -y \"" +
                                       output + "\""),
                            dir.string());
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.ReadUntil([](const std::string& line) {
        int seconds = -1;
        return sscanf(line.c_str(), "%*s %*s %*s %*s %*s %*s %*s %*s time=%d", &seconds) == 1 && seconds >= 1;
    })) << child.Output();
    child.SendStop();
    EXPECT_EQ(child.Wait(), 0) << child.Output();
    ASSERT_TRUE(fs::exists(output)) << child.Output();
    double seconds = DurationOf(output);
    EXPECT_GT(seconds, 0.5);
    EXPECT_LT(seconds, 15.0) << "the stop did not end the conversion early";
    // Closed properly: the whole file decodes without a complaint.
    std::string errors;
    EXPECT_EQ(testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", output, "-f", "null", "-"}, &errors), 0);
    EXPECT_EQ(errors, "");
}

struct Failing {
    const char* name;
    const char* options;  // between the input and the output
    const char* file;
    const char* says;
};

void PrintTo(const Failing& f, std::ostream* os) { *os << f.name; }

class MavrelFailure : public testing::TestWithParam<Failing> {};

TEST_P(MavrelFailure, LeavesNoOutputAndSaysWhy)
{
    const Failing& f = GetParam();
    std::string clip = testsupport::MakeClip({.seconds = 2, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir(std::string("mavrel-fail-") + f.name);
    std::string output = (dir / f.file).string();
    // A result of an earlier run must not pass for this one's.
    WriteFile(output, "stale result of an earlier run");
    std::string log;
    int rc = testsupport::RunProgram(MavrelArgv(std::string(" -vsync 24 -async 24 -i \"") + clip + "\"" + f.options +
                                                " -y \"" + output + "\""),
                                     &log, dir.string());
    EXPECT_NE(rc, 0) << log;
    EXPECT_FALSE(fs::exists(output)) << log;
    EXPECT_NE(log.find(f.says), std::string::npos) << log;
}

const Failing kFailing[] = {
    // H.263 takes only its own picture sizes: FFmpeg itself fails.
    {"EncoderRefuses", " -b 1200k -s 160x120 -r 25.00 -vcodec h263 -acodec  libfaac  -f 3gp ", "clip_h263_aac.3gp",
     "conversion failed"},
    {"AmrRequested", " -vcodec h263 -acodec  libamr_nb  -f 3gp ", "clip_h263_amr_nb.3gp", "AMR"},
    {"EndBeforeStart", " -vol 256 -ss 00:00:01 -t -1 -vcodec mpeg4 ", "clip_mpeg4_mp3.avi", "end time"},
    {"UnknownEncoder", " -vcodec nosuchcodec -acodec mp2 ", "clip_x_mp2.avi", "conversion failed"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MavrelFailure, testing::ValuesIn(kFailing),
                         [](const testing::TestParamInfo<Failing>& info) { return std::string(info.param.name); });

TEST(MavrelFailure, MissingInputLeavesNoOutput)
{
    auto dir = testsupport::MakeTempDir("mavrel-missing");
    std::string output = (dir / "out.avi").string();
    std::string log;
    EXPECT_NE(testsupport::RunProgram(MavrelArgv(" -i \"" + (dir / "gone.avi").string() + "\" -y \"" + output + "\""), &log), 0);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_NE(log.find("gone.avi"), std::string::npos) << log;
}

TEST(MavrelRefusal, OutputEqualToTheInputIsRefusedAndTheInputKept)
{
    std::string clip = testsupport::MakeClip({.seconds = 1, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-same");
    fs::path source = dir / "same clip.mp4";
    fs::copy_file(clip, source);
    std::string before = ReadFile(source);
    fs::create_directory(dir / "sub");
    // The same file by another spelling, through a script, and through a hard link.
    fs::create_hard_link(source, dir / "linked.mp4");
    WriteFile(dir / "input.avs", "LoadPlugin(\"plugin\\DirectShowSource.dll\")\r\nDirectShowSource(\"" + source.string() +
                                     "\")\r\nreturn last");
    const std::pair<std::string, std::string> cases[] = {
        {source.string(), source.string()},
        {source.string(), (dir / "sub" / ".." / "same clip.mp4").string()},
        {(dir / "input.avs").string(), source.string()},
        {source.string(), (dir / "linked.mp4").string()},
    };
    for (const auto& [input, output] : cases) {
        std::string log;
        EXPECT_NE(testsupport::RunProgram(MavrelArgv(" -i \"" + input + "\" -vcodec mpeg4 -y \"" + output + "\""), &log), 0);
        EXPECT_NE(log.find("is the input file itself"), std::string::npos) << log;
        EXPECT_EQ(ReadFile(source), before);
    }
}

TEST(MavrelRefusal, OutputThatIsNoRegularFileIsRefused)
{
    std::string clip = testsupport::MakeClip({.seconds = 1, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-dirout");
    fs::create_directory(dir / "folder.avi");
    std::string log;
    EXPECT_NE(testsupport::RunProgram(MavrelArgv(" -i \"" + clip + "\" -y \"" + (dir / "folder.avi").string() + "\""), &log), 0);
    EXPECT_TRUE(fs::is_directory(dir / "folder.avi"));
    EXPECT_NE(log.find("not a regular file"), std::string::npos) << log;
}

struct ScriptForm {
    const char* name;
    const char* call;   // the DirectShowSource line with %s for the path
    const char* rate;   // expected r_frame_rate of the output
    int minFrames, maxFrames;
};

void PrintTo(const ScriptForm& f, std::ostream* os) { *os << f.name; }

class MavrelScript : public testing::TestWithParam<ScriptForm> {};

TEST_P(MavrelScript, ReadsTheSourceWithTheScriptsFrameRate)
{
    const ScriptForm& form = GetParam();
    std::string clip = testsupport::MakeClip({.seconds = 2, .width = 160, .height = 120, .extension = "mkv"});
    auto dir = testsupport::MakeTempDir(std::string("mavrel-avs-") + form.name);
    // A source name with a blank and a double quote, written into the script unescaped.
    fs::path source = dir / "my \"best\" clip.mkv";
    fs::copy_file(clip, source);
    char call[2048];
    snprintf(call, sizeof call, form.call, source.string().c_str());
    WriteFile(dir / "input.avs", std::string("LoadPlugin(\"plugin\\DirectShowSource.dll\")\r\n") + call + "\r\nreturn last");
    std::string output = (dir / "clip_mpeg4_mp3.avi").string();
    std::string log;
    ASSERT_EQ(testsupport::RunProgram(MavrelArgv(" -i \"" + (dir / "input.avs").string() +
                                                 "\" -vcodec mpeg4 -acodec libmp3lame  -async 24 -vsync 24  -y \"" +
                                                 output + "\""),
                                      &log, dir.string()),
              0)
        << log;
    std::string probe = Ffprobe({"-select_streams", "v", "-count_frames", "-show_entries",
                                 "stream=r_frame_rate,nb_read_frames", "-of", "default=nw=1", output});
    EXPECT_NE(probe.find(std::string("r_frame_rate=") + form.rate), std::string::npos) << probe;
    int frames = 0;
    size_t at = probe.find("nb_read_frames=");
    ASSERT_NE(at, std::string::npos) << probe;
    frames = std::atoi(probe.c_str() + at + 15);
    EXPECT_GE(frames, form.minFrames) << probe;
    EXPECT_LE(frames, form.maxFrames) << probe;
    EXPECT_NE(testsupport::Probe(output).find("codec_type=audio"), std::string::npos);
}

const ScriptForm kForms[] = {
    // Frames converted to 23.976 per second: about 48 for two seconds.
    {"ConvertFps", "DirectShowSource(\"%s\", fps=23.976, convertfps=true )", "24000/1001", 46, 49},
    // The rate assumed, frames taken as they come: all 50.
    {"AssumeFps", "DirectShowSource(\"%s\", fps=23.976, convertfps=false )", "24000/1001", 50, 50},
    {"SourceTiming", "DirectShowSource(\"%s\")", "25/1", 50, 50},
};

INSTANTIATE_TEST_SUITE_P(Forms, MavrelScript, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<ScriptForm>& info) { return std::string(info.param.name); });

TEST(MavrelScript, AScriptWithoutASourceIsRefused)
{
    auto dir = testsupport::MakeTempDir("mavrel-avs-bad");
    WriteFile(dir / "input.avs", "Version()\r\nreturn last");
    // The output might be the unknown source itself: it is left alone.
    std::string output = (dir / "out.avi").string();
    WriteFile(output, "whatever the script would have read");
    std::string log;
    EXPECT_NE(testsupport::RunProgram(MavrelArgv(" -i \"" + (dir / "input.avs").string() + "\" -y \"" + output + "\""), &log), 0);
    EXPECT_NE(log.find("DirectShowSource"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(output), "whatever the script would have read");
}

}  // namespace

namespace {

TEST(MavrelSubtitles, SubtitleCopyKeepsWhatTheContainerTakesAndNeverFails)
{
    std::string clip = testsupport::MakeClip({.seconds = 2, .width = 160, .height = 120});
    auto dir = testsupport::MakeTempDir("mavrel-subs");
    WriteFile(dir / "subs.srt", "1\n00:00:00,000 --> 00:00:01,500\nHello\n");
    std::string source = (dir / "with subs.mkv").string();
    ASSERT_EQ(testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-i",
                                       (dir / "subs.srt").string(), "-map", "0", "-map", "1", "-c", "copy", "-c:s",
                                       "srt", source}),
              0);
    const struct {
        const char* file;
        const char* builder;
        bool keepsSubtitles;
    } cases[] = {
        {"clip_xvid_mp3.avi", " -vcodec  libxvid  -vtag xvid  -acodec  libmp3lame ", false},
        {"clip_h264_aac.mp4", " -vcodec  libx264  -acodec  libfaac ", false},
        {"clip_h264_vorbis.mkv", " -vcodec  libx264  -acodec  libvorbis ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string output = (dir / c.file).string();
        std::string log;
        ASSERT_EQ(testsupport::RunProgram(MavrelArgv(std::string(" -vsync 24 -async 24 -i \"") + source +
                                                     "\" -b 1200k -s 240x0 -r 25.00 -scodec copy  -title \"\"  -ab "
                                                     "64.00k  -ac 1 -ar 44100.00 -vol 256" +
                                                     c.builder + " -y \"" + output + "\""),
                                          &log),
                  0)
            << log;
        std::string probe = testsupport::Probe(output);
        EXPECT_EQ(probe.find("codec_type=subtitle") != std::string::npos, c.keepsSubtitles) << probe;
    }
}

}  // namespace
