#include "ThreadOrder.h"

#include <atomic>
#include <cstdint>

namespace platform {

namespace {
// Objects less than 256 KiB and at least 64 bytes apart take different counters.
constexpr uintptr_t kCounters = 4096;
std::atomic<uint64_t> g_handOvers[kCounters];
}  // namespace

void HandOver(const void* shared)
{
    const uintptr_t slot = (reinterpret_cast<uintptr_t>(shared) >> 6) % kCounters;
    g_handOvers[slot].fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace platform
