// The library's objects: the factory and what it makes, and the two exports.
#include "Library.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace encsession {

// ---- property store -------------------------------------------------------

Result PropertyStore::GetBool(const char* key, std::uint32_t* value) const
{
    if (!key || !value)
        return E_POINTER;
    auto it = m_values.find(key);
    if (it == m_values.end())
        return E_FAIL;
    // Any nonzero number reads as 1, so callers get 0 or 1 only; a missing key gives E_FAIL, one
    // of another type E_INVALIDARG.
    const auto* n = std::get_if<std::uint32_t>(&it->second);
    if (!n)
        return E_INVALIDARG;
    *value = *n != 0;
    return S_OK;
}

Result PropertyStore::GetUInt(const char* key, std::uint32_t* value) const
{
    if (!key || !value)
        return E_POINTER;
    auto it = m_values.find(key);
    if (it == m_values.end())
        return E_FAIL;
    const auto* n = std::get_if<std::uint32_t>(&it->second);
    if (!n)
        return E_INVALIDARG;
    *value = *n;
    return S_OK;
}

Result PropertyStore::GetDouble(const char* key, double* value) const
{
    if (!key || !value)
        return E_POINTER;
    auto it = m_values.find(key);
    if (it == m_values.end())
        return E_FAIL;
    // A whole number is widened, so values stored as std::uint32_t, such as stream bit rates, also
    // read through Number: 64000 comes back as 64000.0.
    if (const auto* d = std::get_if<double>(&it->second))
        *value = *d;
    else if (const auto* n = std::get_if<std::uint32_t>(&it->second))
        *value = *n;
    else
        return E_INVALIDARG;
    return S_OK;
}

// The pointer handed out points into the stored string and is good only while that entry stays
// unchanged.
Result PropertyStore::GetString(const char* key, const char** value) const
{
    if (!key || !value)
        return E_POINTER;
    auto it = m_values.find(key);
    if (it == m_values.end())
        return E_FAIL;
    const auto* s = std::get_if<std::string>(&it->second);
    if (!s)
        return E_INVALIDARG;
    *value = s->c_str();
    return S_OK;
}

// Text and Number give the fallback on any failure: a null key, a key that is not set, or a value
// of the wrong type.
std::string PropertyStore::Text(const char* key, const std::string& fallback) const
{
    const char* s = nullptr;
    return Succeeded(GetString(key, &s)) ? std::string(s) : fallback;
}

double PropertyStore::Number(const char* key, double fallback) const
{
    double d = 0;
    return Succeeded(GetDouble(key, &d)) ? d : fallback;
}

namespace {

// Our own objects only: the engine reads their insides.
template <class T, class Itf>
T* Ours(Itf* p)
{
    // A null pointer or an object of another class yields nullptr; callers turn that into
    // E_INVALIDARG, so interface implementations from outside the library are refused.
    return dynamic_cast<T*>(p);
}

// ---- objects --------------------------------------------------------------

class PropertyBag final : public PropertyObject<IPropertyBag> {
protected:
    bool Answers(const Guid& iid) const override { return iid == IID_IPropertyBag; }
};

class Prefilter final : public PropertyObject<IPropertyBag> {
public:
    enum class Kind { BlackLevel, AudioGain };
    explicit Prefilter(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }

protected:
    bool Answers(const Guid& iid) const override { return iid == IID_IPropertyBag; }
    Result Check(const std::string& key, const PropertyValue& value) override
    {
        // Beyond +-60 dB the picture of a gain is lost anyway.
        if (key == "gain") {
            // Only a double within -60..60 passes; the negated form also turns NaN away, and a
            // std::uint32_t 6 is refused because it is not a double.
            const auto* d = std::get_if<double>(&value);
            if (!d || !(*d >= -60.0 && *d <= 60.0))
                return E_INVALIDARG;
        }
        return S_OK;
    }

private:
    Kind m_kind;
};

class Input final : public PropertyObject<IInput> {
public:
    Result AddPrefilter(IPropertyBag* prefilter) override
    {
        Prefilter* p = Ours<Prefilter>(prefilter);
        // Null still gives E_POINTER, because this check comes before the check on the cast
        // result; any other bag than a Prefilter gives E_INVALIDARG.
        if (!prefilter)
            return E_POINTER;
        if (!p)
            return E_INVALIDARG;
        // Prefilters keep the order they were added in; MakeRequest walks them in that order.
        m_prefilters.push_back(Ref<Prefilter>::Share(p));
        return S_OK;
    }
    const std::vector<Ref<Prefilter>>& prefilters() const { return m_prefilters; }

protected:
    bool Answers(const Guid& iid) const override { return iid == IID_IInput || iid == IID_IPropertyBag; }

private:
    std::vector<Ref<Prefilter>> m_prefilters;
};

class Destination final : public Object<IDestination> {
public:
    explicit Destination(std::string path) : m_path(std::move(path)) {}
    const std::string& path() const { return m_path; }

protected:
    bool Answers(const Guid& iid) const override { return iid == IID_IDestination; }

private:
    std::string m_path;
};

class StreamConfig final : public PropertyObject<IStreamConfig> {
protected:
    bool Answers(const Guid& iid) const override { return iid == IID_IStreamConfig || iid == IID_IPropertyBag; }
    Result Check(const std::string& key, const PropertyValue& value) override
    {
        if (key == "maxStartupLatency" || key == "maxKeyFrameInterval") {
            const auto* d = std::get_if<double>(&value);
            // Both must be doubles in (0, 3600]: 0.0 and 3600.5 fail, 3600.0 passes.
            if (!d || !(*d > 0.0 && *d <= 3600.0))
                return E_INVALIDARG;
        }
        if (key == "encodingComplexity") {
            const auto* s = std::get_if<std::string>(&value);
            // Complexity must be one of the three literal strings, matched case-sensitively.
            if (!s || (*s != "low" && *s != "medium" && *s != "high"))
                return E_INVALIDARG;
        }
        return S_OK;
    }
};

class Audience final : public Object<IAudience> {
public:
    // Builds two stream configs from the rate table entry for number: video at index 0 and audio
    // at index 1, seeded with the table's codec, rates and limits. Callers may change them through
    // GetStreamConfig, and MakeRequest reads them back. Rates in kbps are stored in bits per
    // second, so 48 becomes 48000.
    explicit Audience(std::uint32_t number) : m_number(number)
    {
        const AudienceRates& rates = AudienceAt(number);
        Ref<StreamConfig> video(new StreamConfig);
        video->Props().Set("pluginType", std::string("videoStream"));
        video->Props().Set("codec", std::string(VideoCodecName(rates.videoCodec)));
        video->Props().Set("bitrate", rates.videoKbps * 1000u);
        video->Props().Set("maxFrameRate", rates.maxFrameRate);
        // These two defaults equal the fallbacks MakeRequest uses when the values are absent.
        video->Props().Set("maxStartupLatency", 4.0);
        video->Props().Set("maxKeyFrameInterval", 10.0);
        video->Props().Set("encodingComplexity", std::string("medium"));
        Ref<StreamConfig> audio(new StreamConfig);
        audio->Props().Set("pluginType", std::string("audioStream"));
        audio->Props().Set("codec", std::string(AudioCodecName(rates.audioCodec)));
        audio->Props().Set("bitrate", rates.audioKbps * 1000u);
        audio->Props().Set("maxChannels", std::uint32_t(rates.maxChannels));
        audio->Props().Set("encodingComplexity", std::string("medium"));
        m_streams.push_back(video);
        m_streams.push_back(audio);
    }

    Result GetStreamConfig(std::uint32_t index, IStreamConfig** stream) override
    {
        if (!stream)
            return E_POINTER;
        *stream = nullptr;
        // The out pointer is already null, so an index past the two configs leaves nothing behind.
        if (index >= m_streams.size())
            return E_INVALIDARG;
        *stream = Ref<StreamConfig>::Share(m_streams[index].get()).Detach();
        return S_OK;
    }
    std::uint32_t GetStreamConfigCount() override { return std::uint32_t(m_streams.size()); }
    std::uint32_t number() const { return m_number; }
    // Returns the first config whose pluginType equals type, or nullptr; the names to match are
    // the ones the constructor sets.
    const StreamConfig* Stream(const char* type) const
    {
        for (const auto& s : m_streams)
            if (s->Props().Text("pluginType") == type)
                return s.get();
        return nullptr;
    }

protected:
    bool Answers(const Guid& iid) const override { return iid == IID_IAudience; }

private:
    std::uint32_t m_number;
    std::vector<Ref<StreamConfig>> m_streams;
};

class MediaProfile final : public PropertyObject<IMediaProfile> {
public:
    Result AddAudience(IAudience* audience) override
    {
        if (!audience)
            return E_POINTER;
        Audience* a = Ours<Audience>(audience);
        if (!a)
            return E_INVALIDARG;
        // Any number of audiences may be added here; MakeRequest refuses a media profile that
        // holds more than one.
        m_audiences.push_back(Ref<Audience>::Share(a));
        return S_OK;
    }
    Result GetAudience(std::uint32_t index, IAudience** audience) override
    {
        if (!audience)
            return E_POINTER;
        *audience = nullptr;
        if (index >= m_audiences.size())
            return E_INVALIDARG;
        *audience = Ref<Audience>::Share(m_audiences[index].get()).Detach();
        return S_OK;
    }
    std::uint32_t GetAudienceCount() override { return std::uint32_t(m_audiences.size()); }
    const std::vector<Ref<Audience>>& audiences() const { return m_audiences; }

protected:
    bool Answers(const Guid& iid) const override { return iid == IID_IMediaProfile || iid == IID_IPropertyBag; }
    Result Check(const std::string& key, const PropertyValue& value) override
    {
        if (key == "outputWidth" || key == "outputHeight") {
            const auto* n = std::get_if<std::uint32_t>(&value);
            // A side that is not a std::uint32_t or is above kMaxOutputSide is logged and refused;
            // zero passes this check.
            if (!n || *n > kMaxOutputSide) {
                Log(LogLevel::Error, "Picture size " + key + " out of range (at most " +
                                         std::to_string(kMaxOutputSide) + ")");
                return E_INVALIDARG;
            }
        }
        return S_OK;
    }

private:
    std::vector<Ref<Audience>> m_audiences;
};

class OutputProfile final : public Object<IOutputProfile> {
public:
    Result AddDestination(IDestination* destination) override
    {
        if (!destination)
            return E_POINTER;
        Destination* d = Ours<Destination>(destination);
        if (!d)
            return E_INVALIDARG;
        m_destinations.push_back(Ref<Destination>::Share(d));
        return S_OK;
    }
    Result GetMediaProfile(IMediaProfile** profile) override
    {
        if (!profile)
            return E_POINTER;
        *profile = nullptr;
        // Gives E_FAIL until SetMediaProfile has run.
        if (!m_media)
            return E_FAIL;
        *profile = Ref<MediaProfile>::Share(m_media.get()).Detach();
        return S_OK;
    }
    Result SetMediaProfile(IMediaProfile* profile) override
    {
        if (!profile)
            return E_POINTER;
        MediaProfile* m = Ours<MediaProfile>(profile);
        if (!m)
            return E_INVALIDARG;
        // Replaces any media profile set earlier.
        m_media = Ref<MediaProfile>::Share(m);
        return S_OK;
    }
    const std::vector<Ref<Destination>>& destinations() const { return m_destinations; }
    MediaProfile* media() const { return m_media.get(); }

protected:
    bool Answers(const Guid& iid) const override { return iid == IID_IOutputProfile; }

private:
    std::vector<Ref<Destination>> m_destinations;
    Ref<MediaProfile> m_media;
};

class EventManager final : public Object<IEventManager> {
public:
    ~EventManager() override
    {
        for (IEventSink* s : m_sinks)
            s->Release();
    }
    // Nothing checks for duplicates: a sink subscribed twice has two entries, gets each event
    // twice and needs two Unsubscribe calls.
    Result Subscribe(IEventSink* sink) override
    {
        if (!sink)
            return E_POINTER;
        // The sink shows that it is one; this also takes our reference.
        void* p = nullptr;
        const Result r = sink->QueryInterface(IID_IEventSink, &p);
        if (Failed(r) || !p)
            return Failed(r) ? r : E_NOINTERFACE;
        std::lock_guard lock(m_mutex);
        m_sinks.push_back(static_cast<IEventSink*>(p));
        return S_OK;
    }
    Result Unsubscribe(IEventSink* sink) override
    {
        if (!sink)
            return E_POINTER;
        IEventSink* found = nullptr;
        {
            std::lock_guard lock(m_mutex);
            // Only the first matching entry is removed, and its reference is released after the
            // lock is let go.
            for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
                if (*it == sink) {
                    found = *it;
                    m_sinks.erase(it);
                    break;
                }
            }
        }
        if (!found)
            return E_INVALIDARG;
        found->Release();
        return S_OK;
    }
    // Calls every sink on this thread; a sink may unsubscribe meanwhile.
    void Fire(std::uint32_t kind, const std::uint32_t* value)
    {
        // The list is copied and each sink AddRef'd under the lock, then called without it, since
        // a sink calling Unsubscribe from OnEvent would otherwise block on the non-recursive
        // m_mutex. The extra reference is what keeps an unsubscribed sink usable until its call
        // returns. Sinks that subscribe during a Fire miss that event.
        std::vector<IEventSink*> sinks;
        {
            std::lock_guard lock(m_mutex);
            sinks = m_sinks;
            for (IEventSink* s : sinks)
                s->AddRef();
        }
        for (IEventSink* s : sinks) {
            s->OnEvent(kind, value, 0, 0);
            s->Release();
        }
    }

protected:
    bool Answers(const Guid& iid) const override { return iid == IID_IEventManager; }

private:
    std::mutex m_mutex;
    std::vector<IEventSink*> m_sinks;
};

class EncodingJob final : public Object<IEncodingJob> {
public:
    // The event manager exists from construction, so GetEventManager succeeds for any non-null
    // argument.
    EncodingJob() : m_events(new EventManager) {}

    Result StartEncoding(std::uint32_t wait) override;
    Result GetInput(IInput** input) override
    {
        if (!input)
            return E_POINTER;
        *input = nullptr;
        if (!m_input)
            return E_FAIL;
        *input = Ref<Input>::Share(m_input.get()).Detach();
        return S_OK;
    }
    Result SetInput(IInput* input) override
    {
        if (!input)
            return E_POINTER;
        Input* in = Ours<Input>(input);
        if (!in)
            return E_INVALIDARG;
        m_input = Ref<Input>::Share(in);
        return S_OK;
    }
    Result AddOutputProfile(IOutputProfile* profile) override
    {
        if (!profile)
            return E_POINTER;
        OutputProfile* p = Ours<OutputProfile>(profile);
        if (!p)
            return E_INVALIDARG;
        // More than one output profile is accepted here; MakeRequest refuses a job with any count
        // other than one when encoding starts.
        m_outputs.push_back(Ref<OutputProfile>::Share(p));
        return S_OK;
    }
    Result GetOutputProfile(std::uint32_t index, IOutputProfile** profile) override
    {
        if (!profile)
            return E_POINTER;
        *profile = nullptr;
        if (index >= m_outputs.size())
            return E_INVALIDARG;
        *profile = Ref<OutputProfile>::Share(m_outputs[index].get()).Detach();
        return S_OK;
    }
    Result GetEventManager(IEventManager** manager) override
    {
        if (!manager)
            return E_POINTER;
        *manager = Ref<EventManager>::Share(m_events.get()).Detach();
        return S_OK;
    }

protected:
    bool Answers(const Guid& iid) const override { return iid == IID_IEncodingJob; }

private:
    Result MakeRequest(EncodeRequest* request) const;

    Ref<Input> m_input;
    std::vector<Ref<OutputProfile>> m_outputs;
    Ref<EventManager> m_events;
    // Set while StartEncoding runs; the atomic exchange makes a second, overlapping call fail
    // instead of starting another encode.
    std::atomic<bool> m_running{false};
};

// Checks the shape the engine takes, which is an input, exactly one output profile, one
// destination and a media profile with one audience. It logs and returns E_UNEXPECTED when a part
// is absent and E_NOTIMPL when there is more than one, then copies the settings into rq.
Result EncodingJob::MakeRequest(EncodeRequest* rq) const
{
    if (!m_input) {
        Log(LogLevel::Error, "The job has no input");
        return E_UNEXPECTED;
    }
    if (m_outputs.size() != 1) {
        Log(LogLevel::Error, m_outputs.empty() ? "The job has no output profile"
                                               : "Only one output profile per job is supported");
        return m_outputs.empty() ? E_UNEXPECTED : E_NOTIMPL;
    }
    const OutputProfile& out = *m_outputs.front();
    if (out.destinations().size() != 1) {
        Log(LogLevel::Error, out.destinations().empty() ? "The output profile has no destination"
                                                        : "Only one destination per output profile is supported");
        return out.destinations().empty() ? E_UNEXPECTED : E_NOTIMPL;
    }
    const MediaProfile* media = out.media();
    if (!media || media->audiences().empty()) {
        Log(LogLevel::Error, "The output profile has no media profile with an audience");
        return E_UNEXPECTED;
    }
    if (media->audiences().size() > 1) {
        Log(LogLevel::Error, "Only one audience per media profile is supported");
        return E_NOTIMPL;
    }

    rq->sourcePath = m_input->Props().Text("filename");
    // A negative start is clamped to 0, and an end not after the start becomes 0: start 5 and end
    // 3 give end 0.
    rq->startSeconds = std::max(0.0, m_input->Props().Number("startTime", 0.0));
    rq->endSeconds = m_input->Props().Number("endTime", 0.0);
    if (!(rq->endSeconds > rq->startSeconds))
        rq->endSeconds = 0.0;
    // A black-level prefilter only sets a flag, while each audio-gain one overwrites gainDb, so
    // the last gain prefilter wins.
    for (const auto& p : m_input->prefilters()) {
        if (p->kind() == Prefilter::Kind::BlackLevel) {
            rq->blackLevel = true;
        } else {
            rq->audioGain = true;
            rq->gainDb = p->Props().Number("gain", 0.0);
        }
    }
    rq->outputPath = out.destinations().front()->path();
    // Width and height are set only when stored as std::uint32_t; otherwise rq keeps its own
    // values.
    std::uint32_t n = 0;
    if (Succeeded(media->Props().GetUInt("outputWidth", &n)))
        rq->width = n;
    if (Succeeded(media->Props().GetUInt("outputHeight", &n)))
        rq->height = n;

    const Audience& audience = *media->audiences().front();
    const AudienceRates& rates = AudienceAt(audience.number());
    // A hasVideo or hasAudio that is not set or has the wrong type leaves 0, so that stream is
    // left out even when the audience has a config for it.
    std::uint32_t hasVideo = 0, hasAudio = 0;
    m_input->Props().GetBool("hasVideo", &hasVideo);
    m_input->Props().GetBool("hasAudio", &hasAudio);
    if (const StreamConfig* v = audience.Stream("videoStream"); v && hasVideo) {
        rq->video = true;
        rq->videoCodec = rates.videoCodec;
        // The bit rate is read as a double and cast back; the fallback is the table rate in bits
        // per second, so 300 kbps gives 300000.0.
        rq->videoBitRate = std::uint32_t(v->Props().Number("bitrate", rates.videoKbps * 1000.0));
        rq->maxFrameRate = v->Props().Number("maxFrameRate", rates.maxFrameRate);
        rq->keyFrameInterval = v->Props().Number("maxKeyFrameInterval", 10.0);
        rq->startupLatency = v->Props().Number("maxStartupLatency", 4.0);
        rq->complexity = v->Props().Text("encodingComplexity", "medium");
    }
    if (const StreamConfig* a = audience.Stream("audioStream"); a && hasAudio) {
        rq->audio = true;
        rq->audioCodec = rates.audioCodec;
        rq->audioBitRate = std::uint32_t(a->Props().Number("bitrate", rates.audioKbps * 1000.0));
        rq->maxChannels = int(a->Props().Number("maxChannels", rates.maxChannels));
    }
    Log(LogLevel::Note, std::string("Audience: ") + rates.name);
    return S_OK;
}

Result EncodingJob::StartEncoding(std::uint32_t wait)
{
    // The engine reports on the caller's thread only.
    if (wait != 1)
        return E_NOTIMPL;
    // A second call made while one is running gets E_UNEXPECTED and leaves the running encode
    // alone.
    if (m_running.exchange(true))
        return E_UNEXPECTED;
    EncodeRequest rq;
    Result r = MakeRequest(&rq);
    if (Succeeded(r)) {
        // The callback captures this local reference, which keeps the manager alive for the whole
        // encode.
        Ref<EventManager> events = m_events;
        r = Encode(rq, [&events](std::uint32_t kind, const std::uint32_t* value) { events->Fire(kind, value); });
    }
    // Cleared whether building the request or encoding failed or succeeded, so the job can be
    // started again.
    m_running = false;
    return r;
}

class AudienceEnumerator final : public Object<IAudienceEnumerator> {
public:
    Result SetAudienceFolder(const char* folder) override
    {
        if (!folder)
            return E_POINTER;
        m_folder = folder;
        return S_OK;
    }
    Result GetAudience(std::uint32_t number, IAudience** audience, std::uint32_t flags) override
    {
        if (!audience)
            return E_POINTER;
        *audience = nullptr;
        // Any number below kAudienceCount gives a new Audience with default streams; nonzero flags
        // are refused.
        if (number >= kAudienceCount || flags != 0)
            return E_INVALIDARG;
        *audience = new Audience(number);
        return S_OK;
    }

protected:
    bool Answers(const Guid& iid) const override { return iid == IID_IAudienceEnumerator; }

private:
    std::string m_folder;
};

class LogSystem final : public Object<ILogSystem> {
public:
    Result SetMessageFolder(const char* folder) override
    {
        if (!folder)
            return E_POINTER;
        if (!*folder)
            return E_INVALIDARG;
        m_folder = folder;
        return S_OK;
    }

protected:
    bool Answers(const Guid& iid) const override { return iid == IID_ILogSystem; }

private:
    std::string m_folder;
};

}  // namespace

// The log observer lives in Log.cpp, next to the writer.
ILogObserver* NewLogObserver();

namespace {

// Accepts only a PropertyBag made by this factory, then dispatches on clsid. Each class needs its
// own pluginType, prefilters and destinations also need a matching pluginName, and the input and
// the destination need a non-empty filename.
Result BuildFromDescription(const Guid& clsid, IPropertyBag* description, void** object)
{
    PropertyBag* bag = Ours<PropertyBag>(description);
    if (!bag)
        return E_INVALIDARG;
    const PropertyStore& p = bag->Props();
    const std::string type = p.Text("pluginType");
    const std::string name = p.Text("pluginName");

    if (clsid == CLSID_Input) {
        if (type != "avFileInput")
            return E_INVALIDARG;
        const std::string path = p.Text("filename");
        if (path.empty())
            return E_INVALIDARG;
        SourceInfo info;
        // The source is probed before any object is made, so a file that fails the probe returns
        // the probe's error and no object.
        const Result r = ProbeSource(path, &info);
        if (Failed(r))
            return r;
        Ref<Input> in(new Input);
        // Every description key is copied, and then hasVideo, hasAudio and pluginName are
        // overwritten with the probe's findings, so a description cannot set them.
        for (const auto& [k, v] : p.All())
            in->Props().Set(k, v);
        in->Props().Set("hasVideo", std::uint32_t(info.hasVideo));
        in->Props().Set("hasAudio", std::uint32_t(info.hasAudio));
        in->Props().Set("pluginName", info.pluginName);
        *object = static_cast<IInput*>(in.Detach());
        return S_OK;
    }
    if (clsid == CLSID_Prefilter) {
        Prefilter::Kind kind;
        // Type and name must form one of the two pairs exactly; a black-level type with the
        // audio-gain name is refused.
        if (type == "blackLevelPrefilter" && name == "rn-prefilter-blacklevel")
            kind = Prefilter::Kind::BlackLevel;
        else if (type == "audioGainPrefilter" && name == "rn-prefilter-audiogain")
            kind = Prefilter::Kind::AudioGain;
        else
            return E_INVALIDARG;
        Ref<Prefilter> f(new Prefilter(kind));
        for (const auto& [k, v] : p.All())
            f->Props().Set(k, v);
        *object = static_cast<IPropertyBag*>(f.Detach());
        return S_OK;
    }
    if (clsid == CLSID_Destination) {
        // The destination keeps only its filename; every other key of the description is dropped.
        if (type != "fileDestination" || name != "rn-file-realmedia")
            return E_INVALIDARG;
        const std::string path = p.Text("filename");
        if (path.empty())
            return E_INVALIDARG;
        *object = static_cast<IDestination*>(new Destination(path));
        return S_OK;
    }
    return E_NOINTERFACE;
}

class JobFactory final : public Object<IJobFactory> {
public:
    // Makes only classes that need no description; the profile and file-backed classes come from
    // BuildInstance, and asking for them here gives E_NOINTERFACE.
    Result CreateInstance(const Guid& clsid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (clsid == CLSID_EncodingJob)
            *object = static_cast<IEncodingJob*>(new EncodingJob);
        else if (clsid == CLSID_PropertyBag)
            *object = static_cast<IPropertyBag*>(new PropertyBag);
        else if (clsid == CLSID_AudienceEnumerator)
            *object = static_cast<IAudienceEnumerator*>(new AudienceEnumerator);
        else if (clsid == CLSID_LogSystem)
            *object = static_cast<ILogSystem*>(new LogSystem);
        else if (clsid == CLSID_LogObserver)
            *object = NewLogObserver();
        else
            return E_NOINTERFACE;
        return S_OK;
    }

    Result BuildInstance(const Guid& clsid, IPropertyBag* description, void** object, std::uint32_t flags,
                         std::uint32_t reserved) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Both flags and reserved must be zero.
        if (flags != 0 || reserved != 0)
            return E_INVALIDARG;
        // The two profiles start empty and refuse a description, while the three file-backed
        // classes need one, so a null description gives E_POINTER for them.
        if (clsid == CLSID_OutputProfile || clsid == CLSID_MediaProfile) {
            if (description)
                return E_INVALIDARG;
            if (clsid == CLSID_OutputProfile)
                *object = static_cast<IOutputProfile*>(new OutputProfile);
            else
                *object = static_cast<IMediaProfile*>(new MediaProfile);
            return S_OK;
        }
        if (clsid == CLSID_Input || clsid == CLSID_Prefilter || clsid == CLSID_Destination) {
            if (!description)
                return E_POINTER;
            return BuildFromDescription(clsid, description, object);
        }
        return E_NOINTERFACE;
    }

protected:
    bool Answers(const Guid& iid) const override { return iid == IID_IJobFactory; }
};

}  // namespace
}  // namespace encsession

using namespace encsession;

// Parses a block of NUL-terminated "key=value" strings that ends with an empty string:
// "a=x\0b=\0\0" gives a mapped to x and b mapped to an empty value. A missing '=', an empty key or
// a 65th entry fails the whole call and keeps the old map, which is replaced only at the end. A
// repeated key keeps its last value, and a block that starts empty clears the map.
extern "C" __attribute__((visibility("default"))) Result SetDLLAccessPath(const char* accessPaths)
{
    if (!accessPaths)
        return E_POINTER;
    std::map<std::string, std::string> paths;
    // Entries up to the empty one; a list must end within reason.
    const char* p = accessPaths;
    for (int i = 0; *p; ++i) {
        if (i >= 64)
            return E_INVALIDARG;
        const std::size_t len = std::strlen(p);
        // The search stops at the first '=', so a value may itself contain '='.
        const char* eq = static_cast<const char*>(std::memchr(p, '=', len));
        if (!eq || eq == p)
            return E_INVALIDARG;
        paths[std::string(p, eq)] = std::string(eq + 1, p + len);
        p += len + 1;
    }
    SetAccessPaths(std::move(paths));
    return S_OK;
}

extern "C" __attribute__((visibility("default"))) Result HXTCreateJobFactory(IJobFactory** factory)
{
    if (!factory)
        return E_POINTER;
    *factory = new JobFactory;
    return S_OK;
}
