// Inner declarations of the producer library: reference counting, the
// property store, the audience table, the log and the encoding engine.
#pragma once

#include "EncSession.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace encsession {

// One reference held; released when reset or destroyed.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* adopt) : m_p(adopt) {}
    Ref(const Ref& o) : m_p(o.m_p) { if (m_p) m_p->AddRef(); }
    Ref& operator=(const Ref& o) { Ref(o).Swap(*this); return *this; }
    ~Ref() { if (m_p) m_p->Release(); }
    static Ref Share(T* p) { if (p) p->AddRef(); return Ref(p); }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Hands the reference to an out-parameter.
    T* Detach() { return std::exchange(m_p, nullptr); }
    void Swap(Ref& o) { std::swap(m_p, o.m_p); }

private:
    T* m_p = nullptr;
};

// Objects live from their construction (one reference, the creator's) to
// their last Release.
template <class Itf>
class Object : public Itf {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    Result QueryInterface(const Guid& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!(iid == IID_IUnknown) && !Answers(iid))
            return E_NOINTERFACE;
        this->AddRef();
        *object = static_cast<Itf*>(this);
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override
    {
        const std::uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual bool Answers(const Guid& iid) const = 0;

private:
    std::atomic<std::uint32_t> m_refs{1};
};

// Named values of an object. Flags are numbers 0 or 1.
using PropertyValue = std::variant<std::uint32_t, double, std::string>;

class PropertyStore {
public:
    Result GetBool(const char* key, std::uint32_t* value) const;
    Result GetUInt(const char* key, std::uint32_t* value) const;
    Result GetDouble(const char* key, double* value) const;
    Result GetString(const char* key, const char** value) const;
    void Set(const std::string& key, PropertyValue value) { m_values[key] = std::move(value); }
    // The text of key, or fallback when it is missing or not a text.
    std::string Text(const char* key, const std::string& fallback = {}) const;
    double Number(const char* key, double fallback) const;
    const std::map<std::string, PropertyValue>& All() const { return m_values; }

private:
    std::map<std::string, PropertyValue> m_values;
};

// An object with properties; Check may refuse a value before it is stored.
template <class Itf>
class PropertyObject : public Object<Itf> {
public:
    Result GetBool(const char* key, std::uint32_t* value) override { return m_props.GetBool(key, value); }
    Result SetUInt(const char* key, std::uint32_t value) override { return Store(key, value); }
    Result SetDouble(const char* key, double value) override { return Store(key, value); }
    Result GetString(const char* key, const char** value) override { return m_props.GetString(key, value); }
    Result SetString(const char* key, const char* value) override
    {
        if (!value)
            return E_POINTER;
        return Store(key, std::string(value));
    }
    const PropertyStore& Props() const { return m_props; }
    PropertyStore& Props() { return m_props; }

protected:
    virtual Result Check(const std::string& key, const PropertyValue& value)
    {
        (void)key;
        (void)value;
        return S_OK;
    }

private:
    Result Store(const char* key, PropertyValue value)
    {
        if (!key)
            return E_POINTER;
        if (!*key)
            return E_INVALIDARG;
        const Result r = Check(key, value);
        if (Failed(r))
            return r;
        m_props.Set(key, std::move(value));
        return S_OK;
    }

    PropertyStore m_props;
};

// ---- audiences ------------------------------------------------------------

enum class AudioCodec { Ac3, RealAudio144 };
enum class VideoCodec { Rv20, Rv10 };

struct AudienceRates {
    const char* name;
    std::uint32_t videoKbps;
    VideoCodec videoCodec;
    double maxFrameRate;
    AudioCodec audioCodec;
    std::uint32_t audioKbps;
    int maxChannels;
};

inline constexpr std::uint32_t kAudienceCount = 38;
const AudienceRates& AudienceAt(std::uint32_t number);
const char* VideoCodecName(VideoCodec c);
const char* AudioCodecName(AudioCodec c);

// The largest picture side the engine writes (the RealMedia muxer cannot hold
// larger frames), and the macroblocks RealVideo 1.0 can code in one picture.
inline constexpr std::uint32_t kMaxPictureSide = 2048;
inline constexpr std::uint32_t kMaxRv10Macroblocks = 4095;

// ---- log ------------------------------------------------------------------

enum class LogLevel { Note = 0, Warning = 1, Error = 2 };
// Appends one line to every open log file whose filter lets it through.
void Log(LogLevel level, const std::string& text);
// Folders from SetDLLAccessPath ("DT_EncSDK" and so on).
void SetAccessPaths(std::map<std::string, std::string> paths);
std::string AccessPath(const std::string& key);

// ---- engine ---------------------------------------------------------------

struct SourceInfo {
    bool hasVideo = false;
    bool hasAudio = false;
    std::string pluginName;
};
// Opens the file as a plain file and tells what it holds.
Result ProbeSource(const std::string& path, SourceInfo* info);

struct EncodeRequest {
    std::string sourcePath;
    double startSeconds = 0.0;  // the part of the source to encode
    double endSeconds = 0.0;    // 0: to the end
    bool blackLevel = false;
    bool audioGain = false;
    double gainDb = 0.0;
    std::string outputPath;
    std::uint32_t width = 0;   // 0: from the height and the source's aspect
    std::uint32_t height = 0;  // 0: from the width and the source's aspect
    bool video = false;        // the audience has a video stream
    VideoCodec videoCodec = VideoCodec::Rv20;
    std::uint32_t videoBitRate = 0;  // bit/s
    double maxFrameRate = 0.0;
    double keyFrameInterval = 10.0;  // seconds
    double startupLatency = 4.0;     // seconds
    std::string complexity = "medium";
    bool audio = false;
    AudioCodec audioCodec = AudioCodec::Ac3;
    std::uint32_t audioBitRate = 0;  // bit/s
    int maxChannels = 2;
};

// kind and the value address as the event sinks get them.
using EventFn = std::function<void(std::uint32_t kind, const std::uint32_t* value)>;

// Writes the RealMedia file; a failure leaves no file behind.
Result Encode(const EncodeRequest& request, const EventFn& events);

}  // namespace encsession
