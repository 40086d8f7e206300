/*
 * Loads FFmpeg's util, codec and format libraries once and fills a LavApi table with every
 * function MAVREL_LAV_FUNCTIONS lists, keeping either that table or the reason loading failed.
 * TryLav hands out the table, or null with the reason; Lav prints the reason and exits instead.
 */
#include "Lav.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace mavrel {

namespace {

// Two levels, so the version macro is expanded first: MAVREL_STR(LIBAVUTIL_VERSION_MAJOR) yields
// its number as a string, not the macro's name.
#define MAVREL_STR2(x) #x
#define MAVREL_STR(x) MAVREL_STR2(x)

struct Loaded {
    LavApi api;
    std::string error;
    bool ok = false;
};

Loaded Load()
{
    Loaded l;
    // The versions the program was built against, in dependency order.
    void* util = dlopen("libavutil.so." MAVREL_STR(LIBAVUTIL_VERSION_MAJOR), RTLD_LAZY | RTLD_LOCAL);
    void* codec = util ? dlopen("libavcodec.so." MAVREL_STR(LIBAVCODEC_VERSION_MAJOR), RTLD_LAZY | RTLD_LOCAL) : nullptr;
    // Each library is opened only when the one before it loaded, so any failure leaves format null
    // and dlerror still describes that failure.
    void* format = codec ? dlopen("libavformat.so." MAVREL_STR(LIBAVFORMAT_VERSION_MAJOR), RTLD_LAZY | RTLD_LOCAL) : nullptr;
    if (!format) {
        const char* why = dlerror();
        l.error = std::string("cannot load FFmpeg's libraries: ") + (why ? why : "unknown reason");
        return l;
    }
#define MAVREL_LAV_RESOLVE(lib, name)                                                                                  \
    l.api.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));                                                \
    if (!l.api.name) {                                                                                                 \
        l.error = "FFmpeg's libraries lack " #name;                                                                    \
        return l;                                                                                                      \
    }
    MAVREL_LAV_FUNCTIONS(MAVREL_LAV_RESOLVE)
#undef MAVREL_LAV_RESOLVE
    l.ok = true;
    return l;
}

const Loaded& Libraries()
{
    // Built on the first call only; every later call gets the same table or the same error.
    static const Loaded loaded = Load();
    return loaded;
}

}  // namespace

const LavApi* TryLav(std::string* error)
{
    const Loaded& l = Libraries();
    if (!l.ok && error)
        *error = l.error;
    return l.ok ? &l.api : nullptr;
}

const LavApi& Lav()
{
    std::string error;
    const LavApi* api = TryLav(&error);
    if (!api) {
        std::fprintf(stderr, "mavrel: %s\n", error.c_str());
        std::exit(1);
    }
    return *api;
}

}  // namespace mavrel
