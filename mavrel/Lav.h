// FFmpeg's libraries, loaded on first use. Loading them costs about as much
// as starting ffmpeg itself, and most conversions never need them: only
// "-info", the source probe and some option checks do.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/eval.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
}

namespace mavrel {

// One entry per function mavrel calls. The first field must be util, codec or format, the handle
// names Load opens, because the resolving expansion uses it as a variable. The list is expanded
// twice: once here to declare LavApi's members and once in Load to look each name up with dlsym.
// Adding a function therefore takes one line here. Entries are resolved in the listed order, and
// the first name the loaded library lacks fails the whole load with that name in the error, so
// even an entry nobody calls makes TryLav return nullptr.
#define MAVREL_LAV_FUNCTIONS(X)                                                                                        \
    X(util, av_strerror)                                                                                               \
    X(util, av_log_set_level)                                                                                          \
    X(util, av_dict_set)                                                                                               \
    X(util, av_dict_free)                                                                                              \
    X(util, av_opt_find)                                                                                               \
    X(util, av_expr_parse)                                                                                             \
    X(util, av_expr_free)                                                                                              \
    X(util, av_parse_video_rate)                                                                                       \
    X(util, av_parse_video_size)                                                                                       \
    X(util, av_rescale_q)                                                                                              \
    X(codec, avcodec_get_class)                                                                                        \
    X(codec, avcodec_find_encoder)                                                                                     \
    X(codec, avcodec_find_encoder_by_name)                                                                             \
    X(codec, avcodec_get_name)                                                                                         \
    X(format, avformat_get_class)                                                                                      \
    X(format, avformat_open_input)                                                                                     \
    X(format, avformat_find_stream_info)                                                                               \
    X(format, avformat_close_input)                                                                                    \
    X(format, av_guess_format)                                                                                         \
    X(format, av_guess_codec)                                                                                          \
    X(format, avformat_query_codec)                                                                                    \
    X(format, avformat_seek_file)                                                                                      \
    X(format, av_read_frame)                                                                                           \
    X(format, avformat_index_get_entries_count)                                                                        \
    X(format, av_guess_frame_rate)                                                                                     \
    X(codec, av_packet_alloc)                                                                                          \
    X(codec, av_packet_free)                                                                                           \
    X(codec, av_packet_unref)                                                                                          \
    X(codec, avcodec_find_decoder)                                                                                     \
    X(codec, avcodec_alloc_context3)                                                                                   \
    X(codec, avcodec_free_context)                                                                                     \
    X(codec, avcodec_parameters_to_context)                                                                            \
    X(codec, avcodec_open2)                                                                                            \
    X(codec, avcodec_send_packet)                                                                                      \
    X(codec, avcodec_receive_frame)                                                                                    \
    X(codec, avcodec_flush_buffers)                                                                                    \
    X(util, av_frame_alloc)                                                                                            \
    X(util, av_frame_free)

// A table of function pointers, each typed from the declaration in the FFmpeg headers included
// above through decltype(&::name), so every call made through it is checked against those headers'
// signatures. All members start as nullptr. Load sets ok only after each of them has been
// resolved, and TryLav hands out only a table whose load succeeded, so any table a caller receives
// has no null member.
struct LavApi {
// Each member has the same name as the global function, so callers write lav.av_read_frame(...) in
// place of the direct call; the library argument plays no part in this expansion.
#define MAVREL_LAV_MEMBER(lib, name) decltype(&::name) name = nullptr;
    MAVREL_LAV_FUNCTIONS(MAVREL_LAV_MEMBER)
#undef MAVREL_LAV_MEMBER
};

// The libraries' functions, or nullptr (with *error set) when they cannot be loaded.
const LavApi* TryLav(std::string* error = nullptr);

// The libraries' functions; a program that cannot load them says so and
// exits, as ffmpeg itself could not run either.
const LavApi& Lav();

}  // namespace mavrel
