// The AviSynth script: which sources get one, its three forms, its bytes.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CFfmpegEncoder.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the script's "\r\n" line ends, so they are compared exactly.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first line of every script that is written.
const char* const kHead = "LoadPlugin(\"plugin\\DirectShowSource.dll\")\r\n";

// The extension, compared ignoring case, picks the form. For asf and RAM it adds fps=23.976 with
// convertfps=true, and for mov the same rate with convertfps=false. The extensions listed with
// nullptr get no script and a result of 0. Every other case, including no extension at all, gets a
// plain DirectShowSource line.
TEST(AvsScript, FormsByExtension)
{
    const fs::path dir = testsupport::MakeTempDir("avs-forms");
    const std::string script = (dir / "input.avs").string();
    const struct {
        const char* source;
        const char* secondLine;  // nullptr: no script, the source is read directly
    } cases[] = {
        {"/v/clip.asf", "DirectShowSource(\"/v/clip.asf\", fps=23.976, convertfps=true )"},
        {"/v/clip.RAM", "DirectShowSource(\"/v/clip.RAM\", fps=23.976, convertfps=true )"},
        {"/v/clip.mov", "DirectShowSource(\"/v/clip.mov\", fps=23.976, convertfps=false )"},
        {"/v/clip.MOV", "DirectShowSource(\"/v/clip.MOV\", fps=23.976, convertfps=false )"},
        {"/v/clip.mkv", "DirectShowSource(\"/v/clip.mkv\")"},
        {"/v/clip.part1.dv", "DirectShowSource(\"/v/clip.part1.dv\")"},
        {"/v/noext", "DirectShowSource(\"/v/noext\")"},
        {"/v.d/noext", "DirectShowSource(\"/v.d/noext\")"},
        {"/v/my clip \xc3\xa9.ogm", "DirectShowSource(\"/v/my clip \xc3\xa9.ogm\")"},
        {"/v/clip.swf", nullptr},  {"/v/clip.flv", nullptr},  {"/v/clip.vob", nullptr},
        {"/v/clip.vro", nullptr},  {"/v/clip.wmv", nullptr},  {"/v/clip.rm", nullptr},
        {"/v/clip.rmvb", nullptr}, {"/v/clip.mp4", nullptr},  {"/v/clip.vbo", nullptr},
        {"/v/clip.m4v", nullptr},  {"/v/clip.ra", nullptr},   {"/v/clip.h264", nullptr},
        {"/v/clip.h261", nullptr}, {"/v/clip.h263", nullptr}, {"/v/clip.mpg", nullptr},
        {"/v/clip.AVI", nullptr},  {"/v/clip.3gp", nullptr},  {"/v/clip.mpeg", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Removed first, so a script left by an earlier case cannot satisfy the no-script check.
        fs::remove(script);
        // Only the last dot of the file name counts as the extension: "clip.part1.dv" is a dv, and
        // the dot in "/v.d/noext" belongs to the folder. UTF-8 bytes in the name are written
        // unchanged.
        const int result = CFfmpegEncoder::WriteAvsScript(script.c_str(), c.source);
        if (!c.secondLine) {
            EXPECT_EQ(0, result);
            EXPECT_FALSE(fs::exists(script));
            continue;
        }
        EXPECT_EQ(1, result);
        // The script ends with "return last" and no final line end.
        EXPECT_EQ(std::string(kHead) + c.secondLine + "\r\nreturn last", ReadAll(script));
    }
}

TEST(AvsScript, NextRowReplacesTheScript)
{
    const fs::path dir = testsupport::MakeTempDir("avs-replace");
    const std::string script = (dir / "input.avs").string();
    // The first name is longer than the second, so leftover bytes from it would show if the second
    // write did not truncate the file.
    ASSERT_EQ(1, CFfmpegEncoder::WriteAvsScript(script.c_str(), "/videos/a rather long first name.asf"));
    ASSERT_EQ(1, CFfmpegEncoder::WriteAvsScript(script.c_str(), "/v/b.mkv"));
    EXPECT_EQ(std::string(kHead) + "DirectShowSource(\"/v/b.mkv\")\r\nreturn last", ReadAll(script));
}

TEST(AvsScript, FailuresReadTheSourceDirectly)
{
    const fs::path dir = testsupport::MakeTempDir("avs-fail");
    const std::string script = (dir / "input.avs").string();
    // A script that cannot be created.
    EXPECT_EQ(0, CFfmpegEncoder::WriteAvsScript((dir / "missing" / "input.avs").c_str(), "/v/clip.mkv"));
    // A null source or a null script path also returns 0.
    EXPECT_EQ(0, CFfmpegEncoder::WriteAvsScript(script.c_str(), nullptr));
    EXPECT_EQ(0, CFfmpegEncoder::WriteAvsScript(nullptr, "/v/clip.mkv"));
    // Names that a script string cannot carry: a quote would end the string
    // early, a line end would add script lines of its own.
    for (const char* source : {"/v/a\".mkv", "/v/a\")\nImport(\"/tmp/x.avs\n.mkv", "/v/a\r.mkv"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(0, CFfmpegEncoder::WriteAvsScript(script.c_str(), source));
        // Each rejected name leaves no script behind.
        EXPECT_FALSE(fs::exists(script));
    }
}

}  // namespace
