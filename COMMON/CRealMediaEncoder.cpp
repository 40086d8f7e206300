/*
 * Drives the RealMedia producer library, loaded at run time from the program folder, behind the
 * CMediaEncoder interface. Setup keeps the progress callback and program folder, loads the
 * library, hands it the folders it searches and takes a job factory from it. Prepare names the
 * output, copies the job and creates the library's encoding job, with an event sink that forwards
 * progress and a log system and observer writing to trace.flt. Run then sets the input,
 * prefilters, destination, picture size and audience, in that order, and encodes on a
 * normal-priority thread. Library objects are reference counted: each member pointer holds one
 * reference, dropped through ReleaseAndClear.
 */
#include "CRealMediaEncoder.h"

#include <dlfcn.h>

#include <cstring>
#include <iterator>

#include "NormalPriorityThread.h"
#include "Profile.h"
#include "Settings.h"
#include "Trace.h"

using namespace encsession;

namespace {

// The library encodes on the thread that asks it to, and the conversion
// worker runs at idle priority: any busy program would all but stop a
// RealMedia row, where the encoder program of other rows runs at normal
// priority. Made while the program starts, on the main thread.
platform::NormalPriorityThread& EncodingThread()
{
    // Made on the first call; every later call returns the same thread.
    static auto* thread = new platform::NormalPriorityThread;
    return *thread;
}
// Calling it while static objects are initialised makes the thread before any encoding asks for
// it.
[[maybe_unused]] const bool g_encodingThreadStarted = (EncodingThread(), true);

// A name's position in this list is the audience number given to the library, so the order must
// not change: "56k Dial-up" is number 22.
const char* const kAudiences[] = {
    "100% Quality Download (VBR)",
    "128k Dual ISDN",
    "12k Substream for 28k Dial-up",
    "150k LAN",
    "16k Substream for 28k Dial-up",
    "1M Download (VBR)",
    "1M Multichannel (VBR)",
    "1M Surround Stereo (VBR)",
    "256k DSL or Cable",
    "26k Substream for 56k Dial-up",
    "28k Dial-up",
    "2M Download (VBR)",
    "2M Multichannel (VBR)",
    "2M Surround Stereo (VBR)",
    "350k Download (VBR)",
    "350k Multichannel (VBR)",
    "350k Surround Stereo (VBR)",
    "384k DSL or Cable",
    "450k Download (VBR)",
    "450k Multichannel (VBR)",
    "450k Surround Stereo (VBR)",
    "512k DSL or Cable",
    "56k Dial-up",
    "5M Download (VBR)",
    "5M Multichannel (VBR)",
    "5M Surround Stereo (VBR)",
    "64k Single ISDN",
    "70% Quality Download (VBR)",
    "750k Download (VBR)",
    "750k Multichannel (VBR)",
    "750k Surround Stereo (VBR)",
    "768k DSL or Cable",
    "80% Quality Download (VBR)",
    "90% Quality Download (VBR)",
    "General Mobile Local Playback",
    "General Mobile Streaming",
    "Lossless Audio",
    "PocketPC Local Playback",
};
// Keeps the count of names fixed at 38 when the list is edited.
static_assert(std::size(kAudiences) == 38);

// Holds one reference to a library object for the length of a step.
template <class T>
class Obj {
public:
    // Starts empty; copying is deleted so one reference is never released twice.
    Obj() = default;
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;
    ~Obj() { if (m_p) m_p->Release(); }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    // The library writes a new reference into the slot, which the Obj then releases; each Obj here
    // is filled only once, while still empty.
    T** out() { return &m_p; }
    // The same slot typed for calls that take a void**.
    void** vout() { return reinterpret_cast<void**>(&m_p); }

private:
    T* m_p = nullptr;
};

template <class T>
void ReleaseAndClear(T*& p)
{
    // The pointer is cleared before Release, so the member never names an object whose reference
    // has already been dropped.
    if (p) {
        T* q = p;
        p = nullptr;
        q->Release();
    }
}

}  // namespace

// ---- CRealMediaEventSink ----------------------------------------------------

CRealMediaEventSink::CRealMediaEventSink(ProgressCallback progress, void* user)
    : m_pfnProgress(progress), m_pProgressUser(user)
{
}

Result CRealMediaEventSink::QueryInterface(const Guid& iid, void** object)
{
    // Only IEventSink is answered; the caller gets a reference of its own, hence the AddRef.
    if (!object)
        return E_POINTER;
    if (!(iid == IID_IEventSink))
        return E_FAIL;
    AddRef();
    *object = static_cast<IEventSink*>(this);
    return S_OK;
}

std::uint32_t CRealMediaEventSink::AddRef()
{
    return std::uint32_t(++m_nRefCount);
}

std::uint32_t CRealMediaEventSink::Release()
{
    // At zero the sink deletes itself, so it must be made with new, as CreateJob does.
    const long left = --m_nRefCount;
    if (left == 0) {
        delete this;
        return 0;
    }
    return std::uint32_t(left);
}

// Started maps to 1 percent, finished to 100, and a percent event passes its value on unchanged.
Result CRealMediaEventSink::OnEvent(std::uint32_t kind, const std::uint32_t* value, std::uint32_t, std::uint32_t)
{
    if (!m_pfnProgress)
        return S_OK;
    switch (kind) {
    case EVENT_ENCODING_STARTED:
        m_pfnProgress(1, m_pProgressUser);
        break;
    case EVENT_ENCODING_FINISHED:
        m_pfnProgress(100, m_pProgressUser);
        break;
    case EVENT_PERCENT_DONE:
        // A percent event without a value is ignored.
        if (value)
            m_pfnProgress(int(*value), m_pProgressUser);
        break;
    default:
        break;
    }
    return S_OK;
}

// ---- CRealMediaEncoder ------------------------------------------------------

CRealMediaEncoder::CRealMediaEncoder() = default;

CRealMediaEncoder::~CRealMediaEncoder()
{
    ReleaseSdk();
}

// An unknown name gives 0, the first audience in the list.
int CRealMediaEncoder::AudienceNumber(const std::string& name)
{
    for (std::size_t i = 0; i < std::size(kAudiences); ++i)
        if (name == kAudiences[i])
            return int(i);
    return 0;
}

int CRealMediaEncoder::Setup(EncoderSetup* setup)
{
    // Without a progress callback the encoder is not set up and the library is not loaded.
    if (!setup || !setup->progressCallback)
        return 0;
    m_pfnProgress = setup->progressCallback;
    m_pProgressUser = setup->callbackUser;
    m_szProgramDir = setup->programDir;
    // A trailing slash is added so folder names can be appended: "/opt/app" becomes "/opt/app/"
    // and the library path "/opt/app/tools/encsession.so".
    if (!m_szProgramDir.empty() && m_szProgramDir.back() != '/')
        m_szProgramDir += '/';
    return Succeeded(LoadSdk()) ? 1 : 0;
}

Result CRealMediaEncoder::LoadSdk()
{
    // Loading again first releases all library objects and unloads the earlier library.
    ReleaseSdk();
    m_szAccessPaths.clear();
    // Each entry is written as "name=folder" followed by a zero byte, and one more zero byte ends
    // the block.
    const char* const entries[][2] = {
        {"DT_Plugins", "plugins"}, {"DT_Codecs", "codecs"}, {"DT_EncSDK", "tools"}, {"DT_Common", "common"}};
    for (const auto& e : entries) {
        m_szAccessPaths += std::string(e[0]) + "=" + m_szProgramDir + e[1];
        m_szAccessPaths += '\0';
    }
    m_szAccessPaths += '\0';

    const std::string library = m_szProgramDir + "tools/encsession.so";
    m_hLibrary = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_hLibrary)
        return E_FAIL;
    auto setPaths = reinterpret_cast<SetDLLAccessPathFn>(dlsym(m_hLibrary, "SetDLLAccessPath"));
    if (!setPaths)
        return E_FAIL;
    // The block lives in a member, so it stays valid for as long as the encoder does.
    Result r = setPaths(m_szAccessPaths.data());
    if (Failed(r))
        return r;
    auto createFactory = reinterpret_cast<HXTCreateJobFactoryFn>(dlsym(m_hLibrary, "HXTCreateJobFactory"));
    if (!createFactory)
        return E_FAIL;
    // On an earlier failure the library stays loaded until ReleaseSdk.
    return createFactory(&m_pJobFactory);
}

int CRealMediaEncoder::Prepare(ConversionJob* job)
{
    // The output's ending comes from the row's profile; without one there is
    // nothing to name the file after.
    if (!job || !job->profile)
        return 0;
    // The suffix comes from the profile: an extName of "rm" gives "_new.rm".
    job->outputPath = FreeOutputName(*job, "_new." + job->profile->extName);
    m_job = *job;
    // The copy does not keep the row's profile pointer.
    m_job.profile = nullptr;
    if (Failed(CreateJob()))
        return 0;
    return Succeeded(StartLog()) ? 1 : 0;
}

Result CRealMediaEncoder::CreateJob()
{
    // The previous job's objects are released before a new job is made, so Prepare can be called
    // once per row.
    ReleaseAndClear(m_pJob);
    ReleaseAndClear(m_pEventSink);
    ReleaseAndClear(m_pLogSystem);
    ReleaseAndClear(m_pLogObserver);
    if (!m_pJobFactory)
        return E_FAIL;
    Result r = m_pJobFactory->CreateInstance(CLSID_EncodingJob, reinterpret_cast<void**>(&m_pJob));
    if (Failed(r))
        return r;
    // The encoder keeps one reference of its own, given up in Encode or ReleaseSdk.
    m_pEventSink = new CRealMediaEventSink(m_pfnProgress, m_pProgressUser);
    m_pEventSink->AddRef();
    Obj<IEventManager> events;
    r = m_pJob->GetEventManager(events.out());
    if (Succeeded(r))
        r = events->Subscribe(m_pEventSink);
    // The sink stays in m_pEventSink even when subscribing fails.
    return r;
}

Result CRealMediaEncoder::StartLog()
{
    if (!m_pJobFactory)
        return E_FAIL;
    const std::string tracePath = m_szProgramDir + "trace.flt";
    // The message folder is named from the program folder: the current folder
    // is the output folder during a run.
    const std::string messageFolder = m_szProgramDir + "tools";
    Result r = m_pJobFactory->CreateInstance(CLSID_LogSystem, reinterpret_cast<void**>(&m_pLogSystem));
    if (Succeeded(r))
        r = m_pLogSystem->SetMessageFolder(messageFolder.c_str());
    if (Succeeded(r))
        r = m_pJobFactory->CreateInstance(CLSID_LogObserver, reinterpret_cast<void**>(&m_pLogObserver));
    if (Succeeded(r))
        r = m_pLogObserver->SetFilterLevel(0);
    if (Succeeded(r))
        r = m_pLogObserver->SetLogFile(tracePath.c_str());
    return r;
}

int CRealMediaEncoder::Run(const char* outputPath, int formatCode)
{
    (void)formatCode;
    if (!outputPath)
        return 0;
    // The order matters: AddPrefilters reads the input SetInput set, and SetDestination creates
    // the output profile that ConfigureOutput and ConfigureAudience fetch at index 0.
    if (Failed(SetInput(m_job.sourcePath.c_str())) || Failed(AddPrefilters()) ||
        Failed(SetDestination(m_job.outputPath.c_str())) || Failed(ConfigureOutput()))
        return 0;
    // The audience is looked up by the text in the job's videoCodec field.
    const int audience = AudienceNumber(m_job.videoCodec);
    if (Failed(ConfigureAudience(audience)) || Failed(Encode()))
        return 0;
    return 1;
}

Result CRealMediaEncoder::SetInput(const char* path)
{
    if (!m_pJobFactory || !m_pJob || !path)
        return E_FAIL;
    Obj<IPropertyBag> bag;
    Obj<IInput> input;
    Result r = m_pJobFactory->CreateInstance(CLSID_PropertyBag, bag.vout());
    if (Succeeded(r))
        r = bag->SetString("pluginType", "avFileInput");
    if (Succeeded(r))
        r = bag->SetString("filename", path);
    // The row's Start and End, in seconds, when they cut something off: an End
    // at the row's whole length (which is rounded down) keeps the last frames.
    int start = 0, end = 0;
    HmsToSeconds(&start, m_job.startTime.c_str());
    HmsToSeconds(&end, m_job.endTime.c_str());
    if (Succeeded(r) && start > 0)
        r = bag->SetDouble("startTime", start);
    // For example, with an end of 60 and a duration of 120, endTime 60 is set; an end not after
    // the start is ignored.
    if (Succeeded(r) && end > start && (m_job.duration <= 0 || end < WholeSeconds(m_job.duration)))
        r = bag->SetDouble("endTime", end);
    if (Succeeded(r))
        r = m_pJobFactory->BuildInstance(CLSID_Input, bag.get(), input.vout(), 0, 0);
    if (Succeeded(r))
        r = m_pJob->SetInput(input.get());
    // The plugin name is used only for the trace.
    const char* plugin = nullptr;
    if (Succeeded(r))
        r = input->GetString("pluginName", &plugin);
    if (Succeeded(r)) {
        TraceWrite("Input File: ");
        TraceWrite(path);
        TraceWrite("\r\n");
        TraceWrite("  Using input plugin: ");
        TraceWrite(plugin);
        TraceWrite("\r\n");
    }
    return r;
}

Result CRealMediaEncoder::AddPrefilters()
{
    if (!m_pJobFactory || !m_pJob)
        return E_FAIL;
    Obj<IInput> input;
    Result r = m_pJob->GetInput(input.out());
    std::uint32_t hasVideo = 0;
    if (Succeeded(r))
        r = input->GetBool("hasVideo", &hasVideo);
    // The black-level prefilter is added only when the input has video.
    if (Succeeded(r) && hasVideo) {
        Obj<IPropertyBag> bag;
        Obj<IPropertyBag> prefilter;
        r = m_pJobFactory->CreateInstance(CLSID_PropertyBag, bag.vout());
        if (Succeeded(r))
            r = bag->SetString("pluginType", "blackLevelPrefilter");
        if (Succeeded(r))
            r = bag->SetString("pluginName", "rn-prefilter-blacklevel");
        if (Succeeded(r))
            r = m_pJobFactory->BuildInstance(CLSID_Prefilter, bag.get(), prefilter.vout(), 0, 0);
        if (Succeeded(r))
            r = input->AddPrefilter(prefilter.get());
    }
    // A failure in the video part leaves r failed, which skips the audio part.
    std::uint32_t hasAudio = 0;
    if (Succeeded(r))
        r = input->GetBool("hasAudio", &hasAudio);
    if (Succeeded(r) && hasAudio) {
        Obj<IPropertyBag> bag;
        Obj<IPropertyBag> prefilter;
        r = m_pJobFactory->CreateInstance(CLSID_PropertyBag, bag.vout());
        if (Succeeded(r))
            r = bag->SetString("pluginType", "audioGainPrefilter");
        if (Succeeded(r))
            r = bag->SetString("pluginName", "rn-prefilter-audiogain");
        if (Succeeded(r))
            r = m_pJobFactory->BuildInstance(CLSID_Prefilter, bag.get(), prefilter.vout(), 0, 0);
        if (Succeeded(r))
            r = prefilter->SetDouble("gain", 6.0);
        if (Succeeded(r))
            r = input->AddPrefilter(prefilter.get());
    }
    return r;
}

Result CRealMediaEncoder::SetDestination(const char* path)
{
    if (!m_pJobFactory || !m_pJob || !path)
        return E_FAIL;
    Obj<IOutputProfile> output;
    Obj<IPropertyBag> bag;
    Obj<IDestination> destination;
    // Built with no property bag and added to the job as its first output profile, which the later
    // steps fetch at index 0.
    Result r = m_pJobFactory->BuildInstance(CLSID_OutputProfile, nullptr, output.vout(), 0, 0);
    if (Succeeded(r))
        r = m_pJob->AddOutputProfile(output.get());
    if (Succeeded(r))
        r = m_pJobFactory->CreateInstance(CLSID_PropertyBag, bag.vout());
    if (Succeeded(r))
        r = bag->SetString("pluginType", "fileDestination");
    if (Succeeded(r))
        r = bag->SetString("pluginName", "rn-file-realmedia");
    if (Succeeded(r))
        r = bag->SetString("filename", path);
    if (Succeeded(r))
        r = m_pJobFactory->BuildInstance(CLSID_Destination, bag.get(), destination.vout(), 0, 0);
    if (Succeeded(r))
        r = output->AddDestination(destination.get());
    return r;
}

Result CRealMediaEncoder::ConfigureOutput()
{
    if (!m_pJobFactory || !m_pJob)
        return E_FAIL;
    // A negative size would reach the library as a huge unsigned number.
    if (m_job.width < 0 || m_job.height < 0 || m_job.width > kMaxPictureSide || m_job.height > kMaxPictureSide)
        return E_INVALIDARG;
    Obj<IOutputProfile> output;
    Obj<IMediaProfile> media;
    Result r = m_pJob->GetOutputProfile(0, output.out());
    if (Succeeded(r))
        r = m_pJobFactory->BuildInstance(CLSID_MediaProfile, nullptr, media.vout(), 0, 0);
    if (Succeeded(r))
        r = output->SetMediaProfile(media.get());
    if (Succeeded(r))
        r = media->SetString("videoMode", "normal");
    if (Succeeded(r))
        r = media->SetString("audioMode", "music");
    // The check above keeps these casts within range.
    if (Succeeded(r))
        r = media->SetUInt("outputWidth", std::uint32_t(m_job.width));
    if (Succeeded(r))
        r = media->SetUInt("outputHeight", std::uint32_t(m_job.height));
    return r;
}

Result CRealMediaEncoder::ConfigureAudience(int number)
{
    if (!m_pJobFactory || !m_pJob)
        return E_FAIL;
    Obj<IOutputProfile> output;
    Obj<IMediaProfile> media;
    Obj<IAudienceEnumerator> audiences;
    Obj<IAudience> audience;
    const std::string folder = m_szProgramDir + "audiences";
    Result r = m_pJob->GetOutputProfile(0, output.out());
    if (Succeeded(r))
        r = output->GetMediaProfile(media.out());
    if (Succeeded(r))
        r = m_pJobFactory->CreateInstance(CLSID_AudienceEnumerator, audiences.vout());
    if (Succeeded(r))
        r = audiences->SetAudienceFolder(folder.c_str());
    if (Succeeded(r))
        r = audiences->GetAudience(std::uint32_t(number), audience.out(), 0);
    if (Succeeded(r))
        r = media->AddAudience(audience.get());
    if (Failed(r))
        return r;

    // Every audience of the media profile is adjusted, not only the one added above.
    const std::uint32_t audienceCount = media->GetAudienceCount();
    for (std::uint32_t a = 0; a < audienceCount && Succeeded(r); ++a) {
        Obj<IAudience> each;
        r = media->GetAudience(a, each.out());
        if (Failed(r))
            break;
        const std::uint32_t streamCount = each->GetStreamConfigCount();
        for (std::uint32_t s = 0; s < streamCount && Succeeded(r); ++s) {
            Obj<IStreamConfig> stream;
            r = each->GetStreamConfig(s, stream.out());
            const char* type = nullptr;
            if (Succeeded(r))
                r = stream->GetString("pluginType", &type);
            // Only video streams get the latency and key-frame limits.
            if (Succeeded(r) && type && std::strcmp(type, "videoStream") == 0) {
                r = stream->SetDouble("maxStartupLatency", 4.0);
                if (Succeeded(r))
                    r = stream->SetDouble("maxKeyFrameInterval", 10.0);
            }
            // Each stream gets the medium complexity, and the result of setting it is not checked.
            if (Succeeded(r))
                stream->SetString("encodingComplexity", "medium");
        }
    }
    return r;
}

Result CRealMediaEncoder::Encode()
{
    if (!m_pJobFactory || !m_pJob)
        return E_FAIL;
    Result r = E_FAIL;
    // The job encodes on the normal-priority thread, and its result reaches r through the captured
    // reference.
    EncodingThread().Run([&] { r = m_pJob->StartEncoding(1); });
    // The sink is unsubscribed and released after encoding, so no progress reaches the callback
    // once Encode returns.
    if (m_pEventSink) {
        Obj<IEventManager> events;
        if (Succeeded(m_pJob->GetEventManager(events.out())))
            events->Unsubscribe(m_pEventSink);
        ReleaseAndClear(m_pEventSink);
    }
    return r;
}

void CRealMediaEncoder::ReleaseSdk()
{
    // The objects are released before dlclose, because their Release code lives in the library.
    ReleaseAndClear(m_pEventSink);
    ReleaseAndClear(m_pLogObserver);
    ReleaseAndClear(m_pLogSystem);
    ReleaseAndClear(m_pJob);
    ReleaseAndClear(m_pJobFactory);
    if (m_hLibrary) {
        dlclose(m_hLibrary);
        m_hLibrary = nullptr;
    }
}
