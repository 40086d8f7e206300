// The recording stand-in for the producer library. Built three times: whole,
// without SetDLLAccessPath and without HXTCreateJobFactory.
#include "EncSession.h"
#include "FakeEncSession.h"

#include <cstdio>
#include <cstring>
#include <map>

using namespace encsession;

namespace {

// The one state shared by every fake and handed to tests through FakeEncSessionState: the call
// log, the failure index, per-kind name counters, live-object and sink-reference counts, and the
// hasVideo and hasAudio answers.
FakeState g_state;

// Each kind keeps its own counter, bumped before use, so names run job1, job2 and separately bag1,
// bag2; prefilters count apart from bags.
std::string NewName(const std::string& kind)
{
    return kind + std::to_string(++g_state.nameCounters[kind]);
}

// Records a call; the result is E_FAIL when this is the call to fail.
Result Call(const std::string& text)
{
    // failAt is compared with the number of calls logged before this one, so failAt 0 fails the
    // first call and 3 the fourth; a value no count reaches fails nothing. GetStreamConfigCount
    // and GetAudienceCount log straight into calls, so they use up an index but can never be the
    // failing call.
    const bool fail = int(g_state.calls.size()) == g_state.failAt;
    g_state.calls.push_back(fail ? text + " FAILED" : text);
    return fail ? E_FAIL : S_OK;
}

// %g keeps six significant digits and drops trailing zeros: 29.97 logs as 29.97, 1234567 as
// 1.23457e+06.
std::string Num(double d)
{
    char b[32];
    std::snprintf(b, sizeof b, "%g", d);
    return b;
}

// Logs a null string as (null) so it stays apart from an empty one.
std::string Str(const char* s)
{
    return s ? s : "(null)";
}

// Base of every fake: it takes a kind-numbered name, counts itself in liveObjects, and starts with
// one reference that belongs to whoever created it. No QueryInterface succeeds, so the fakes are
// reached only through the typed pointers handed out.
template <class Itf>
class Fake : public Itf {
public:
    explicit Fake(const std::string& kind) : m_name(NewName(kind)) { ++g_state.liveObjects; }
    virtual ~Fake() { --g_state.liveObjects; }
    Result QueryInterface(const Guid&, void** object) override
    {
        // A null out pointer is refused before anything is written.
        if (!object)
            return E_POINTER;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override
    {
        // The last Release deletes through the virtual destructor, which lowers liveObjects and
        // lets derived fakes drop what they hold.
        const std::uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    const std::string& name() const { return m_name; }

protected:
    std::string m_name;
    std::uint32_t m_refs = 1;
};

template <class T>
std::string NameOf(T* p)
{
    // Names only objects built as Fake of the same interface T; any other object logs as ?, and a
    // null one as null.
    auto* f = dynamic_cast<Fake<T>*>(p);
    return f ? f->name() : p ? "?" : "null";
}

// Gives out p with a new reference, after a successful call.
template <class T, class Out>
Result HandOut(Result r, T* p, Out** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (Failed(r) || !p)
        return Failed(r) ? r : E_FAIL;
    p->AddRef();
    *out = p;
    return S_OK;
}

template <class Itf>
class FakeProps : public Fake<Itf> {
public:
    using Fake<Itf>::Fake;
    // Getters log the key, then fill the value only when the call succeeded and a value pointer
    // was given; on failure *value is left as it was.
    Result GetBool(const char* key, std::uint32_t* value) override
    {
        const Result r = Call(this->m_name + ".GetBool(" + Str(key) + ")");
        if (Succeeded(r) && value)
            *value = BoolValue(Str(key));
        return r;
    }
    Result SetUInt(const char* key, std::uint32_t value) override
    {
        return Call(this->m_name + ".SetUInt(" + Str(key) + ", " + std::to_string(value) + ")");
    }
    Result SetDouble(const char* key, double value) override
    {
        return Call(this->m_name + ".SetDouble(" + Str(key) + ", " + Num(value) + ")");
    }
    Result GetString(const char* key, const char** value) override
    {
        const Result r = Call(this->m_name + ".GetString(" + Str(key) + ")");
        if (Succeeded(r) && value)
            *value = StringValue(Str(key));
        return r;
    }
    Result SetString(const char* key, const char* value) override
    {
        return Call(this->m_name + ".SetString(" + Str(key) + ", " + Str(value) + ")");
    }

protected:
    // Defaults for unknown keys are false and the empty string; subclasses answer particular keys.
    virtual std::uint32_t BoolValue(const std::string&) { return 0; }
    virtual const char* StringValue(const std::string&) { return ""; }
};

class FakeBag final : public FakeProps<IPropertyBag> {
public:
    using FakeProps::FakeProps;
};

class FakeInput final : public FakeProps<IInput> {
public:
    FakeInput() : FakeProps("input") {}
    Result AddPrefilter(IPropertyBag* prefilter) override
    {
        return Call(m_name + ".AddPrefilter(" + NameOf(prefilter) + ")");
    }

protected:
    std::uint32_t BoolValue(const std::string& key) override
    {
        // Read from g_state when asked, so a test can change hasVideo or hasAudio between calls.
        return key == "hasVideo" ? g_state.hasVideo : key == "hasAudio" ? g_state.hasAudio : 0;
    }
    const char* StringValue(const std::string& key) override { return key == "pluginName" ? "fake-avfile" : ""; }
};

class FakeDestination final : public Fake<IDestination> {
public:
    FakeDestination() : Fake("destination") {}
};

class FakeStream final : public FakeProps<IStreamConfig> {
public:
    // type is kept as a pointer, not copied; the only callers pass string literals.
    FakeStream(const char* type) : FakeProps("stream"), m_type(type) {}

protected:
    const char* StringValue(const std::string& key) override { return key == "pluginType" ? m_type : ""; }

private:
    const char* m_type;
};

class FakeAudience final : public Fake<IAudience> {
public:
    // Each audience makes two streams of its own, named from the shared stream counter, and keeps
    // their first references until its destructor.
    FakeAudience() : Fake("audience"), m_video(new FakeStream("videoStream")), m_audio(new FakeStream("audioStream")) {}
    ~FakeAudience() override
    {
        m_video->Release();
        m_audio->Release();
    }
    Result GetStreamConfig(std::uint32_t index, IStreamConfig** stream) override
    {
        const Result r = Call(m_name + ".GetStreamConfig(" + std::to_string(index) + ")");
        // Index 0 is video and 1 audio; any other index is logged, then HandOut turns the missing
        // stream into E_FAIL.
        FakeStream* s = index == 0 ? m_video : index == 1 ? m_audio : nullptr;
        const Result h = HandOut(r, s, stream);
        // A successful hand-out extends the just-logged line, as in audience1.GetStreamConfig(0)
        // -> stream1; a failed call keeps its FAILED mark and gets no arrow.
        if (Succeeded(h))
            g_state.calls.back() += " -> " + s->name();
        return h;
    }
    std::uint32_t GetStreamConfigCount() override
    {
        g_state.calls.push_back(m_name + ".GetStreamConfigCount() = 2");
        return 2;
    }

private:
    FakeStream* m_video;
    FakeStream* m_audio;
};

// Keeps one counted reference. Set takes the new reference before dropping the old, so setting the
// pointer already held never frees it; passing null just drops the old one.
template <class T>
class Holder {
public:
    ~Holder() { Set(nullptr); }
    void Set(T* p)
    {
        if (p)
            p->AddRef();
        if (m_p)
            m_p->Release();
        m_p = p;
    }
    T* get() const { return m_p; }

private:
    T* m_p = nullptr;
};

class FakeMediaProfile final : public FakeProps<IMediaProfile> {
public:
    FakeMediaProfile() : FakeProps("media") {}
    Result AddAudience(IAudience* audience) override
    {
        const Result r = Call(m_name + ".AddAudience(" + NameOf(audience) + ")");
        if (Succeeded(r))
            m_audience.Set(audience);
        return r;
    }
    Result GetAudience(std::uint32_t index, IAudience** audience) override
    {
        const Result r = Call(m_name + ".GetAudience(" + std::to_string(index) + ")");
        // Only index 0 exists, and only after a successful AddAudience.
        const Result h = HandOut(r, index == 0 ? m_audience.get() : nullptr, audience);
        if (Succeeded(h))
            g_state.calls.back() += " -> " + NameOf(*audience);
        return h;
    }
    std::uint32_t GetAudienceCount() override
    {
        // The count is logged directly and cannot be made to fail.
        const std::uint32_t n = m_audience.get() ? 1 : 0;
        g_state.calls.push_back(m_name + ".GetAudienceCount() = " + std::to_string(n));
        return n;
    }

private:
    Holder<IAudience> m_audience;
};

class FakeOutputProfile final : public Fake<IOutputProfile> {
public:
    FakeOutputProfile() : Fake("output") {}
    Result AddDestination(IDestination* destination) override
    {
        const Result r = Call(m_name + ".AddDestination(" + NameOf(destination) + ")");
        // The destination is kept alive as long as the profile but is never handed back.
        if (Succeeded(r))
            m_destination.Set(destination);
        return r;
    }
    Result GetMediaProfile(IMediaProfile** profile) override
    {
        const Result r = Call(m_name + ".GetMediaProfile()");
        // Before a successful SetMediaProfile this gives E_FAIL.
        const Result h = HandOut(r, m_media.get(), profile);
        if (Succeeded(h))
            g_state.calls.back() += " -> " + NameOf(*profile);
        return h;
    }
    Result SetMediaProfile(IMediaProfile* profile) override
    {
        const Result r = Call(m_name + ".SetMediaProfile(" + NameOf(profile) + ")");
        if (Succeeded(r))
            m_media.Set(profile);
        return r;
    }

private:
    Holder<IDestination> m_destination;
    Holder<IMediaProfile> m_media;
};

class FakeEvents final : public Fake<IEventManager> {
public:
    FakeEvents() : Fake("events") {}
    // Drops the reference kept for each sink still subscribed and lowers sinkReferences to match.
    ~FakeEvents() override
    {
        for (IEventSink* s : m_sinks) {
            s->Release();
            --g_state.sinkReferences;
        }
    }
    Result Subscribe(IEventSink* sink) override
    {
        const Result r = Call(m_name + ".Subscribe(sink)");
        if (Failed(r) || !sink)
            return Failed(r) ? r : E_POINTER;
        void* p = nullptr;
        // The sink must answer QueryInterface for IID_IEventSink with its own pointer. No AddRef
        // is made here; the Release in Unsubscribe or in the destructor balances the reference
        // that a QueryInterface following the usual counting rule returns.
        if (Failed(sink->QueryInterface(IID_IEventSink, &p)) || p != sink)
            return E_NOINTERFACE;
        ++g_state.sinkReferences;
        m_sinks.push_back(sink);
        return S_OK;
    }
    Result Unsubscribe(IEventSink* sink) override
    {
        const Result r = Call(m_name + ".Unsubscribe(sink)");
        if (Failed(r))
            return r;
        // Only the first matching entry is removed; a sink never subscribed gives E_INVALIDARG.
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
            if (*it == sink) {
                m_sinks.erase(it);
                sink->Release();
                --g_state.sinkReferences;
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    void Fire()
    {
        // Every sink gets the same fixed run: started, 30 percent, a percent event with no data,
        // event id 3 carrying 50, 70 percent, finished. The values are locals, valid only during
        // each OnEvent.
        const std::uint32_t v30 = 30, v50 = 50, v70 = 70;
        for (IEventSink* s : m_sinks) {
            s->OnEvent(EVENT_ENCODING_STARTED, nullptr, 0, 0);
            s->OnEvent(EVENT_PERCENT_DONE, &v30, 0, 0);
            s->OnEvent(EVENT_PERCENT_DONE, nullptr, 0, 0);
            s->OnEvent(3, &v50, 0, 0);
            s->OnEvent(EVENT_PERCENT_DONE, &v70, 0, 0);
            s->OnEvent(EVENT_ENCODING_FINISHED, nullptr, 0, 0);
        }
    }

private:
    std::vector<IEventSink*> m_sinks;
};

class FakeJob final : public Fake<IEncodingJob> {
public:
    // The job owns its event manager from the start, so GetEventManager can succeed before
    // anything else is set up.
    FakeJob() : Fake("job") { m_events = new FakeEvents; }
    ~FakeJob() override { m_events->Release(); }
    Result StartEncoding(std::uint32_t wait) override
    {
        // On success all events are fired synchronously before StartEncoding returns, whatever
        // wait says; a failed start fires nothing.
        const Result r = Call(m_name + ".StartEncoding(" + std::to_string(wait) + ")");
        if (Succeeded(r))
            m_events->Fire();
        return r;
    }
    Result GetInput(IInput** input) override
    {
        const Result r = Call(m_name + ".GetInput()");
        const Result h = HandOut(r, m_input.get(), input);
        if (Succeeded(h))
            g_state.calls.back() += " -> " + NameOf(*input);
        return h;
    }
    Result SetInput(IInput* input) override
    {
        const Result r = Call(m_name + ".SetInput(" + NameOf(input) + ")");
        if (Succeeded(r))
            m_input.Set(input);
        return r;
    }
    Result AddOutputProfile(IOutputProfile* profile) override
    {
        const Result r = Call(m_name + ".AddOutputProfile(" + NameOf(profile) + ")");
        if (Succeeded(r))
            m_output.Set(profile);
        return r;
    }
    Result GetOutputProfile(std::uint32_t index, IOutputProfile** profile) override
    {
        const Result r = Call(m_name + ".GetOutputProfile(" + std::to_string(index) + ")");
        // Index 0 only, and only after AddOutputProfile succeeded.
        const Result h = HandOut(r, index == 0 ? m_output.get() : nullptr, profile);
        if (Succeeded(h))
            g_state.calls.back() += " -> " + NameOf(*profile);
        return h;
    }
    Result GetEventManager(IEventManager** manager) override
    {
        const Result r = Call(m_name + ".GetEventManager()");
        const Result h = HandOut(r, static_cast<IEventManager*>(m_events), manager);
        if (Succeeded(h))
            g_state.calls.back() += " -> " + m_events->name();
        return h;
    }

private:
    Holder<IInput> m_input;
    Holder<IOutputProfile> m_output;
    FakeEvents* m_events;
};

class FakeAudiences final : public Fake<IAudienceEnumerator> {
public:
    FakeAudiences() : Fake("audiences") {}
    Result SetAudienceFolder(const char* folder) override
    {
        return Call(m_name + ".SetAudienceFolder(" + Str(folder) + ")");
    }
    Result GetAudience(std::uint32_t number, IAudience** audience, std::uint32_t flags) override
    {
        // The call is logged before the out pointer is checked, so a null out still uses up a
        // failure index. Every successful request makes a new audience whose first reference goes
        // to the caller, so each call yields fresh streams.
        const Result r = Call(m_name + ".GetAudience(" + std::to_string(number) + ", " + std::to_string(flags) + ")");
        if (!audience)
            return E_POINTER;
        *audience = nullptr;
        if (Failed(r))
            return r;
        auto* a = new FakeAudience;
        g_state.calls.back() += " -> " + a->name();
        *audience = a;
        return S_OK;
    }
};

class FakeLogSystem final : public Fake<ILogSystem> {
public:
    FakeLogSystem() : Fake("logsystem") {}
    Result SetMessageFolder(const char* folder) override
    {
        return Call(m_name + ".SetMessageFolder(" + Str(folder) + ")");
    }
};

class FakeLogObserver final : public Fake<ILogObserver> {
public:
    FakeLogObserver() : Fake("logobserver") {}
    Result SetLogFile(const char* path) override { return Call(m_name + ".SetLogFile(" + Str(path) + ")"); }
    Result SetFilterLevel(std::uint32_t level) override
    {
        return Call(m_name + ".SetFilterLevel(" + std::to_string(level) + ")");
    }
};

// Turns a class id into a word for the log; any id not in the table logs as unknown.
const char* ClassName(const Guid& g)
{
    static const std::pair<Guid, const char*> names[] = {
        {CLSID_EncodingJob, "EncodingJob"},   {CLSID_PropertyBag, "PropertyBag"},
        {CLSID_Input, "Input"},               {CLSID_Prefilter, "Prefilter"},
        {CLSID_OutputProfile, "OutputProfile"}, {CLSID_Destination, "Destination"},
        {CLSID_MediaProfile, "MediaProfile"}, {CLSID_AudienceEnumerator, "AudienceEnumerator"},
        {CLSID_LogSystem, "LogSystem"},       {CLSID_LogObserver, "LogObserver"},
    };
    for (const auto& [id, name] : names)
        if (id == g)
            return name;
    return "unknown";
}

class FakeFactory final : public Fake<IJobFactory> {
public:
    FakeFactory() : Fake("factory") {}
    // CreateInstance makes only the job, bag, audience enumerator and log classes; BuildInstance
    // makes the rest. Asking the wrong method for a class logs a successful call with no arrow and
    // returns E_NOINTERFACE.
    Result CreateInstance(const Guid& clsid, void** object) override
    {
        const Result r = Call(m_name + ".Create(" + ClassName(clsid) + ")");
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (Failed(r))
            return r;
        std::string name;
        if (clsid == CLSID_EncodingJob)
            name = Put<IEncodingJob>(new FakeJob, object);
        else if (clsid == CLSID_PropertyBag)
            name = Put<IPropertyBag>(new FakeBag("bag"), object);
        else if (clsid == CLSID_AudienceEnumerator)
            name = Put<IAudienceEnumerator>(new FakeAudiences, object);
        else if (clsid == CLSID_LogSystem)
            name = Put<ILogSystem>(new FakeLogSystem, object);
        else if (clsid == CLSID_LogObserver)
            name = Put<ILogObserver>(new FakeLogObserver, object);
        else
            return E_NOINTERFACE;
        g_state.calls.back() += " -> " + name;
        return S_OK;
    }
    Result BuildInstance(const Guid& clsid, IPropertyBag* description, void** object, std::uint32_t flags,
                         std::uint32_t reserved) override
    {
        // The description bag is only named in the log; its contents do not affect what is built.
        const Result r = Call(m_name + ".Build(" + ClassName(clsid) + ", " + NameOf(description) + ", " +
                              std::to_string(flags) + ", " + std::to_string(reserved) + ")");
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (Failed(r))
            return r;
        std::string name;
        if (clsid == CLSID_Input)
            name = Put<IInput>(new FakeInput, object);
        else if (clsid == CLSID_Prefilter)
            name = Put<IPropertyBag>(new FakeBag("prefilter"), object);
        else if (clsid == CLSID_OutputProfile)
            name = Put<IOutputProfile>(new FakeOutputProfile, object);
        else if (clsid == CLSID_Destination)
            name = Put<IDestination>(new FakeDestination, object);
        else if (clsid == CLSID_MediaProfile)
            name = Put<IMediaProfile>(new FakeMediaProfile, object);
        else
            return E_NOINTERFACE;
        g_state.calls.back() += " -> " + name;
        return S_OK;
    }

private:
    // Converts to the interface before void*, so the pointer the caller casts back to Itf is the
    // right subobject; the new object's first reference goes to the caller.
    template <class Itf, class T>
    static std::string Put(T* p, void** object)
    {
        *object = static_cast<Itf*>(p);
        return p->name();
    }
};

}  // namespace

// C linkage and default visibility export these under their plain, unmangled names.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// Gives a test direct access to the shared state, so it can set failAt or the media answers and
// read the log.
FAKE_EXPORT FakeState* FakeEncSessionState()
{
    return &g_state;
}

#ifndef FAKE_WITHOUT_SET_PATHS
// paths is a run of NUL-terminated entries ending with an empty one: entries a and b log as
// SetDLLAccessPath(a|b||), a list with no entries logs a single |, and null logs nothing between
// the parentheses.
FAKE_EXPORT Result SetDLLAccessPath(const char* paths)
{
    std::string text;
    if (paths) {
        // Entries up to the empty one, each shown with a '|' for its NUL.
        for (const char* p = paths; *p; p += std::strlen(p) + 1)
            text += std::string(p) + "|";
        text += "|";
    }
    return Call("SetDLLAccessPath(" + text + ")");
}
#endif

#ifndef FAKE_WITHOUT_FACTORY
FAKE_EXPORT Result HXTCreateJobFactory(IJobFactory** factory)
{
    // Logged even when factory is null; on success the new factory's first reference goes to the
    // caller.
    const Result r = Call("HXTCreateJobFactory()");
    if (!factory)
        return E_POINTER;
    *factory = nullptr;
    if (Failed(r))
        return r;
    auto* f = new FakeFactory;
    g_state.calls.back() += " -> " + f->name();
    *factory = f;
    return S_OK;
}
#endif
