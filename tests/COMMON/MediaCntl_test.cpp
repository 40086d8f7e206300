// ctest-labels: threads
#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "CCorvaneMediaCntl.h"
#include "EngineTestSupport.h"

namespace {

using enginetest::EventCapture;

// What the fakes did, in order, named "<encoder>:<call>".
struct Journal {
    // The mutex keeps calls recorded on any thread in one ordered list.
    std::mutex mutex;
    std::vector<std::string> calls;
    void Add(const std::string& call)
    {
        std::lock_guard guard(mutex);
        calls.push_back(call);
    }
    // Hands back the calls so far and leaves the list empty, so each check sees only the calls
    // made since the previous Take.
    std::vector<std::string> Take()
    {
        std::lock_guard guard(mutex);
        return std::exchange(calls, {});
    }
};

// A scripted encoder: tests set its results and throws through the public fields, and it records
// the calls they check as "<name>:<call>" in the shared journal. The Reserved methods do nothing
// and report success.
class FakeEncoder : public CMediaEncoder {
public:
    FakeEncoder(std::string name, Journal* journal) : name(std::move(name)), journal(journal) {}
    // Recording the deletion lets tests see when the controller frees an encoder, and whether a
    // Teardown came before it.
    ~FakeEncoder() override { journal->Add(name + ":delete"); }
    int ReservedA(int, int, int) override { return 1; }
    int ReservedB(int, int) override { return 1; }
    void ReservedC(int) override {}
    int Prepare(ConversionJob*) override
    {
        journal->Add(name + ":Prepare");
        if (throwInPrepare)
            throw std::runtime_error("prepare");
        return prepareResult;
    }
    int ReservedD(int, int) override { return 1; }
    // Stop is counted rather than recorded; the counter is atomic because one test calls Stop from
    // a second thread.
    int Stop() override
    {
        ++stops;
        if (throwInStop)
            throw std::runtime_error("stop");
        return 1;
    }
    int Run(const char* outputPath, int formatCode) override
    {
        journal->Add(name + ":Run " + outputPath + " " + std::to_string(formatCode));
        return runResult;
    }
    int Setup(EncoderSetup* setup) override
    {
        journal->Add(name + ":Setup");
        // Keeping the flag lets a test read back which AviSynth setting reached this encoder.
        useAviSynth = setup->useAviSynth;
        return setupResult;
    }
    int Teardown() override
    {
        journal->Add(name + ":Teardown");
        return 1;
    }
    int bGetMediaFileContent(const char* path, ConversionJob*) override
    {
        journal->Add(name + ":Probe " + path);
        return 1;
    }
    int OnRunnerEvent(int, std::intptr_t, void*) override { return 1; }
    void SetWaitHandle(ProcessHandle) override {}
    void SetUseAviSynth(int flag) override { useAviSynth = flag; }

    std::string name;
    Journal* journal;
    int prepareResult = 1;
    int runResult = 1;
    int setupResult = 1;
    bool throwInPrepare = false;
    bool throwInStop = false;
    // -1 means the flag was never set.
    int useAviSynth = -1;
    std::atomic<int> stops{0};
};

class MediaCntlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each encoder made is named "ext" for ENCODER_FFMPEG and "rm" otherwise, and is pushed
        // onto made in creation order, so made[0] is the external encoder after Init. The pointers
        // do not own the encoders: the controller deletes them, as the "delete" entries show.
        cntl.SetEncoderFactory([this](int type) -> CMediaEncoder* {
            if (failCreate[type])
                return nullptr;
            auto* e = new FakeEncoder(type == ENCODER_FFMPEG ? "ext" : "rm", &journal);
            made.push_back(e);
            return e;
        });
        setup.progressCallback = [](int, void*) {};
    }
    void TearDown() override { cntl.Release(); }

    // Declared before cntl so that it is destroyed after it, because the fakes' destructors write
    // to the journal whenever the controller deletes them, TearDown's Release included.
    Journal journal;
    CCorvaneMediaCntl cntl;
    EncoderSetup setup;
    std::vector<FakeEncoder*> made;
    bool failCreate[2] = {false, false};
};

// Before Init, every call returns 0 and no encoder is reached, Stop included.
TEST_F(MediaCntlTest, NothingWorksBeforeInit)
{
    ConversionJob job;
    EXPECT_EQ(cntl.GetMediaInfo("/media/a.mp4", &job), 0);
    EXPECT_EQ(cntl.Convert(&job), 0);
    EXPECT_EQ(cntl.SetUseAviSynth(1), 0);
    EXPECT_EQ(cntl.SwitchEncoder(&setup), 0);
    cntl.Stop();
    EXPECT_TRUE(journal.Take().empty());
}

TEST_F(MediaCntlTest, InitMakesTheExternalEncoderOnly)
{
    // A null setup and a RealMedia type both fail without making anything; only the external type
    // makes an encoder and sets it up.
    EXPECT_EQ(cntl.Init(nullptr), 0);
    setup.encoderType = ENCODER_REALMEDIA;
    EXPECT_EQ(cntl.Init(&setup), 0);
    EXPECT_TRUE(made.empty());
    setup.encoderType = ENCODER_FFMPEG;
    EXPECT_EQ(cntl.Init(&setup), 1);
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"ext:Setup"}));
}

TEST_F(MediaCntlTest, MediaInfoChecksItsArguments)
{
    ASSERT_EQ(cntl.Init(&setup), 1);
    journal.Take();
    ConversionJob job;
    EXPECT_EQ(cntl.GetMediaInfo(nullptr, &job), 0);
    EXPECT_EQ(cntl.GetMediaInfo("", &job), 0);
    EXPECT_EQ(cntl.GetMediaInfo("/media/a.mp4", nullptr), 0);
    EXPECT_TRUE(journal.Take().empty());
    EXPECT_EQ(cntl.GetMediaInfo("/media/a.mp4", &job), 1);
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"ext:Probe /media/a.mp4"}));
}

TEST_F(MediaCntlTest, ConvertPreparesThenRuns)
{
    ASSERT_EQ(cntl.Init(&setup), 1);
    journal.Take();
    ConversionJob job;
    job.outputPath = "/out/clip";
    job.formatCode = 3;
    EXPECT_EQ(cntl.Convert(&job), 1);
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"ext:Prepare", "ext:Run /out/clip 3"}));

    // A failed Run makes Convert return 0 after both steps, while a Prepare result of 2 stops
    // before Run, as the journal shows.
    made[0]->runResult = 0;
    EXPECT_EQ(cntl.Convert(&job), 0);
    made[0]->prepareResult = 2;  // anything but 1 is not ready
    EXPECT_EQ(cntl.Convert(&job), 0);
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"ext:Prepare", "ext:Run /out/clip 3", "ext:Prepare"}));
}

TEST_F(MediaCntlTest, ConvertFailuresAreLogged)
{
    ASSERT_EQ(cntl.Init(&setup), 1);
    EventCapture events;
    EXPECT_EQ(cntl.Convert(nullptr), 0);
    auto logged = events.Events();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(logged[0].id, 1u);
    EXPECT_EQ(logged[0].text, "Module:COMMON\\CCorvaneMediaCntl,Line:113,pointer is NULL ");

    events.Clear();
    made[0]->throwInPrepare = true;
    ConversionJob job;
    EXPECT_EQ(cntl.Convert(&job), 0);
    logged = events.Events();
    ASSERT_EQ(logged.size(), 2u);
    // An exception from Prepare is caught, Convert returns 0, and two error events are logged, the
    // second with empty text.
    EXPECT_EQ(logged[0].text, "Module:COMMON\\CCorvaneMediaCntl,Line:179,bDoConvert raise exception");
    EXPECT_EQ(logged[1].text, "");
    EXPECT_EQ(logged[1].type, EVENTLOG_ERROR_TYPE);
}

TEST_F(MediaCntlTest, SwitchConvertRestoreKeepsTheExternalEncoder)
{
    ASSERT_EQ(cntl.Init(&setup), 1);
    EXPECT_EQ(cntl.SetUseAviSynth(1), 1);
    FakeEncoder* external = made[0];
    journal.Take();

    setup.encoderType = ENCODER_REALMEDIA;
    EXPECT_EQ(cntl.SwitchEncoder(&setup), 1);
    // Only one encoder is kept aside: a second switch changes nothing.
    EXPECT_EQ(cntl.SwitchEncoder(&setup), 0);
    ConversionJob job;
    job.outputPath = "/out/a";
    job.formatCode = 6;
    EXPECT_EQ(cntl.Convert(&job), 1);
    cntl.Stop();  // reaches the RealMedia encoder, which ignores it
    EXPECT_EQ(made[1]->stops, 1);
    EXPECT_EQ(external->stops, 0);
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"rm:Setup", "rm:Prepare", "rm:Run /out/a 6"}));

    // The RealMedia encoder is deleted without Teardown, and the external encoder comes back still
    // holding the flag 1 it was given before the switch.
    EXPECT_EQ(cntl.RestoreEncoder(), 1);
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"rm:delete"}));  // no Teardown
    EXPECT_EQ(external->useAviSynth, 1);
    EXPECT_EQ(cntl.Convert(&job), 1);
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"ext:Prepare", "ext:Run /out/a 6"}));
}

TEST_F(MediaCntlTest, SwitchFailuresAndRestoreWithoutSwitch)
{
    ASSERT_EQ(cntl.Init(&setup), 1);
    journal.Take();
    EXPECT_EQ(cntl.SwitchEncoder(nullptr), 0);
    // Type 7 is neither encoder type, so the switch fails and the external encoder stays current.
    setup.encoderType = 7;
    EXPECT_EQ(cntl.SwitchEncoder(&setup), 0);
    ConversionJob job;
    EXPECT_EQ(cntl.Convert(&job), 1);  // still the external encoder
    journal.Take();

    // The new encoder cannot be made: no current encoder until a restore.
    setup.encoderType = ENCODER_REALMEDIA;
    failCreate[ENCODER_REALMEDIA] = true;
    EXPECT_EQ(cntl.SwitchEncoder(&setup), 0);
    EXPECT_EQ(cntl.Convert(&job), 0);
    // The external encoder was kept aside before the failed creation, so the restore brings it
    // back and returns 1.
    EXPECT_EQ(cntl.RestoreEncoder(), 1);
    EXPECT_EQ(cntl.Convert(&job), 1);

    // A restore without a switch leaves no encoder at all.
    journal.Take();
    // With nothing kept aside, the restore deletes the current external encoder and returns 0,
    // after which every call fails.
    EXPECT_EQ(cntl.RestoreEncoder(), 0);
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"ext:delete"}));
    EXPECT_EQ(cntl.GetMediaInfo("/media/a.mp4", &job), 0);
    EXPECT_EQ(cntl.Convert(&job), 0);
}

TEST_F(MediaCntlTest, SetupFailureOfTheNewEncoderIsTheResult)
{
    ASSERT_EQ(cntl.Init(&setup), 1);
    setup.encoderType = ENCODER_REALMEDIA;
    // The factory is replaced after Init, so only the new encoder fails its Setup. The switch
    // returns that 0, but the restore returning 1 shows the external encoder was still kept aside.
    // Encoders from this factory are not added to made.
    cntl.SetEncoderFactory([&](int) {
        auto* e = new FakeEncoder("rm", &journal);
        e->setupResult = 0;
        return e;
    });
    EXPECT_EQ(cntl.SwitchEncoder(&setup), 0);
    EXPECT_EQ(cntl.RestoreEncoder(), 1);
}

TEST_F(MediaCntlTest, StopSwallowsExceptionsAndReleaseFreesEverything)
{
    ASSERT_EQ(cntl.Init(&setup), 1);
    made[0]->throwInStop = true;
    // The exception thrown by Stop does not escape, and the encoder saw exactly one Stop.
    cntl.Stop();
    EXPECT_EQ(made[0]->stops, 1);
    setup.encoderType = ENCODER_REALMEDIA;
    ASSERT_EQ(cntl.SwitchEncoder(&setup), 1);
    journal.Take();
    EXPECT_EQ(cntl.Release(), 1);
    // Release tears down and deletes the current encoder first, then the one kept aside; a second
    // Release with nothing left still returns 1.
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"rm:Teardown", "rm:delete", "ext:Teardown", "ext:delete"}));
    EXPECT_EQ(cntl.Release(), 1);
}

TEST_F(MediaCntlTest, StopFromTheUiThreadNeverMeetsADeletedEncoder)
{
    ASSERT_EQ(cntl.Init(&setup), 1);
    std::atomic<bool> done{false};
    // This thread calls Stop without pause while the main thread switches and restores 300 times.
    // The test only needs to finish without a crash, so the Convert results are not checked.
    std::thread ui([&] {
        while (!done)
            cntl.Stop();
    });
    ConversionJob job;
    for (int round = 0; round < 300; ++round) {
        setup.encoderType = ENCODER_REALMEDIA;
        cntl.SwitchEncoder(&setup);
        cntl.Convert(&job);
        cntl.RestoreEncoder();
        cntl.Convert(&job);
    }
    done = true;
    ui.join();
}

// Uses the controller's own factory with a program folder that does not exist: Convert with format
// code 12 returns 0 without logging any event, and Release still succeeds.
TEST(MediaCntlReal, FormatWithoutBuilderStartsNothing)
{
    EventCapture events;
    CCorvaneMediaCntl cntl;
    EncoderSetup setup;
    setup.progressCallback = [](int, void*) {};
    setup.programDir = "/nonexistent/";
    ASSERT_EQ(cntl.Init(&setup), 1);
    ConversionJob job;
    job.formatCode = 12;
    EXPECT_EQ(cntl.Convert(&job), 0);
    EXPECT_TRUE(events.Events().empty());
    EXPECT_EQ(cntl.Release(), 1);
}

}  // namespace
