// The media graph's second source, for files GStreamer cannot demux or
// decode (Shockwave Flash, RealAudio 14.4 and the like): FFmpeg's libraries
// read and decode the file and push raw pictures and sound into appsrc
// elements, so the sinks, clock, states, seeks and end of stream work as in
// any other pipeline.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace mediagraph::detail {

class FfmpegFeed;

// The largest picture the video window draws, upright, in pixels: pictures
// are made no larger. Set on the UI thread, read as pictures are made.
class PictureBox {
public:
    // 0 for no limit.
    void Set(int width, int height) { m_size = uint64_t(uint32_t(width)) << 32 | uint32_t(height); }
    void Get(int* width, int* height) const
    {
        const uint64_t size = m_size;
        *width = int(size >> 32);
        *height = int(size & 0xffffffffu);
    }

private:
    std::atomic<uint64_t> m_size{0};
};

// Containers that GStreamer opens but seeks badly in (key-frame seeks in
// MPEG transport streams show the first picture again; in program streams
// seeks land a second or more away and find nothing near the end), and MP4
// files whose streams start late (GStreamer counts the gap before them).
bool SeeksBetterWithFfmpeg(const std::string& path);

// How long before the file's end its last picture is half shown, in
// nanoseconds: a seek that far back from the end shows the last picture.
// -1 without a video stream or a stated length, or once cancel is set.
// *soundToEndNs, when given, gets how long before the end the sound stops
// (-1 without sound).
gint64 LastPictureToEndNs(const std::string& path, const std::atomic<bool>& cancel,
                          gint64* soundToEndNs = nullptr);

// Packets the FFmpeg feeds have read, all graphs together (tests).
uint64_t FfmpegPacketsRead();

class FfmpegSource {
public:
    // Null when FFmpeg can decode neither a video nor an audio stream of the
    // file. The feeds hand their data over to the threads of graph.
    static std::unique_ptr<FfmpegSource> Open(const std::string& path, const void* graph);
    ~FfmpegSource();
    FfmpegSource(const FfmpegSource&) = delete;
    FfmpegSource& operator=(const FfmpegSource&) = delete;

    bool HasVideo() const { return m_videoStream >= 0; }
    bool HasAudio() const { return m_audioStream >= 0; }
    // Nanoseconds; -1 when unknown.
    gint64 DurationNs() const { return m_durationNs; }

    // The pictures' own size, upright; false without video.
    bool PictureSize(int* width, int* height) const;
    // Pictures are made to fit the box, which must outlive the source; before Build.
    void SetPictureBox(const PictureBox* box);
    // Adds the sources to the pipeline, linked to the sinks, which the
    // pipeline takes over. *volume gets the sound's volume element (null
    // without sound). False when an element is missing.
    bool Build(GstElement* pipeline, GstElement* videoSink, GstElement* audioSink, GstElement** volume);
    // Feeding starts again from the beginning (the pipeline left READY).
    void Rewind();
    // Ends the feeding threads; the pipeline must be in NULL already.
    void Shutdown();

private:
    FfmpegSource() = default;

    std::string m_path;
    int m_videoStream = -1;
    int m_audioStream = -1;
    gint64 m_durationNs = -1;
    std::unique_ptr<FfmpegFeed> m_video;
    std::unique_ptr<FfmpegFeed> m_audio;
};

}  // namespace mediagraph::detail
