// CRealMediaEncoder against a recording stand-in for the producer library:
// the calls it makes, in order and with their values, and what it does when
// one of them fails.
#include "CRealMediaEncoder.h"
#include "FakeEncSession.h"

#include <algorithm>
#include "Profile.h"
#include "Settings.h"
#include "TestSupport.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

using namespace encsession;
namespace fs = std::filesystem;

namespace {

// Progress callback handed to the encoder: user is the address of a std::vector<int>
// (Conversion::progress), and each reported percentage is appended, so a test can compare the
// whole sequence after the conversion.
void Collect(int percent, void* user)
{
    static_cast<std::vector<int>*>(user)->push_back(percent);
}

// A temporary program folder with the chosen stand-in as tools/encsession.so.
// The test keeps the library loaded so that its record outlives the encoder.
struct ProgramFolder {
    // Copies the chosen library variant in as tools/encsession.so and loads it here too. The
    // dynamic loader counts opens, so this handle keeps the library and its FakeState in memory
    // after the encoder lets go of its own. state stays null when either dlopen or the
    // FakeEncSessionState lookup fails, which is why each test asserts it before use.
    explicit ProgramFolder(const std::string& variant = "whole")
    {
        // dir keeps a trailing slash because ExpectedCalls and the access paths append names such
        // as "plugins" and "tools" straight onto it.
        dir = testsupport::MakeTempDir("realmedia-fake").string() + "/";
        fs::create_directories(dir + "tools");
        fs::copy_file(std::string(ENCSESSION_FAKE_DIR) + "fake_" + variant + ".so", dir + "tools/encsession.so");
        handle = dlopen((dir + "tools/encsession.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto get = reinterpret_cast<FakeEncSessionStateFn>(handle ? dlsym(handle, "FakeEncSessionState") : nullptr);
        state = get ? get() : nullptr;
        SetProgramDirOverride(dir);
    }
    ~ProgramFolder()
    {
        if (handle)
            dlclose(handle);
    }
    // Clears the record and the name counters, so the next conversion's objects are numbered from
    // 1 again (job1, bag1, and so on). failAt is the index of the recorded call that should fail;
    // the default -1 matches no index, so every call succeeds.
    void Reset(int failAt = -1)
    {
        state->calls.clear();
        state->nameCounters.clear();
        state->failAt = failAt;
    }

    std::string dir;
    void* handle = nullptr;
    FakeState* state = nullptr;
};

struct Conversion {
    Profile profile;
    ConversionJob job;
    EncoderSetup setup;
    std::vector<int> progress;

    // The audience name travels in job.videoCodec. The output path has no extension, because
    // Prepare adds one from the profile.
    Conversion(const std::string& programDir, const std::string& audience = "256k DSL or Cable", int width = 320,
               int height = 240)
    {
        profile.extName = "rm";
        job.profile = &profile;
        job.sourcePath = "/media/in put/clip.avi";
        job.outputPath = "/media/out/clip";
        job.videoCodec = audience;
        job.width = width;
        job.height = height;
        setup.progressCallback = Collect;
        setup.callbackUser = &progress;
        setup.encoderType = ENCODER_REALMEDIA;
        setup.programDir = programDir;
    }
    // Setup, Prepare and Run as the media control calls them: 1 converted.
    int Convert(CRealMediaEncoder& encoder)
    {
        // The && chain stops at the first step that returns 0, so a failed Setup never reaches
        // Prepare. The result is 1 only when all three steps succeed.
        return encoder.Setup(&setup) && encoder.Prepare(&job) && encoder.Run(job.outputPath.c_str(), 6);
    }
};

// The exact record of one clean conversion of the default Conversion. d must end with a slash. The
// failure test reuses each position as a failAt index.
std::vector<std::string> ExpectedCalls(const std::string& d)
{
    return {
        "SetDLLAccessPath(DT_Plugins=" + d + "plugins|DT_Codecs=" + d + "codecs|DT_EncSDK=" + d +
            "tools|DT_Common=" + d + "common||)",
        "HXTCreateJobFactory() -> factory1",
        // Prepare
        "factory1.Create(EncodingJob) -> job1",
        "job1.GetEventManager() -> events1",
        "events1.Subscribe(sink)",
        "factory1.Create(LogSystem) -> logsystem1",
        "logsystem1.SetMessageFolder(" + d + "tools)",
        "factory1.Create(LogObserver) -> logobserver1",
        "logobserver1.SetFilterLevel(0)",
        "logobserver1.SetLogFile(" + d + "trace.flt)",
        // Run: input
        "factory1.Create(PropertyBag) -> bag1",
        "bag1.SetString(pluginType, avFileInput)",
        "bag1.SetString(filename, /media/in put/clip.avi)",
        "factory1.Build(Input, bag1, 0, 0) -> input1",
        "job1.SetInput(input1)",
        "input1.GetString(pluginName)",
        // prefilters
        "job1.GetInput() -> input1",
        "input1.GetBool(hasVideo)",
        "factory1.Create(PropertyBag) -> bag2",
        "bag2.SetString(pluginType, blackLevelPrefilter)",
        "bag2.SetString(pluginName, rn-prefilter-blacklevel)",
        "factory1.Build(Prefilter, bag2, 0, 0) -> prefilter1",
        "input1.AddPrefilter(prefilter1)",
        "input1.GetBool(hasAudio)",
        "factory1.Create(PropertyBag) -> bag3",
        "bag3.SetString(pluginType, audioGainPrefilter)",
        "bag3.SetString(pluginName, rn-prefilter-audiogain)",
        "factory1.Build(Prefilter, bag3, 0, 0) -> prefilter2",
        "prefilter2.SetDouble(gain, 6)",
        "input1.AddPrefilter(prefilter2)",
        // destination
        "factory1.Build(OutputProfile, null, 0, 0) -> output1",
        "job1.AddOutputProfile(output1)",
        "factory1.Create(PropertyBag) -> bag4",
        "bag4.SetString(pluginType, fileDestination)",
        "bag4.SetString(pluginName, rn-file-realmedia)",
        "bag4.SetString(filename, /media/out/clip_new.rm)",
        "factory1.Build(Destination, bag4, 0, 0) -> destination1",
        "output1.AddDestination(destination1)",
        // output
        "job1.GetOutputProfile(0) -> output1",
        "factory1.Build(MediaProfile, null, 0, 0) -> media1",
        "output1.SetMediaProfile(media1)",
        "media1.SetString(videoMode, normal)",
        "media1.SetString(audioMode, music)",
        "media1.SetUInt(outputWidth, 320)",
        "media1.SetUInt(outputHeight, 240)",
        // audience
        "job1.GetOutputProfile(0) -> output1",
        "output1.GetMediaProfile() -> media1",
        "factory1.Create(AudienceEnumerator) -> audiences1",
        "audiences1.SetAudienceFolder(" + d + "audiences)",
        "audiences1.GetAudience(8, 0) -> audience1",
        "media1.AddAudience(audience1)",
        "media1.GetAudienceCount() = 1",
        "media1.GetAudience(0) -> audience1",
        "audience1.GetStreamConfigCount() = 2",
        "audience1.GetStreamConfig(0) -> stream1",
        "stream1.GetString(pluginType)",
        "stream1.SetDouble(maxStartupLatency, 4)",
        "stream1.SetDouble(maxKeyFrameInterval, 10)",
        "stream1.SetString(encodingComplexity, medium)",
        "audience1.GetStreamConfig(1) -> stream2",
        "stream2.GetString(pluginType)",
        "stream2.SetString(encodingComplexity, medium)",
        // encode
        "job1.StartEncoding(1)",
        "job1.GetEventManager() -> events1",
        "events1.Unsubscribe(sink)",
    };
}

TEST(RealMediaEncoderFake, CallsTheLibraryInOrderWithTheJobsValues)
{
    ProgramFolder folder;
    // dlerror tells why the load or the symbol lookup failed.
    ASSERT_TRUE(folder.state) << dlerror();
    // During a run the current folder is the output folder: nothing may
    // depend on it.
    const fs::path elsewhere = testsupport::MakeTempDir("realmedia-cwd");
    // Moving to an unrelated folder proves that every path the encoder passes on is built from the
    // program folder, not resolved against the working directory.
    ASSERT_EQ(0, ::chdir(elsewhere.c_str()));

    Conversion c(folder.dir);
    {
        CRealMediaEncoder encoder;
        ASSERT_EQ(1, c.Convert(encoder));
        EXPECT_EQ("/media/out/clip_new.rm", c.job.outputPath);
        EXPECT_THAT(folder.state->calls, ::testing::ElementsAreArray(ExpectedCalls(folder.dir)));
        // Started, 30, 70, finished; no value and other kinds call nothing.
        EXPECT_THAT(c.progress, ::testing::ElementsAre(1, 30, 70, 100));
        // No reference on the sink may be left once Run has returned.
        EXPECT_EQ(0, folder.state->sinkReferences);
        EXPECT_EQ(1, encoder.Stop());
    }
    // Destroying the encoder must release every object the library handed out.
    EXPECT_EQ(0, folder.state->liveObjects);
}

TEST(RealMediaEncoderFake, PrefiltersFollowWhatTheSourceHolds)
{
    struct Case {
        std::uint32_t video, audio;
        bool blackLevel, gain;
    };
    ProgramFolder folder;
    ASSERT_TRUE(folder.state);
    // Video only, audio only, and neither: each prefilter is built only for the stream the input
    // reports.
    for (const Case& k : {Case{1, 0, true, false}, Case{0, 1, false, true}, Case{0, 0, false, false}}) {
        folder.Reset();
        folder.state->hasVideo = k.video;
        folder.state->hasAudio = k.audio;
        Conversion c(folder.dir);
        CRealMediaEncoder encoder;
        ASSERT_EQ(1, c.Convert(encoder));
        const auto& calls = folder.state->calls;
        auto has = [&](const std::string& text) { return std::find(calls.begin(), calls.end(), text) != calls.end(); };
        EXPECT_EQ(k.blackLevel, has("bag2.SetString(pluginType, blackLevelPrefilter)"));
        // Objects are numbered in creation order. Without the black-level prefilter, the gain
        // prefilter takes bag2 and prefilter1 instead of bag3 and prefilter2.
        EXPECT_EQ(k.gain, has(std::string(k.blackLevel ? "bag3" : "bag2") + ".SetString(pluginType, audioGainPrefilter)"));
        EXPECT_EQ(k.gain, has(std::string(k.blackLevel ? "prefilter2" : "prefilter1") + ".SetDouble(gain, 6)"));
    }
}

TEST(RealMediaEncoderFake, AudienceNumberIsThePositionOfTheVideoCodecName)
{
    // Matching is exact. Lower case, a trailing space, an empty name and a codec name all give 0,
    // the same number as the name at position 0, so an unknown name cannot be told apart from that
    // one.
    const std::pair<const char*, int> cases[] = {
        {"256k DSL or Cable", 8},   {"100% Quality Download (VBR)", 0}, {"PocketPC Local Playback", 37},
        {"Lossless Audio", 36},     {"12k Substream for 28k Dial-up", 2}, {"", 0},
        {"256k dsl or cable", 0},   {"256k DSL or Cable ", 0},            {"rv20", 0},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(number, CRealMediaEncoder::AudienceNumber(name)) << name;

    ProgramFolder folder;
    ASSERT_TRUE(folder.state);
    Conversion c(folder.dir, "PocketPC Local Playback");
    CRealMediaEncoder encoder;
    ASSERT_EQ(1, c.Convert(encoder));
    // The number found for the job's name is the first argument of GetAudience.
    EXPECT_THAT(folder.state->calls, ::testing::Contains("audiences1.GetAudience(37, 0) -> audience1"));
}

// The call as it is recorded when it fails: without what it gave out.
std::string AsFailed(const std::string& call)
{
    // Example: "factory1.Create(EncodingJob) -> job1" becomes "factory1.Create(EncodingJob)
    // FAILED". When neither marker occurs, both finds return npos, the minimum is npos and the
    // whole call is kept, as in "events1.Subscribe(sink) FAILED".
    const auto cut = std::min(call.find(" -> "), call.find(" = "));
    return call.substr(0, cut) + " FAILED";
}

TEST(RealMediaEncoderFake, FailureAtEachCallStopsThereAndReleasesEverything)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.state);
    const std::vector<std::string> clean = ExpectedCalls(folder.dir);
    // Everything after StartEncoding in the clean record is clean-up.
    const auto startIndex = std::find(clean.begin(), clean.end(), "job1.StartEncoding(1)") - clean.begin();

    for (std::size_t k = 0; k < clean.size(); ++k) {
        // A line with " = " records a returned count.
        if (clean[k].find(" = ") != std::string::npos)
            continue;  // counts cannot fail
        SCOPED_TRACE("failing call " + std::to_string(k) + ": " + clean[k]);
        folder.Reset(int(k));
        Conversion c(folder.dir);
        {
            CRealMediaEncoder encoder;
            const int converted = c.Convert(encoder);
            // Whose results the encoder does not look at: the complexity, and
            // the clean-up after the encoding.
            const bool ignored = clean[k].find("encodingComplexity") != std::string::npos || std::ptrdiff_t(k) > startIndex;
            // Every call before k, then call k marked as failed.
            std::vector<std::string> expected(clean.begin(), clean.begin() + std::ptrdiff_t(k));
            expected.push_back(AsFailed(clean[k]));
            if (ignored) {
                EXPECT_EQ(1, converted);
                // GetEventManager appears twice. Only its second occurrence, after StartEncoding,
                // falls in the ignored range. Once that call fails, no manager exists to
                // unsubscribe from, so the record ends at the failure. Any other ignored failure,
                // such as a complexity setting, lets the remaining calls run as in the clean
                // record.
                if (clean[k] != "job1.GetEventManager() -> events1")  // without the manager, no unsubscribing
                    expected.insert(expected.end(), clean.begin() + std::ptrdiff_t(k) + 1, clean.end());
                EXPECT_THAT(folder.state->calls, ::testing::ElementsAreArray(expected));
            } else {
                EXPECT_EQ(0, converted);
                // A failed encoding still lets go of its sink.
                if (std::ptrdiff_t(k) == startIndex)
                    expected.insert(expected.end(), clean.begin() + startIndex + 1, clean.end());
                EXPECT_THAT(folder.state->calls, ::testing::ElementsAreArray(expected));
            }
        }
        // Whichever call fails, destroying the encoder leaves no object alive and no reference on
        // the sink.
        EXPECT_EQ(0, folder.state->liveObjects);
        EXPECT_EQ(0, folder.state->sinkReferences);
    }
}

TEST(RealMediaEncoderFake, SetupNeedsTheLibraryAndBothExports)
{
    struct Case {
        const char* variant;  // nullptr: no library at all
        int failAt;
    };
    // The cases are: no library in the folder, two variants named for a missing export, and the
    // whole library with its first call (SetDLLAccessPath, index 0) or its second call
    // (HXTCreateJobFactory, index 1) failing.
    for (const Case& k : {Case{nullptr, -1}, Case{"no_paths", -1}, Case{"no_factory", -1}, Case{"whole", 0},
                          Case{"whole", 1}}) {
        SCOPED_TRACE(std::string(k.variant ? k.variant : "none") + " " + std::to_string(k.failAt));
        std::unique_ptr<ProgramFolder> folder;
        std::string dir;
        if (k.variant) {
            folder = std::make_unique<ProgramFolder>(k.variant);
            ASSERT_TRUE(folder->state);
            folder->Reset(k.failAt);
            dir = folder->dir;
        } else {
            dir = testsupport::MakeTempDir("realmedia-nolib").string() + "/";
        }
        Conversion c(dir);
        {
            CRealMediaEncoder encoder;
            // Setup alone must report 0 in every case.
            EXPECT_EQ(0, encoder.Setup(&c.setup));
        }
        if (folder) {
            EXPECT_EQ(0, folder->state->liveObjects);
        }
    }
    // No set-up, or one without a callback.
    ProgramFolder folder;
    Conversion c(folder.dir);
    c.setup.progressCallback = nullptr;
    CRealMediaEncoder encoder;
    // Both refusals happen before anything reaches the library, so the record stays empty.
    EXPECT_EQ(0, encoder.Setup(nullptr));
    EXPECT_EQ(0, encoder.Setup(&c.setup));
    EXPECT_TRUE(folder.state->calls.empty());
}

TEST(RealMediaEncoderFake, RowStartAndEndReachTheInputWhenTheyCutSomething)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.state) << dlerror();
    // Traced: 10 to 20 sends both values. A zero start sends no startTime. 65 to 30 has its end
    // before its start, so only startTime 65 is sent. 0 to 30 on a 30.4-second row sends neither
    // value. Empty times send nothing.
    const struct {
        const char* start;
        const char* end;
        double duration;
        std::vector<std::string> trim;  // what the input's bag gets beyond its file name
    } cases[] = {
        {"00:00:10", "00:00:20", 30.4, {"bag1.SetDouble(startTime, 10)", "bag1.SetDouble(endTime, 20)"}},
        {"00:00:00", "00:00:20", 30.4, {"bag1.SetDouble(endTime, 20)"}},
        {"00:01:05", "00:00:30", 90.0, {"bag1.SetDouble(startTime, 65)"}},  // an end before the start: to the end
        {"00:00:00", "00:00:30", 30.4, {}},                                   // the row's whole length
        {"", "", 30.4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + "-" + c.end);
        folder.Reset();
        Conversion conversion(folder.dir);
        conversion.job.startTime = c.start;
        conversion.job.endTime = c.end;
        conversion.job.duration = c.duration;
        CRealMediaEncoder encoder;
        ASSERT_EQ(1, conversion.Convert(encoder));
        const auto& calls = folder.state->calls;
        const auto named = std::find(calls.begin(), calls.end(), "bag1.SetString(filename, /media/in put/clip.avi)");
        const auto built = std::find(calls.begin(), calls.end(), "factory1.Build(Input, bag1, 0, 0) -> input1");
        ASSERT_NE(named, calls.end());
        ASSERT_NE(built, calls.end());
        // The trim values must be exactly the calls between naming the file on bag1 and building
        // the input.
        EXPECT_EQ(c.trim, std::vector<std::string>(named + 1, built));
    }
}

TEST(RealMediaEncoderFake, RefusesPictureSizesThatCannotBe)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.state);
    // Negative sides, a zero height beside a huge width, and one past kMaxPictureSide.
    const std::pair<int, int> sizes[] = {{-1, 240}, {320, -2}, {100000, 0}, {320, CRealMediaEncoder::kMaxPictureSide + 1}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        folder.Reset();
        Conversion c(folder.dir, "256k DSL or Cable", w, h);
        {
            CRealMediaEncoder encoder;
            EXPECT_EQ(0, c.Convert(encoder));
            // Nothing after the destination: no size reached the library.
            ASSERT_FALSE(folder.state->calls.empty());
            // Sizes are set after the destination is added, so a refused size leaves
            // AddDestination as the last recorded call.
            EXPECT_EQ("output1.AddDestination(destination1)", folder.state->calls.back());
        }
        EXPECT_EQ(0, folder.state->liveObjects);
    }
}

TEST(RealMediaEncoderFake, PrepareNamesTheOutputAndReleasesThePreviousJob)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.state);
    Conversion c(folder.dir);
    CRealMediaEncoder encoder;
    ASSERT_EQ(1, encoder.Setup(&c.setup));
    EXPECT_EQ(0, encoder.Prepare(nullptr));
    ASSERT_EQ(1, encoder.Prepare(&c.job));
    // Prepare appends "_new." and the profile's extName: "/media/out/clip" with "rm" gives
    // "/media/out/clip_new.rm".
    EXPECT_EQ("/media/out/clip_new.rm", c.job.outputPath);
    const int live = folder.state->liveObjects;

    // The next row: a new job; the first one's objects are gone.
    c.job.outputPath = "/media/out/other";
    c.profile.extName = "rmvb";
    // No Reset happens here, so the name counters continue and the second job is job2. An
    // unchanged live count and a single sink reference show that the first job's objects and
    // subscription were released.
    ASSERT_EQ(1, encoder.Prepare(&c.job));
    EXPECT_EQ("/media/out/other_new.rmvb", c.job.outputPath);
    EXPECT_EQ(live, folder.state->liveObjects);
    EXPECT_EQ(1, folder.state->sinkReferences);
    EXPECT_THAT(folder.state->calls, ::testing::Contains("factory1.Create(EncodingJob) -> job2"));

    // Run refuses a null output path.
    EXPECT_EQ(0, encoder.Run(nullptr, 6));
    // A job without a profile has no ending to give its file.
    c.job.profile = nullptr;
    EXPECT_EQ(0, encoder.Prepare(&c.job));
}

TEST(RealMediaEventSink, AnswersOnlyForItsIdentifierAndMapsEvents)
{
    std::vector<int> progress;
    auto* sink = new CRealMediaEventSink(Collect, &progress);
    // The sink starts with no references, so the first AddRef returns 1.
    EXPECT_EQ(1u, sink->AddRef());

    void* out = nullptr;
    // A null out pointer gives E_POINTER. Any identifier other than the one accepted gives E_FAIL
    // and leaves out null, IID_IUnknown included.
    EXPECT_EQ(E_POINTER, sink->QueryInterface(IID_IEventSink, nullptr));
    EXPECT_EQ(E_FAIL, sink->QueryInterface(IID_IUnknown, &out));
    EXPECT_EQ(E_FAIL, sink->QueryInterface(IID_IEncodingJob, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(S_OK, sink->QueryInterface(MakeGuid("7D8D5E8D-9A0D-459A-B9C8-739B9FEEA82F"), &out));
    EXPECT_EQ(static_cast<IEventSink*>(sink), out);
    EXPECT_EQ(1u, sink->Release());  // the reference QueryInterface added

    const std::uint32_t v42 = 42, v7 = 7;
    // Traced against the expected progress: kind 0 gives 1 whether or not it carries a value; kind
    // 6 passes its value (42) but reports nothing without one; kinds 2 to 5, 7 and 99 report
    // nothing; kind 1 gives 100. Every event is answered with S_OK.
    const std::pair<std::uint32_t, const std::uint32_t*> events[] = {
        {0, nullptr}, {6, &v42}, {6, nullptr}, {2, &v7}, {3, &v7}, {4, &v7}, {5, &v7}, {7, &v7}, {99, &v7},
        {0, &v7},     {1, nullptr},
    };
    for (const auto& [kind, value] : events)
        EXPECT_EQ(S_OK, sink->OnEvent(kind, value, 0, 0));
    EXPECT_THAT(progress, ::testing::ElementsAre(1, 42, 1, 100));
    // The last Release brings the count to zero.
    EXPECT_EQ(0u, sink->Release());
}

}  // namespace
