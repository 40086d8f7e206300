// The producer library on its own: objects, properties, events and the files
// it writes, driven through its exports like any program would.
#include "EncSession.h"
#include "TestSupport.h"

#include <dlfcn.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

using namespace encsession;
namespace fs = std::filesystem;

namespace {

// Holds one interface pointer and releases it when destroyed or reset; it defines no copy or move
// of its own, and each out-parameter call goes through out() or vout().
template <class T>
struct Ptr {
    T* p = nullptr;
    ~Ptr() { reset(); }
    void reset() { if (p) p->Release(); p = nullptr; }
    T* operator->() const { return p; }
    T** out() { reset(); return &p; }
    // Gives the same slot in the void** form that CreateInstance and BuildInstance take.
    void** vout() { return reinterpret_cast<void**>(out()); }
};

// Loads the library under test once per fixture; on any failure the pointers stay null and SetUp
// reports it, so the constructor itself never throws or asserts.
struct Library {
    void* handle = nullptr;
    SetDLLAccessPathFn setPaths = nullptr;
    HXTCreateJobFactoryFn createFactory = nullptr;
    Library()
    {
        // RTLD_NOW resolves every symbol at load, so a library with unresolved references fails
        // here rather than midway through a test; RTLD_LOCAL keeps its symbols out of the global
        // namespace. BinDir is joined without a separator, so it carries its own trailing slash.
        handle = dlopen((testsupport::BinDir() + "tools/encsession.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        setPaths = reinterpret_cast<SetDLLAccessPathFn>(dlsym(handle, "SetDLLAccessPath"));
        createFactory = reinterpret_cast<HXTCreateJobFactoryFn>(dlsym(handle, "HXTCreateJobFactory"));
    }
    ~Library() { if (handle) dlclose(handle); }
};

// An event sink living on the test's stack: refs starts at 1 for that owner and Release never
// deletes, so after a run refs tells whether the library returned every reference it took.
struct Sink final : IEventSink {
    std::atomic<std::uint32_t> refs{1};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> events;  // kind, value (or ~0)
    Result QueryInterface(const Guid& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (!(iid == IID_IEventSink))
            return E_FAIL;
        // The reference is taken before the pointer is handed out, as the caller will release it.
        AddRef();
        *object = this;
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    Result OnEvent(std::uint32_t kind, const std::uint32_t* value, std::uint32_t, std::uint32_t) override
    {
        // A progress value that comes without a pointer is recorded as ~0u, so kinds without a
        // value stay distinguishable from a value of 0.
        events.emplace_back(kind, value ? *value : ~0u);
        return S_OK;
    }
};

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The message is built from dlerror only when the assertion fails, naming why dlopen
        // refused the file.
        ASSERT_TRUE(lib.handle) << dlerror();
        ASSERT_TRUE(lib.setPaths && lib.createFactory);
        const std::string dir = testsupport::BinDir();
        std::string list;
        for (const char* entry : {"DT_Plugins=plugins", "DT_Codecs=codecs", "DT_EncSDK=tools", "DT_Common=common"})
            list += std::string(entry).insert(std::string(entry).find('=') + 1, dir) + '\0';
        list += '\0';
        ASSERT_EQ(S_OK, lib.setPaths(list.data()));
        ASSERT_EQ(S_OK, lib.createFactory(factory.out()));
        tmp = testsupport::MakeTempDir("encsession");
    }

    // Builds a property bag and sets each pair as a string; failures are only expected, not
    // asserted, so callers still get a bag to pass on.
    Ptr<IPropertyBag> Bag(std::initializer_list<std::pair<const char*, const char*>> texts)
    {
        Ptr<IPropertyBag> bag;
        EXPECT_EQ(S_OK, factory->CreateInstance(CLSID_PropertyBag, bag.vout()));
        for (auto [k, v] : texts)
            EXPECT_EQ(S_OK, bag->SetString(k, v));
        return bag;
    }

    // A whole job: input, prefilters, destination, picture size, audience.
    Result Convert(const std::string& source, const std::string& output, std::uint32_t width, std::uint32_t height,
                   std::uint32_t audience, Sink* sink, bool prefilters = true)
    {
        // Each step returns the first failing Result unchanged, so callers can assert S_OK for the
        // whole chain or Failed for a run that should break.
        Ptr<IEncodingJob> job;
        Result r = factory->CreateInstance(CLSID_EncodingJob, job.vout());
        if (Failed(r))
            return r;
        {
            auto bag = Bag({{"pluginType", "avFileInput"}, {"filename", source.c_str()}});
            Ptr<IInput> input;
            if (Failed(r = factory->BuildInstance(CLSID_Input, bag.p, input.vout(), 0, 0)))
                return r;
            if (Failed(r = job->SetInput(input.p)))
                return r;
            // Start at 0 so that a GetBool that fails counts as no such stream and adds no
            // prefilter for it.
            std::uint32_t hasVideo = 0, hasAudio = 0;
            input->GetBool("hasVideo", &hasVideo);
            input->GetBool("hasAudio", &hasAudio);
            if (hasVideo && prefilters) {
                auto f = Bag({{"pluginType", "blackLevelPrefilter"}, {"pluginName", "rn-prefilter-blacklevel"}});
                Ptr<IPropertyBag> pre;
                if (Failed(r = factory->BuildInstance(CLSID_Prefilter, f.p, pre.vout(), 0, 0)) ||
                    Failed(r = input->AddPrefilter(pre.p)))
                    return r;
            }
            if (hasAudio && prefilters) {
                auto f = Bag({{"pluginType", "audioGainPrefilter"}, {"pluginName", "rn-prefilter-audiogain"}});
                Ptr<IPropertyBag> pre;
                if (Failed(r = factory->BuildInstance(CLSID_Prefilter, f.p, pre.vout(), 0, 0)) ||
                    Failed(r = pre->SetDouble("gain", 6.0)) || Failed(r = input->AddPrefilter(pre.p)))
                    return r;
            }
        }
        Ptr<IOutputProfile> out;
        if (Failed(r = factory->BuildInstance(CLSID_OutputProfile, nullptr, out.vout(), 0, 0)) ||
            Failed(r = job->AddOutputProfile(out.p)))
            return r;
        {
            auto bag = Bag({{"pluginType", "fileDestination"}, {"pluginName", "rn-file-realmedia"},
                            {"filename", output.c_str()}});
            Ptr<IDestination> dest;
            if (Failed(r = factory->BuildInstance(CLSID_Destination, bag.p, dest.vout(), 0, 0)) ||
                Failed(r = out->AddDestination(dest.p)))
                return r;
        }
        Ptr<IMediaProfile> media;
        if (Failed(r = factory->BuildInstance(CLSID_MediaProfile, nullptr, media.vout(), 0, 0)) ||
            Failed(r = out->SetMediaProfile(media.p)) || Failed(r = media->SetString("videoMode", "normal")) ||
            Failed(r = media->SetString("audioMode", "music")) || Failed(r = media->SetUInt("outputWidth", width)) ||
            Failed(r = media->SetUInt("outputHeight", height)))
            return r;
        {
            Ptr<IAudienceEnumerator> audiences;
            Ptr<IAudience> a;
            // The audience folder is set before GetAudience, so the number picks from the folder
            // next to the binaries.
            if (Failed(r = factory->CreateInstance(CLSID_AudienceEnumerator, audiences.vout())) ||
                Failed(r = audiences->SetAudienceFolder((testsupport::BinDir() + "audiences").c_str())) ||
                Failed(r = audiences->GetAudience(audience, a.out(), 0)) || Failed(r = media->AddAudience(a.p)))
                return r;
        }
        Ptr<IEventManager> events;
        if (Failed(r = job->GetEventManager(events.out())))
            return r;
        if (sink && Failed(r = events->Subscribe(sink)))
            return r;
        // Encoding runs to its end inside this call, so all events are in the sink once it
        // returns.
        r = job->StartEncoding(1);
        if (sink)
            events->Unsubscribe(sink);
        return r;
    }

    // Members are destroyed in reverse order, so factory is released while the library is still
    // loaded and lib's dlclose comes last.
    Library lib;
    Ptr<IJobFactory> factory;
    fs::path tmp;
};

// Returns the value after the nth "key=" up to the next comma or newline: for
// "codec_name=rv20\ncodec_name=ac3\n", Field(probe, "codec_name", 1) gives "ac3"; a missing key
// gives an empty string, and a value with no terminator runs to the end.
std::string Field(const std::string& probe, const std::string& key, int nth = 0)
{
    std::size_t pos = 0;
    for (int i = 0; i <= nth; ++i) {
        pos = probe.find(key + "=", pos);
        if (pos == std::string::npos)
            return {};
        pos += key.size() + 1;
    }
    return probe.substr(pos, probe.find_first_of(",\n", pos) - pos);
}

TEST_F(LibraryTest, WritesRealMediaForEachKindOfSourceAndAudience)
{
    struct Case {
        testsupport::ClipSpec clip;
        std::uint32_t width, height, audience;
        const char* expectVideo;  // codec, or nullptr for none
        const char* expectAudio;
        int expectW, expectH;
    };
    testsupport::ClipSpec av{1.0, true, true, 176, 144};
    testsupport::ClipSpec videoOnly{1.0, true, false, 176, 144};
    testsupport::ClipSpec audioOnly{1.0, false, true};
    const Case cases[] = {
        {av, 240, 0, 8, "rv20", "ac3", 240, 196},          // 256k DSL: height from the aspect, multiple of 4
        {av, 160, 120, 10, "rv20", "ra_144", 160, 120},    // 28k dial-up: RealAudio 1.0
        {av, 170, 0, 35, "rv10", "ra_144", 176, 144},      // mobile streaming: RealVideo 1.0, multiples of 16
        {av, 2560, 1440, 8, "rv20", "ac3", 2048, 1152},    // beyond the engine's sides: scaled, shape kept
        {av, 1920, 1080, 35, "rv10", "ra_144", 1360, 768}, // beyond RealVideo 1.0's 4095 macroblocks
        {videoOnly, 0, 0, 0, "rv20", nullptr, 176, 144},   // no size: the source's
        {audioOnly, 240, 0, 6, nullptr, "ac3", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("audience " + std::to_string(c.audience));
        const std::string source = testsupport::MakeClip(c.clip);
        // Each output is named after its audience, so the cases write distinct files into the same
        // folder.
        const std::string output = (tmp / ("out" + std::to_string(c.audience) + ".rm")).string();
        Sink sink;
        ASSERT_EQ(S_OK, Convert(source, output, c.width, c.height, c.audience, &sink));
        // The count is back to 1 only if every reference taken by Subscribe was given back.
        EXPECT_EQ(1u, sink.refs.load()) << "the library keeps no sink reference";

        const std::string probe = testsupport::Probe(output);
        EXPECT_EQ("rm", Field(probe, "format_name")) << probe;
        // Stream presence has to match both ways: a video stream where none is expected fails as
        // well as a missing one.
        EXPECT_EQ(c.expectVideo != nullptr, probe.find("codec_type=video") != std::string::npos) << probe;
        EXPECT_EQ(c.expectAudio != nullptr, probe.find("codec_type=audio") != std::string::npos) << probe;
        if (c.expectVideo) {
            EXPECT_NE(std::string::npos, probe.find(std::string("codec_name=") + c.expectVideo)) << probe;
            EXPECT_NE(std::string::npos, probe.find("width=" + std::to_string(c.expectW))) << probe;
            EXPECT_NE(std::string::npos, probe.find("height=" + std::to_string(c.expectH))) << probe;
        }
        if (c.expectAudio) {
            EXPECT_NE(std::string::npos, probe.find(std::string("codec_name=") + c.expectAudio)) << probe;
        }
        // The one-second clip may come out up to 0.3 s longer or shorter after encoding.
        EXPECT_NEAR(1.0, std::atof(Field(probe, "duration").c_str()), 0.3) << probe;

        // Started, rising percentages, finished.
        ASSERT_GE(sink.events.size(), 2u);
        EXPECT_EQ(EVENT_ENCODING_STARTED, sink.events.front().first);
        EXPECT_EQ(EVENT_ENCODING_FINISHED, sink.events.back().first);
        std::uint32_t last = 0;
        // Only the events between the first and the last are checked; each must be a percentage,
        // strictly above the one before and below 100, so with just two events the loop does not
        // run.
        for (std::size_t i = 1; i + 1 < sink.events.size(); ++i) {
            EXPECT_EQ(EVENT_PERCENT_DONE, sink.events[i].first);
            EXPECT_GT(sink.events[i].second, last);
            EXPECT_LT(sink.events[i].second, 100u);
            last = sink.events[i].second;
        }
        // Nothing but the finished file is left in the folder.
        for (const auto& e : fs::directory_iterator(tmp))
            EXPECT_EQ(".rm", e.path().extension()) << e.path();
    }
}

// ffmpeg's measures: the loudest sample in dB, the average luma of the frames.
double MaxVolume(const std::string& path)
{
    std::string out;
    // volumedetect prints its result in ffmpeg's log, which RunProgram gathers into out; -vn skips
    // the picture and the null muxer writes nothing.
    testsupport::RunProgram({"ffmpeg", "-nostdin", "-i", path, "-af", "volumedetect", "-vn", "-f", "null", "-"}, &out);
    const auto pos = out.find("max_volume: ");
    return pos == std::string::npos ? 1000.0 : std::atof(out.c_str() + pos + 12);
}

double AverageLuma(const std::string& path)
{
    std::string out;
    // The lavfi movie source applies signalstats to the file, and csv=p=0 prints one YAVG value
    // per frame, one per line.
    testsupport::RunProgram({"ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie=" + path + ",signalstats",
                             "-show_entries", "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"},
                            &out);
    double sum = 0;
    int n = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            sum += std::atof(line.c_str());
            ++n;
        }
    }
    // The mean over frames; -1 when no frame was measured, which fails both luma checks.
    return n ? sum / n : -1.0;
}

TEST_F(LibraryTest, PrefiltersRaiseTheSoundAndDeepenTheBlack)
{
    // A sine tone over a picture just above black.
    const std::string clip = (tmp / "dark.mp4").string();
    // The clip is built here instead of through MakeClip so that its picture and tone levels are
    // known.
    ASSERT_EQ(0, testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                          "color=c=0x080808:s=160x120:d=1", "-f", "lavfi", "-i",
                                          "sine=frequency=440:sample_rate=44100:duration=1", "-pix_fmt", "yuv420p",
                                          clip}));
    const std::string plain = (tmp / "plain.rm").string();
    const std::string filtered = (tmp / "filtered.rm").string();
    ASSERT_EQ(S_OK, Convert(clip, plain, 160, 0, 8, nullptr, false));
    ASSERT_EQ(S_OK, Convert(clip, filtered, 160, 0, 8, nullptr, true));
    // +6 dB of gain, give or take the codec.
    EXPECT_NEAR(6.0, MaxVolume(filtered) - MaxVolume(plain), 1.0);
    // The near-black picture becomes video black (16).
    const double before = AverageLuma(plain), after = AverageLuma(filtered);
    // The unfiltered output must still be clearly above 16, or the filtered check would prove
    // nothing.
    EXPECT_GT(before, 20.0);
    EXPECT_NEAR(16.0, after, 1.5);
}

TEST_F(LibraryTest, InputTellsWhatTheSourceHolds)
{
    const std::string source = testsupport::MakeClip({1.0, false, true});
    auto bag = Bag({{"pluginType", "avFileInput"}, {"filename", source.c_str()}});
    Ptr<IInput> input;
    ASSERT_EQ(S_OK, factory->BuildInstance(CLSID_Input, bag.p, input.vout(), 0, 0));
    // Starting from 7 shows that GetBool wrote 0 and 1 and did not just leave the values alone.
    std::uint32_t v = 7, a = 7;
    const char* plugin = nullptr;
    EXPECT_EQ(S_OK, input->GetBool("hasVideo", &v));
    EXPECT_EQ(S_OK, input->GetBool("hasAudio", &a));
    EXPECT_EQ(S_OK, input->GetString("pluginName", &plugin));
    EXPECT_EQ(0u, v);
    EXPECT_EQ(1u, a);
    EXPECT_STRNE("", plugin);
    const char* name = nullptr;
    EXPECT_EQ(S_OK, input->GetString("filename", &name));
    EXPECT_EQ(source, name);
    EXPECT_TRUE(Failed(input->GetBool("noSuchKey", &v)));
    // A null out-pointer gives E_POINTER, not a general failure.
    EXPECT_EQ(E_POINTER, input->GetString("pluginName", nullptr));
}

TEST_F(LibraryTest, RefusesWhatItCannotDo)
{
    // Descriptions that do not fit the class.
    auto wrongType = Bag({{"pluginType", "fileDestination"}, {"filename", "x"}});
    Ptr<IInput> input;
    // A destination description handed to the input class.
    EXPECT_TRUE(Failed(factory->BuildInstance(CLSID_Input, wrongType.p, input.vout(), 0, 0)));
    auto missing = Bag({{"pluginType", "avFileInput"}, {"filename", (tmp / "none.avi").c_str()}});
    EXPECT_TRUE(Failed(factory->BuildInstance(CLSID_Input, missing.p, input.vout(), 0, 0)));
    auto protocol = Bag({{"pluginType", "avFileInput"}, {"filename", "concat:/etc/hostname"}});
    // A name in ffmpeg's protocol form, not a plain file path, is refused as well.
    EXPECT_TRUE(Failed(factory->BuildInstance(CLSID_Input, protocol.p, input.vout(), 0, 0)));
    Ptr<IPropertyBag> pre;
    auto badFilter = Bag({{"pluginType", "blackLevelPrefilter"}, {"pluginName", "rn-prefilter-audiogain"}});
    // The pluginType and pluginName name different prefilters.
    EXPECT_TRUE(Failed(factory->BuildInstance(CLSID_Prefilter, badFilter.p, pre.vout(), 0, 0)));
    Ptr<IOutputProfile> out;
    EXPECT_EQ(E_POINTER, factory->BuildInstance(CLSID_OutputProfile, nullptr, nullptr, 0, 0));
    Ptr<IUnknown> unknown;
    // An interface id where a class id belongs.
    EXPECT_TRUE(Failed(factory->CreateInstance(IID_IEventSink, unknown.vout())));

    // Picture sizes beyond the one limit that the program side checks too.
    Ptr<IMediaProfile> media;
    ASSERT_EQ(S_OK, factory->BuildInstance(CLSID_MediaProfile, nullptr, media.vout(), 0, 0));
    EXPECT_EQ(S_OK, media->SetUInt("outputWidth", kMaxOutputSide));
    // kMaxOutputSide itself is accepted; one more is E_INVALIDARG, and so is the largest 32-bit
    // value.
    EXPECT_EQ(E_INVALIDARG, media->SetUInt("outputWidth", kMaxOutputSide + 1));
    EXPECT_EQ(E_INVALIDARG, media->SetUInt("outputHeight", 0xFFFFFFFFu));

    // Audience numbers beyond the list.
    Ptr<IAudienceEnumerator> audiences;
    ASSERT_EQ(S_OK, factory->CreateInstance(CLSID_AudienceEnumerator, audiences.vout()));
    Ptr<IAudience> a;
    // 37 is the highest number accepted, and that audience holds two stream configurations.
    EXPECT_EQ(S_OK, audiences->GetAudience(37, a.out(), 0));
    EXPECT_EQ(2u, a->GetStreamConfigCount());
    EXPECT_EQ(E_INVALIDARG, audiences->GetAudience(38, a.out(), 0));

    // Only waiting encodings; a job without input cannot start.
    Ptr<IEncodingJob> job;
    ASSERT_EQ(S_OK, factory->CreateInstance(CLSID_EncodingJob, job.vout()));
    // Only 1, the value Convert passes, is handled; 0 is E_NOTIMPL.
    EXPECT_EQ(E_NOTIMPL, job->StartEncoding(0));
    EXPECT_TRUE(Failed(job->StartEncoding(1)));

    // Access-path lists must be well formed.
    EXPECT_EQ(E_POINTER, lib.setPaths(nullptr));
    // The literal adds its own null, so the list is double-null terminated and is refused only for
    // the entry lacking '='.
    EXPECT_EQ(E_INVALIDARG, lib.setPaths("NoEquals\0\0"));
    EXPECT_EQ(E_POINTER, lib.createFactory(nullptr));
}

TEST_F(LibraryTest, FailedEncodingLeavesNoFile)
{
    // The source goes bad between building the input and encoding it.
    const fs::path source = tmp / "going-bad.mp4";
    fs::copy_file(testsupport::MakeClip({1.0, true, true, 160, 120}), source);
    Ptr<IEncodingJob> job;
    ASSERT_EQ(S_OK, factory->CreateInstance(CLSID_EncodingJob, job.vout()));
    auto bag = Bag({{"pluginType", "avFileInput"}, {"filename", source.c_str()}});
    Ptr<IInput> input;
    ASSERT_EQ(S_OK, factory->BuildInstance(CLSID_Input, bag.p, input.vout(), 0, 0));
    ASSERT_EQ(S_OK, job->SetInput(input.p));
    // Overwritten after SetInput accepted it, so the failure comes at encoding time rather than
    // when the input is built.
    std::ofstream(source, std::ios::trunc) << "not a media file any more";

    const fs::path output = tmp / "out.rm";
    Ptr<IOutputProfile> out;
    ASSERT_EQ(S_OK, factory->BuildInstance(CLSID_OutputProfile, nullptr, out.vout(), 0, 0));
    ASSERT_EQ(S_OK, job->AddOutputProfile(out.p));
    auto dbag = Bag({{"pluginType", "fileDestination"}, {"pluginName", "rn-file-realmedia"}, {"filename", output.c_str()}});
    Ptr<IDestination> dest;
    ASSERT_EQ(S_OK, factory->BuildInstance(CLSID_Destination, dbag.p, dest.vout(), 0, 0));
    ASSERT_EQ(S_OK, out->AddDestination(dest.p));
    Ptr<IMediaProfile> media;
    ASSERT_EQ(S_OK, factory->BuildInstance(CLSID_MediaProfile, nullptr, media.vout(), 0, 0));
    ASSERT_EQ(S_OK, out->SetMediaProfile(media.p));
    Ptr<IAudienceEnumerator> audiences;
    Ptr<IAudience> a;
    ASSERT_EQ(S_OK, factory->CreateInstance(CLSID_AudienceEnumerator, audiences.vout()));
    ASSERT_EQ(S_OK, audiences->GetAudience(8, a.out(), 0));
    ASSERT_EQ(S_OK, media->AddAudience(a.p));

    EXPECT_TRUE(Failed(job->StartEncoding(1)));
    // Exactly one entry means no output and no partial file were left beside the source.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(tmp), fs::directory_iterator()))
        << "only the source is left";

    // A destination in a folder that does not exist fails the same way.
    const std::string clip = testsupport::MakeClip({1.0, true, true, 160, 120});
    // Convert builds everything successfully; the failure is expected from the encoding step.
    EXPECT_TRUE(Failed(Convert(clip, (tmp / "no-folder" / "x.rm").string(), 160, 0, 8, nullptr)));
}

// A folder that takes no new file: a writable earlier output there is
// written in place, as the encoder program writes it; one with another name
// too is left alone. As the superuser (who makes files in any folder) the
// encodings run as the account "nobody", in a child process.
TEST_F(LibraryTest, AFolderThatTakesNoNewFileHasTheEarlierOutputWrittenInPlace)
{
    const bool root = geteuid() == 0;
    // 65534 is the account the comment above names; when not running as root the test runs as
    // itself.
    const uid_t uid = root ? 65534 : geteuid();
    const gid_t gid = root ? 65534 : getegid();
    char folder[] = "/tmp/encsession-in-place-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const fs::path dir = folder;
    const std::string source = (dir / "clip.mp4").string();
    fs::copy_file(testsupport::MakeClip({1.0, true, true, 160, 120}), source);
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    const std::string earlier = (locked / "earlier.rm").string();
    const std::string linked = (locked / "linked.rm").string();
    const fs::path otherName = dir / "the same file.rm";
    std::ofstream(earlier) << "an earlier conversion";
    std::ofstream(linked) << "a file of the user's";
    fs::create_hard_link(linked, otherName);
    // lchown changes the links themselves, and both names of the hard-linked file end up owned by
    // the account.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        ASSERT_EQ(0, lchown(entry.path().c_str(), uid, gid));
    ASSERT_EQ(0, chown(folder, uid, gid));
    // The folder keeps read and search for its owner but loses write, so nothing can be created or
    // renamed in it while its files stay writable.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    struct stat before {};
    ASSERT_EQ(0, stat(earlier.c_str(), &before));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Supplementary groups and the group go first, since after setresuid the process no longer
        // has the privilege to change them; 100 marks that this step failed.
        if (root && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0))
            _exit(100);
        const bool wrote = Succeeded(Convert(source, earlier, 160, 0, 8, nullptr));
        const bool wroteLinked = Succeeded(Convert(source, linked, 160, 0, 8, nullptr));
        // Bit 1 set means the earlier output was not written, bit 2 that the file with a second
        // name was written, so 0 is the expected exit; _exit leaves without running destructors or
        // exit handlers in the child.
        _exit((wrote ? 0 : 1) | (wroteLinked ? 2 : 0));
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // Write access is restored before any assertion can end the test, so remove_all at the end can
    // empty the folder.
    fs::permissions(locked, fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(100, WEXITSTATUS(status)) << "cannot run as the account \"nobody\"";
    EXPECT_EQ(0, WEXITSTATUS(status) & 1) << "the earlier output was not written";
    EXPECT_EQ(0, WEXITSTATUS(status) & 2) << "a file with another name was written";
    struct stat after {};
    ASSERT_EQ(0, stat(earlier.c_str(), &after));
    // The same inode shows the file was rewritten in place and not replaced by a new one under its
    // name.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ("rm", Field(testsupport::Probe(earlier), "format_name"));
    std::stringstream kept;
    // The second name shares its inode with linked, so its unchanged text shows linked was not
    // written either.
    kept << std::ifstream(otherName).rdbuf();
    EXPECT_EQ("a file of the user's", kept.str());
    // Only earlier.rm and linked.rm may remain; a third entry would be a file created despite the
    // lock.
    EXPECT_EQ(2, std::distance(fs::directory_iterator(locked), fs::directory_iterator())) << "a new file was left";
    fs::remove_all(dir);
}

TEST_F(LibraryTest, LogAppendsToTheFileItIsGiven)
{
    const fs::path logPath = tmp / "trace.flt";
    // The log file already holds a line, so the test can tell appending from truncating.
    std::ofstream(logPath) << "program's own line\n";
    {
        Ptr<ILogSystem> system;
        Ptr<ILogObserver> observer;
        ASSERT_EQ(S_OK, factory->CreateInstance(CLSID_LogSystem, system.vout()));
        ASSERT_EQ(S_OK, system->SetMessageFolder((testsupport::BinDir() + "tools").c_str()));
        ASSERT_EQ(S_OK, factory->CreateInstance(CLSID_LogObserver, observer.vout()));
        ASSERT_EQ(S_OK, observer->SetFilterLevel(0));
        // 0 is accepted as a filter level and 3 is E_INVALIDARG.
        EXPECT_EQ(E_INVALIDARG, observer->SetFilterLevel(3));
        ASSERT_EQ(S_OK, observer->SetLogFile(logPath.c_str()));
        const std::string clip = testsupport::MakeClip({1.0, true, true, 160, 120});
        ASSERT_EQ(S_OK, Convert(clip, (tmp / "logged.rm").string(), 160, 0, 8, nullptr));
        // The program writes on meanwhile through its own descriptor.
        std::ofstream(logPath, std::ios::app) << "program's second line\n";
    }
    std::stringstream text;
    text << std::ifstream(logPath).rdbuf();
    const std::string log = text.str();
    // The program's first line is still at offset 0, so the library appended instead of rewriting
    // the file.
    EXPECT_EQ(0u, log.find("program's own line\n")) << log;
    EXPECT_NE(std::string::npos, log.find("encsession: Encoding ")) << log;
    // The line written meanwhile through another stream survives, so the library's writes did not
    // overwrite it.
    EXPECT_NE(std::string::npos, log.find("program's second line\n")) << log;
    // Closed observers write no more.
    const auto size = fs::file_size(logPath);
    const std::string clip = testsupport::MakeClip({1.0, true, true, 160, 120});
    ASSERT_EQ(S_OK, Convert(clip, (tmp / "unlogged.rm").string(), 160, 0, 8, nullptr));
    // An unchanged size after one more conversion shows that released observers no longer write to
    // the file.
    EXPECT_EQ(size, fs::file_size(logPath));
}

}  // namespace
