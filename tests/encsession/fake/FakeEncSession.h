// A recording stand-in for the producer library: what the tests read from it
// and set in it, through its extra export FakeEncSessionState.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FakeState {
    // One line per call, "object.Operation(arguments) -> result object";
    // reference counting and QueryInterface are not listed.
    std::vector<std::string> calls;
    // The call with this index (into calls) fails with E_FAIL; -1: none.
    int failAt = -1;
    // What the input reports.
    std::uint32_t hasVideo = 1;
    std::uint32_t hasAudio = 1;
    // Objects of the fake not yet destroyed, and references held on sinks.
    int liveObjects = 0;
    int sinkReferences = 0;
    // Objects are named kind1, kind2, ... counted from here.
    std::map<std::string, int> nameCounters;
};

using FakeEncSessionStateFn = FakeState* (*)();
