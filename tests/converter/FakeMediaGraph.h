// A filter graph that records every call, for the player and its owners.
#pragma once

#include "MediaGraph.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace fakegraph {

using namespace mediagraph;

// What all fake graphs of one test write to and read from.
struct Recorder {
    // Each entry is prefixed with the graph's id and a colon, so Calls("2:") picks out one graph's
    // history and Calls("Run") finds every graph's Run.
    std::vector<std::string> calls;       // "<graph#>:<call>"
    // Counts every graph ever made with this recorder and also numbers them, so the first graph
    // gets id 1, the second id 2.
    int created = 0;
    // Graphs constructed and not yet destroyed; it drops back only when a graph's last reference
    // is released.
    int alive = 0;
    // The factory in Install checks this flag before it constructs anything.
    bool failCreate = false;               // the factory yields nothing
    bool failRender = false;
    // Only the MediaSeeking query is refused; every other interface is still handed out.
    bool failQueries = false;              // the seeking interface is missing
    bool failPosition = false;
    bool failDuration = false;
    MediaTime duration = 2000000000;       // 200 s
    // Returns the matching entries in the order they were recorded. The match is a plain
    // case-sensitive substring search, so a short pattern can also match calls it was not meant
    // for.
    std::vector<std::string> Calls(const std::string& containing) const
    {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.find(containing) != std::string::npos)
                out.push_back(c);
        return out;
    }
    // Empties only the log; the counters, failure flags and duration keep their values.
    void Clear() { calls.clear(); }
};

// One object serves every interface, so each successful QueryInterface returns this same object
// cast to the requested base. Each call is logged to the shared Recorder and gets a canned result.
class FakeGraph final : public IGraphBuilder, public IMediaControl, public IMediaEventEx, public IBasicVideo,
                        public IBasicAudio, public IVideoWindow, public IMediaSeeking {
public:
    // The Recorder is held by reference and written to again by the destructor, so it must outlive
    // every graph made from it.
    FakeGraph(Recorder& r) : m_r(r), m_id(++r.created) { ++r.alive; }
    // "<id>:destroyed" in the log shows when the last reference went away.
    ~FakeGraph() override
    {
        Log("destroyed");
        --m_r.alive;
    }

    // m_refs starts at 1; that reference belongs to whoever received the graph from the factory.
    unsigned long AddRef() override { return ++m_refs; }
    // When the count reaches zero the object deletes itself, and the caller must not touch it
    // after that.
    unsigned long Release() override
    {
        unsigned long left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    // *out is cleared first, so a refused query leaves a null pointer. Each successful query adds
    // a reference: the factory's 1 plus one query makes 2, and both must be released before the
    // graph is destroyed.
    bool QueryInterface(InterfaceId id, void** out) override
    {
        *out = nullptr;
        switch (id) {
        case InterfaceId::GraphBuilder: *out = static_cast<IGraphBuilder*>(this); break;
        case InterfaceId::MediaControl: *out = static_cast<IMediaControl*>(this); break;
        case InterfaceId::MediaEventEx: *out = static_cast<IMediaEventEx*>(this); break;
        case InterfaceId::BasicVideo: *out = static_cast<IBasicVideo*>(this); break;
        case InterfaceId::BasicAudio: *out = static_cast<IBasicAudio*>(this); break;
        case InterfaceId::VideoWindow: *out = static_cast<IVideoWindow*>(this); break;
        case InterfaceId::MediaSeeking:
            if (m_r.failQueries)
                return false;
            *out = static_cast<IMediaSeeking*>(this);
            break;
        default: return false;
        }
        // Only reached on success; the early returns above add no reference.
        AddRef();
        return true;
    }

    bool RenderFile(const std::string& path) override
    {
        Log("RenderFile " + path);
        // The call is logged even when it is made to fail, so tests can check it was attempted.
        return !m_r.failRender;
    }
    // State changes take effect at once, so GetState reports the new state straight away and only
    // logs the timeout.
    bool Run() override { Log("Run"); state = State_Running; return true; }
    bool Pause() override { Log("Pause"); state = State_Paused; return true; }
    bool Stop() override { Log("Stop"); state = State_Stopped; return true; }
    bool GetState(long timeoutMs, FilterState* s) override
    {
        Log("GetState " + std::to_string(timeoutMs));
        *s = state;
        return true;
    }
    bool SetNotifyWindow(QObject* window, unsigned message, intptr_t instance) override
    {
        Log(std::string("SetNotifyWindow ") + (window ? "window " : "null ") + std::to_string(message) + " " +
            std::to_string(instance));
        return true;
    }
    // Queued codes come out first in, first out. The parameters are derived from the code (code 3
    // gives 13 and 23), so a test can check that FreeEventParams gets back exactly what GetEvent
    // handed out. An empty queue returns false and leaves the outputs untouched.
    bool GetEvent(long* code, intptr_t* p1, intptr_t* p2, long timeoutMs) override
    {
        Log("GetEvent " + std::to_string(timeoutMs));
        if (events.empty())
            return false;
        *code = events.front();
        *p1 = 10 + events.front();
        *p2 = 20 + events.front();
        events.pop_front();
        return true;
    }
    bool FreeEventParams(long code, intptr_t p1, intptr_t p2) override
    {
        Log("FreeEventParams " + std::to_string(code) + " " + std::to_string(p1) + " " + std::to_string(p2));
        return true;
    }
    // Size and volume reads always fail; a volume write succeeds and is not logged.
    bool GetVideoSize(long*, long*) override { return false; }
    bool put_Volume(long) override { return true; }
    bool get_Volume(long*) override { return false; }
    bool put_Visible(bool v) override { Log(std::string("put_Visible ") + (v ? "1" : "0")); return true; }
    bool put_Owner(QWidget* w) override { Log(std::string("put_Owner ") + (w ? "window" : "null")); return true; }
    bool put_Left(long v) override { Log("put_Left " + std::to_string(v)); return true; }
    bool put_Top(long v) override { Log("put_Top " + std::to_string(v)); return true; }
    bool put_Width(long v) override { Log("put_Width " + std::to_string(v)); return true; }
    bool put_Height(long v) override { Log("put_Height " + std::to_string(v)); return true; }
    bool put_WindowStyle(long v) override { Log("put_WindowStyle " + std::to_string(v)); return true; }
    bool put_MessageDrain(QWidget* w) override
    {
        Log(std::string("put_MessageDrain ") + (w ? "window" : "null"));
        return true;
    }
    bool SetTimeFormat(TimeFormat f) override { Log("SetTimeFormat " + std::to_string(f)); return true; }
    // Returns the value last stored by SetPositions, which is 0 before any seek.
    bool GetCurrentPosition(MediaTime* t) override
    {
        Log("GetCurrentPosition");
        if (m_r.failPosition)
            return false;
        *t = position;
        return true;
    }
    bool GetDuration(MediaTime* t) override
    {
        Log("GetDuration");
        if (m_r.failDuration)
            return false;
        *t = m_r.duration;
        return true;
    }
    // *current is always read, so callers must pass it; stop is only logged as present or absent.
    bool SetPositions(MediaTime* current, unsigned flags, MediaTime* stop, unsigned stopFlags) override
    {
        Log("SetPositions " + std::to_string(*current) + " " + std::to_string(flags) + " " +
            (stop ? "stop" : "nostop") + " " + std::to_string(stopFlags));
        position = *current;
        return true;
    }

    // These fields are public so a test can set the state or position, or queue events, directly.
    FilterState state = State_Stopped;
    MediaTime position = 0;
    std::deque<long> events;
    int Id() const { return m_id; }

private:
    // Each entry has the form "<id>:<what>", with ids counted from 1 per Recorder.
    void Log(const std::string& what) { m_r.calls.push_back(std::to_string(m_id) + ":" + what); }
    Recorder& m_r;
    int m_id;
    unsigned long m_refs = 1;
};

// Installs fake graphs for the life of the object; keeps the last one made.
class Install {
public:
    // The factory closure refers to this object, so the object must stay where it is for as long
    // as the factory is installed.
    Install()
    {
        SetGraphFactory([this]() -> IGraphBuilder* {
            if (recorder.failCreate)
                return nullptr;
            // last is replaced on every creation and owns nothing. Once the graph's final Release
            // runs it points at freed memory, so check recorder.alive before using it.
            last = new FakeGraph(recorder);
            return last;
        });
    }
    // Clears the factory so that nothing calls back into this object after it is destroyed.
    ~Install() { SetGraphFactory(nullptr); }
    Recorder recorder;
    FakeGraph* last = nullptr;
};

}  // namespace fakegraph
