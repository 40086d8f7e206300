// ctest-labels: threads
// The thread checker's suppressions leave out what happens inside the
// libraries, not our own callbacks on their threads: a helper whose callback
// races with main is reported under scripts/tsan.supp, also inside the
// hand-overs of one graph (and of the buffers it reads) while another
// graph's run, and the same helper with our own mutex around the counter is
// not.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct ProbeCase {
    const char* mode;
    // Frames the report names on either side; none when no race is expected.
    const char* callbackFrame;
    const char* mainFrame;
};

// Named by its mode in test lists, not by the bytes of its pointers.
void PrintTo(const ProbeCase& c, std::ostream* os)
{
    *os << c.mode;
}

class ThreadChecker : public testing::TestWithParam<ProbeCase> {};

TEST_P(ThreadChecker, SeesOurCallbacksOnLibraryThreads)
{
#ifndef OSTRADE_RACE_PROBE
    GTEST_SKIP() << "the race probe is built only with ThreadSanitizer";
#else
    const ProbeCase& c = GetParam();
    const std::string options = "TSAN_OPTIONS=halt_on_error=0:exitcode=66:suppressions=" + testsupport::SourceDir() +
                                "scripts/tsan.supp";
    std::string output;
    const int status = testsupport::RunProgram({"/usr/bin/env", options, OSTRADE_RACE_PROBE, c.mode}, &output);
    const bool reported = output.find("WARNING: ThreadSanitizer") != std::string::npos;
    if (c.callbackFrame) {
        EXPECT_EQ(status, 66) << output;
        EXPECT_TRUE(reported) << output;
        // The report is the race between our callback and main.
        EXPECT_NE(output.find(c.callbackFrame), std::string::npos) << output;
        EXPECT_NE(output.find(c.mainFrame), std::string::npos) << output;
    } else {
        EXPECT_EQ(status, 0) << output;
        EXPECT_FALSE(reported) << output;
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Probes, ThreadChecker,
                         testing::Values(ProbeCase{"appsink", "RaceProbeNewSample", "RunPipeline"},
                                         ProbeCase{"pad-probe", "RaceProbeBuffer", "RunPipeline"},
                                         ProbeCase{"qthread", "RaceProbeThread", "RunQtThread"},
                                         ProbeCase{"appsink-locked", nullptr, nullptr},
                                         ProbeCase{"two-graphs", "RaceProbeGraphSample", "RunTwoGraphs"},
                                         ProbeCase{"two-graphs-locked", nullptr, nullptr},
                                         ProbeCase{"two-graphs-buffers", "RaceProbeGraphSample", "RunTwoGraphs"}),
                         [](const testing::TestParamInfo<ProbeCase>& info) {
                             std::string name = info.param.mode;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

}  // namespace
