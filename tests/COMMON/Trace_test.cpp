// ctest-labels: threads
#include "Trace.h"

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Settings.h"
#include "TestSupport.h"

namespace {

// Binary mode keeps "\r\n" exactly as written, so trace texts compare byte for byte.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Points the program folder at a fresh temporary folder, so trace.flt is created there.
struct TraceFolder {
    std::filesystem::path dir = testsupport::MakeTempDir("trace");
    TraceFolder() { SetProgramDirOverride(dir.string()); }
    // The trace is closed before the override is cleared, so the next test opens its file in its
    // own folder rather than this one.
    ~TraceFolder() {
        TraceClose();
        SetProgramDirOverride("");
    }
    std::string Content() const { return ReadFile(dir / "trace.flt"); }
};

}  // namespace

TEST(Trace, OpeningEmptiesTheLastRunAndTextIsWrittenUnchanged) {
    TraceFolder folder;
    std::ofstream(folder.dir / "trace.flt") << "last run";
    // Opening truncates the "last run" text left from an earlier run.
    TraceOpen();
    EXPECT_EQ(folder.Content(), "");
    TraceOpen();  // already open: nothing happens
    // The %s and %d in the text come out unchanged.
    EXPECT_EQ(TraceWrite("mavrel -i \"a%s.avi\" %d\r\n"), 0);
    EXPECT_EQ(TraceWrite("frame=1"), 0);
    EXPECT_EQ(TraceWrite("frame=2"), 0);
    // A null text returns 0 and adds nothing to the file.
    EXPECT_EQ(TraceWrite(nullptr), 0);
    // Flushed at once: complete before the file is closed.
    EXPECT_EQ(folder.Content(), "mavrel -i \"a%s.avi\" %d\r\nframe=1frame=2");
    TraceClose();
    // A second close changes nothing, and the written text stays as it was.
    TraceClose();
    EXPECT_EQ(folder.Content(), "mavrel -i \"a%s.avi\" %d\r\nframe=1frame=2");
}

TEST(Trace, WritingBeforeOpeningOpensTheFile) {
    TraceFolder folder;
    std::ofstream(folder.dir / "trace.flt") << "old";
    // Writing opens the file on its own and truncates old text, just as TraceOpen does.
    EXPECT_EQ(TraceWrite("Input File: a.avi\r\n"), 0);
    EXPECT_EQ(folder.Content(), "Input File: a.avi\r\n");
}

TEST(Trace, AnUnwritableFolderSkipsTheTrace) {
    TraceFolder folder;
    // The override now names a folder that does not exist. Writing still returns 0, and opening
    // does not create the folder.
    SetProgramDirOverride((folder.dir / "missing").string());
    EXPECT_EQ(TraceWrite("lost"), 0);
    TraceOpen();
    EXPECT_FALSE(std::filesystem::exists(folder.dir / "missing"));
}

TEST(Trace, ThreadsWriteWholeTexts) {
    TraceFolder folder;
    TraceOpen();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Each line is 52 bytes: '[', 50 copies of the thread's letter, then ']'.
            std::string line = "[" + std::string(50, static_cast<char>('a' + t)) + "]";
            for (int i = 0; i < 200; ++i) TraceWrite(line.c_str());
        });
    std::thread closer([] {
        // Calls TraceOpen while the writers run. On an already open file, each call must leave the
        // file and its content alone.
        for (int i = 0; i < 20; ++i) TraceOpen();
    });
    for (auto& t : threads) t.join();
    closer.join();
    std::string content = folder.Content();
    // 4 threads × 200 lines × 52 bytes gives 41600 bytes, so no write was lost.
    EXPECT_EQ(content.size(), 4u * 200u * 52u);
    for (size_t i = 0; i + 52 <= content.size(); i += 52) {
        ASSERT_EQ(content[i], '[');
        ASSERT_EQ(content[i + 51], ']');
        // Positions i+1 through i+50 all hold the same letter, so no two writes were interleaved
        // inside one line.
        ASSERT_EQ(content.find_first_not_of(content[i + 1], i + 1), i + 51);
    }
}
