// The RealMedia producer library's programming interface, shared by the
// library (tools/encsession.so) and the program that loads it.
//
// Objects follow the COM conventions: every interface starts with
// QueryInterface, AddRef and Release; a result below zero is a failure; an
// object handed out through an address carries one reference for the caller.
#pragma once

#include <cstdint>

namespace encsession {

using Result = std::int32_t;

inline constexpr Result S_OK = 0;
inline constexpr Result E_NOTIMPL = static_cast<Result>(0x80004001u);
inline constexpr Result E_NOINTERFACE = static_cast<Result>(0x80004002u);
inline constexpr Result E_POINTER = static_cast<Result>(0x80004003u);
inline constexpr Result E_FAIL = static_cast<Result>(0x80004005u);
inline constexpr Result E_UNEXPECTED = static_cast<Result>(0x8000FFFFu);
inline constexpr Result E_OUTOFMEMORY = static_cast<Result>(0x8007000Eu);
inline constexpr Result E_INVALIDARG = static_cast<Result>(0x80070057u);

// The largest "outputWidth" and "outputHeight" a media profile takes. A
// picture larger than the chosen codec can write is scaled down, keeping its
// shape.
inline constexpr std::uint32_t kMaxOutputSide = 8192;

inline constexpr bool Failed(Result r) { return r < 0; }
inline constexpr bool Succeeded(Result r) { return r >= 0; }

struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];

    friend constexpr bool operator==(const Guid& a, const Guid& b)
    {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.data4[i] != b.data4[i])
                return false;
        return true;
    }
};

namespace detail {
constexpr std::uint32_t HexDigit(char c)
{
    return c >= '0' && c <= '9' ? std::uint32_t(c - '0')
         : c >= 'A' && c <= 'F' ? std::uint32_t(c - 'A' + 10)
         : c >= 'a' && c <= 'f' ? std::uint32_t(c - 'a' + 10)
         : throw "not a hexadecimal digit";
}
constexpr std::uint32_t Hex(const char* s, int digits)
{
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i)
        v = v * 16 + HexDigit(s[i]);
    return v;
}
}  // namespace detail

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", checked at compile time.
constexpr Guid MakeGuid(const char (&s)[37])
{
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        throw "malformed identifier";
    Guid g{detail::Hex(s, 8), std::uint16_t(detail::Hex(s + 9, 4)),
           std::uint16_t(detail::Hex(s + 14, 4)), {}};
    g.data4[0] = std::uint8_t(detail::Hex(s + 19, 2));
    g.data4[1] = std::uint8_t(detail::Hex(s + 21, 2));
    for (int i = 0; i < 6; ++i)
        g.data4[2 + i] = std::uint8_t(detail::Hex(s + 24 + 2 * i, 2));
    return g;
}

// Classes the job factory makes.
inline constexpr Guid CLSID_EncodingJob = MakeGuid("06ADF590-64C6-48FC-A5FB-DA1AB6FB45F4");
inline constexpr Guid CLSID_PropertyBag = MakeGuid("4C959CF0-35F9-40F2-84DD-091537702C34");
inline constexpr Guid CLSID_Input = MakeGuid("8EF8B674-85AA-428A-BDAD-125529E74702");
inline constexpr Guid CLSID_Prefilter = MakeGuid("2717FED5-B783-41F9-BC57-79D63EEAA1F1");
inline constexpr Guid CLSID_OutputProfile = MakeGuid("27F7E0E3-6FD2-11D5-96E7-00D0B7068A6E");
inline constexpr Guid CLSID_Destination = MakeGuid("B09208E7-A692-4ACF-9E59-7464D7D53489");
inline constexpr Guid CLSID_MediaProfile = MakeGuid("ACAB0452-6FED-11D5-96E7-00D0B7068A6E");
inline constexpr Guid CLSID_AudienceEnumerator = MakeGuid("45D2135C-6B46-4D02-B7EC-E27891BC751A");
inline constexpr Guid CLSID_LogSystem = MakeGuid("E50F7E51-4640-11D5-935B-00D0B749DE42");
inline constexpr Guid CLSID_LogObserver = MakeGuid("478D6411-A712-11D5-9374-00D0B749DE42");

// Interfaces. The event sink is implemented by the program.
inline constexpr Guid IID_IUnknown = MakeGuid("00000000-0000-0000-C000-000000000046");
inline constexpr Guid IID_IEventSink = MakeGuid("7D8D5E8D-9A0D-459A-B9C8-739B9FEEA82F");
inline constexpr Guid IID_IJobFactory = MakeGuid("1883EDC3-08EC-4E50-A242-4706191A8AB1");
inline constexpr Guid IID_IPropertyBag = MakeGuid("BCDE5A43-554D-407B-BB21-9982F4981D3A");
inline constexpr Guid IID_IEncodingJob = MakeGuid("ECEB389C-3015-45DA-908D-9031871836AB");
inline constexpr Guid IID_IInput = MakeGuid("D0AD3C7C-203E-4F0C-86F7-86507B8EEDCF");
inline constexpr Guid IID_IOutputProfile = MakeGuid("0398C7A9-DD16-4626-9A4A-73BB9B1E67C5");
inline constexpr Guid IID_IDestination = MakeGuid("6F44D317-B4E6-4D21-AB76-B6097A7434B9");
inline constexpr Guid IID_IMediaProfile = MakeGuid("B9A182C9-0B18-4BC1-BEF6-3257BC22E7C6");
inline constexpr Guid IID_IAudience = MakeGuid("7EA18E17-9598-4317-9329-C17F0B84BF4E");
inline constexpr Guid IID_IStreamConfig = MakeGuid("15786031-9C02-4F6F-8FE1-A2B88D6C8088");
inline constexpr Guid IID_IAudienceEnumerator = MakeGuid("9F2525DE-8137-41BD-9C18-474FFF059BDF");
inline constexpr Guid IID_ILogSystem = MakeGuid("54AF3F8D-90CC-4A7D-AE2C-C8D2AD9BA965");
inline constexpr Guid IID_ILogObserver = MakeGuid("1F90CBED-5611-488F-BD8E-2F274C1A9575");
inline constexpr Guid IID_IEventManager = MakeGuid("CBFD8165-1129-4522-B140-E46DFDA4394F");

struct IUnknown {
    virtual Result QueryInterface(const Guid& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;  // objects go away through Release only
};

// Named values. Also the properties of inputs, prefilters, media profiles and
// stream configurations. A text handed out by GetString stays valid until the
// key is set again or the object goes away.
struct IPropertyBag : IUnknown {
    virtual Result GetBool(const char* key, std::uint32_t* value) = 0;
    virtual Result SetUInt(const char* key, std::uint32_t value) = 0;
    virtual Result SetDouble(const char* key, double value) = 0;
    virtual Result GetString(const char* key, const char** value) = 0;
    virtual Result SetString(const char* key, const char* value) = 0;
};

// Kinds of event passed to IEventSink::OnEvent.
enum : std::uint32_t {
    EVENT_ENCODING_STARTED = 0,
    EVENT_ENCODING_FINISHED = 1,
    EVENT_PERCENT_DONE = 6,  // value: the percentage, 0 to 100
};

struct IEventSink : IUnknown {
    // value points to the event's number where the kind has one, else NULL;
    // the last two arguments are reserved and 0.
    virtual Result OnEvent(std::uint32_t kind, const std::uint32_t* value,
                           std::uint32_t reserved1, std::uint32_t reserved2) = 0;
};

struct IEventManager : IUnknown {
    virtual Result Subscribe(IEventSink* sink) = 0;
    virtual Result Unsubscribe(IEventSink* sink) = 0;
};

struct IInput;
struct IOutputProfile;
struct IDestination;
struct IMediaProfile;
struct IAudience;
struct IStreamConfig;

struct IJobFactory : IUnknown {
    virtual Result CreateInstance(const Guid& clsid, void** object) = 0;
    // Makes a plug-in object from its description; flags and reserved are 0.
    virtual Result BuildInstance(const Guid& clsid, IPropertyBag* description, void** object,
                                 std::uint32_t flags, std::uint32_t reserved) = 0;
};

struct IEncodingJob : IUnknown {
    // wait 1: returns when the encoding has ended. Events reach the
    // subscribed sinks on the calling thread.
    virtual Result StartEncoding(std::uint32_t wait) = 0;
    virtual Result GetInput(IInput** input) = 0;
    virtual Result SetInput(IInput* input) = 0;
    virtual Result AddOutputProfile(IOutputProfile* profile) = 0;
    virtual Result GetOutputProfile(std::uint32_t index, IOutputProfile** profile) = 0;
    virtual Result GetEventManager(IEventManager** manager) = 0;
};

// Properties set when the input is built: "hasVideo", "hasAudio" (yes/no) and
// "pluginName" (text).
struct IInput : IPropertyBag {
    virtual Result AddPrefilter(IPropertyBag* prefilter) = 0;
};

struct IDestination : IUnknown {};

struct IOutputProfile : IUnknown {
    virtual Result AddDestination(IDestination* destination) = 0;
    virtual Result GetMediaProfile(IMediaProfile** profile) = 0;
    virtual Result SetMediaProfile(IMediaProfile* profile) = 0;
};

struct IMediaProfile : IPropertyBag {
    virtual Result AddAudience(IAudience* audience) = 0;
    virtual Result GetAudience(std::uint32_t index, IAudience** audience) = 0;
    virtual std::uint32_t GetAudienceCount() = 0;
};

struct IStreamConfig : IPropertyBag {};

struct IAudience : IUnknown {
    virtual Result GetStreamConfig(std::uint32_t index, IStreamConfig** stream) = 0;
    virtual std::uint32_t GetStreamConfigCount() = 0;
};

struct IAudienceEnumerator : IUnknown {
    virtual Result SetAudienceFolder(const char* folder) = 0;
    // flags is 0.
    virtual Result GetAudience(std::uint32_t number, IAudience** audience, std::uint32_t flags) = 0;
};

struct ILogSystem : IUnknown {
    // The folder of the library's message texts.
    virtual Result SetMessageFolder(const char* folder) = 0;
};

// Writes the library's log to a file while it lives.
struct ILogObserver : IUnknown {
    virtual Result SetLogFile(const char* path) = 0;
    // 0: notes, warnings and errors; 1: warnings and errors; 2: errors.
    virtual Result SetFilterLevel(std::uint32_t level) = 0;
};

// The exports, with C linkage.
// SetDLLAccessPath: "KEY=folder" texts, each ended by a NUL, the list ended by
// a second NUL. HXTCreateJobFactory: fills *factory with a new factory.
using SetDLLAccessPathFn = Result (*)(const char* accessPaths);
using HXTCreateJobFactoryFn = Result (*)(IJobFactory** factory);

}  // namespace encsession
