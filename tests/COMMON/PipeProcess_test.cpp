// ctest-labels: threads
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CPipeProcess.h"
#include "EngineTestSupport.h"
#include "Settings.h"
#include "TestSupport.h"
#include "Trace.h"

namespace {

using enginetest::RecordingEncoder;

TEST(LineCutting, CutsChunksIntoLines)
{
    using namespace std::string_literals;
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        std::string rest;
    } cases[] = {
        {{"a\r\nb\r\n"}, {"a", "b"}, ""},
        {{"ab", "c\n"}, {"abc"}, ""},
        {{"ab", "cd", "e\n"}, {"abcde"}, ""},           // a line in three reads
        {{"one\r\ntw", "o\r\nthree"}, {"one", "two"}, "three"},
        {{"a\r", "\nb\n"}, {"a\r", "b"}, ""},            // CR and LF in different reads
        {{"x\ry\rz\r"}, {}, "x\ry\rz\r"},                // CR alone ends no line
        {{"a\r\r\n"}, {"a\r"}, ""},                      // only one CR is dropped
        {{"\n\r\n"}, {"", ""}, ""},
        {{"a\0junk\nmore"s, "b\n"}, {"ab"}, ""},         // a zero byte ends the read's text
        {{"\0\n"s, "c\n"}, {"c"}, ""},
        {{}, {}, ""},
        {{"", "last"}, {}, "last"},
    };
    for (const auto& c : cases) {
        std::string rest = "unset";
        EXPECT_EQ(CutLines(c.chunks, &rest), c.lines);
        EXPECT_EQ(rest, c.rest);
    }
}

class PipeProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::MakeTempDir("runner");
        SetProgramDirOverride(dir.string());
        TraceClose();
    }
    void TearDown() override
    {
        TraceClose();
        SetProgramDirOverride("");
    }
    std::string TraceText()
    {
        TraceClose();
        std::ifstream in(dir / "trace.flt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir;
    RecordingEncoder sink;
};

TEST_F(PipeProcessTest, DeliversLinesThenTheEnd)
{
    CPipeProcess runner;
    const std::string command = "sh -c \"printf 'one\\r\\ntwo %%s\\n\\nlast'\"";
    runner.Init(command, &sink, nullptr);
    EXPECT_EQ(runner.Start(), 1);
    EXPECT_EQ(sink.Codes(), (std::vector<int>{997, 998, 998, 998, 998, 999}));
    EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"one", "two %s", "", "last"}));
    auto events = sink.Events();
    EXPECT_GT(events.front().param, 0);
    EXPECT_EQ(sink.waitHandle, events.front().param);
    EXPECT_EQ(events.back().param, 0);
    // The command, then each complete line unchanged with nothing between.
    EXPECT_EQ(TraceText(), command + "\r\n" + "onetwo %s");
}

TEST_F(PipeProcessTest, ManyLinesAcrossReadsArriveWhole)
{
    CPipeProcess runner;
    runner.Init("sh -c \"i=0; while [ $i -lt 3000 ]; do echo line-$i-abcdefghijklmnopqrstuvwxyz; i=$((i+1)); done\"",
                &sink, nullptr);
    EXPECT_EQ(runner.Start(), 1);
    auto lines = sink.Lines();
    ASSERT_EQ(lines.size(), 3000u);
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], "line-" + std::to_string(i) + "-abcdefghijklmnopqrstuvwxyz");
}

TEST_F(PipeProcessTest, MissingProgramFinishesWithTheErrorAndNoStart)
{
    CPipeProcess runner;
    runner.Init("\"" + (dir / "no such program").string() + "\" -x", &sink, nullptr);
    EXPECT_EQ(runner.Start(), 0);
    auto events = sink.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, RUNNER_EVENT_FINISHED);
    EXPECT_EQ(events[0].param, ENOENT);
    EXPECT_EQ(TraceText(), "");  // the command is not traced
}

TEST_F(PipeProcessTest, StopWritesToTheChildAndSuppressesTheFinish)
{
    CPipeProcess runner;
    // The child reports what arrives on its input, then ends.
    runner.Init("sh -c \"echo ready; head -c 10 | od -An -tx1; echo done\"", &sink, nullptr);
    sink.onEvent = [&](const enginetest::Event& e) {
        if (e.code == RUNNER_EVENT_LINE && e.line == "ready") {
            int result = 0;
            std::thread ui([&] { result = runner.Stop(); });  // as the UI thread would
            ui.join();
            EXPECT_EQ(result, 1);
        }
    };
    EXPECT_EQ(runner.Start(), 1);
    EXPECT_EQ(sink.Codes(), (std::vector<int>{997, 998, 996, 998, 998}));
    auto lines = sink.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], " 71 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(lines[2], "done");

    // The stop ended with that run: the next one reports its end again.
    RecordingEncoder next;
    runner.Init("true", &next, nullptr);
    EXPECT_EQ(runner.Start(), 1);
    EXPECT_EQ(next.Codes(), (std::vector<int>{997, 999}));
}

TEST_F(PipeProcessTest, StopBeforeTheStartKeepsTheChildFromStarting)
{
    CPipeProcess runner;
    EXPECT_EQ(runner.Stop(), 0);  // before any Init: nothing at all
    EXPECT_TRUE(sink.Events().empty());

    const auto marker = dir / "started";
    runner.Init("touch \"" + marker.string() + "\"", &sink, nullptr);
    EXPECT_EQ(runner.Stop(), 1);
    EXPECT_EQ(runner.Start(), 0);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(sink.Codes(), (std::vector<int>{996}));

    // A new Init starts afresh.
    runner.Init("touch \"" + marker.string() + "\"", &sink, nullptr);
    EXPECT_EQ(runner.Start(), 1);
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(PipeProcessTest, StopBetweenRunsTouchesNoHandle)
{
    CPipeProcess runner;
    runner.Init("true", &sink, nullptr);
    EXPECT_EQ(runner.Start(), 1);
    // A descriptor opened now may reuse a number the run had; the stop must
    // not write into it.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(runner.Stop(), 1);
    char c;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    EXPECT_EQ(read(fds[0], &c, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(PipeProcessTest, StopFromAnotherThreadNeverMeetsAClosedPipeOrAGoneSink)
{
    CPipeProcess runner;
    std::atomic<bool> done{false};
    std::thread ui([&] {
        while (!done)
            runner.Stop();
    });
    for (int round = 0; round < 40; ++round) {
        auto encoder = std::make_unique<RecordingEncoder>();
        runner.Init("sh -c \"echo x\"", encoder.get(), nullptr);
        runner.Start();
        runner.DetachSink(encoder.get());
        encoder.reset();
    }
    done = true;
    ui.join();
}

}  // namespace
