#include "ThreadOrder.h"

#include <atomic>
#include <cstdint>

namespace platform {

namespace {
std::atomic<uint64_t> g_handOvers{0};
}

void HandOver()
{
    g_handOvers.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace platform
