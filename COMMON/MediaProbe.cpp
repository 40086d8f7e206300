/*
 * Probes a media file in two steps: a size check that opens the file and reads its length, then
 * the media detector's stream list. The last video stream and the last audio stream fill the
 * caller's optional outputs. The duration ends as the longer of the two stream lengths.
 */
#include "MediaProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "MediaDetector.h"

std::uint32_t GetFileSizeByName(const char* name)
{
    if (!name)
        return 0;
    // O_NONBLOCK keeps the open from waiting on a FIFO or device. Only the stat result is used,
    // and after a successful open the descriptor is closed whether or not fstat succeeds.
    int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 0;
    struct stat info {};
    std::uint32_t size = 0;
    if (fstat(fd, &info) == 0)
        size = std::uint32_t(std::uint64_t(info.st_size) & 0xFFFFFFFFu);
    close(fd);
    return size;
}

int ProbeMediaFile(const char* file, double* duration, int* hasVideo, int* hasAudio,
                   double* frameRate, int* width, int* height, int* videoBitRate,
                   int* audioBitRate, int* sampleRate, int* channels)
{
    // Outputs are zeroed before any check, so a failed probe still leaves defined values.
    for (double* d : {duration, frameRate})
        if (d)
            *d = 0.0;
    for (int* i : {hasVideo, hasAudio, width, height, videoBitRate, audioBitRate, sampleRate, channels})
        if (i)
            *i = 0;

    if (!file || GetFileSizeByName(file) == 0)
        return PROBE_E_FAIL;

    std::vector<MediaStreamInfo> streams;
    int rc = DetectMediaStreams(file, &streams);
    if (rc < 0)
        return rc;

    double videoLength = 0.0;
    double audioLength = 0.0;
    for (const auto& s : streams) {
        if (s.kind == MediaStreamKind::Video) {
            if (hasVideo)
                *hasVideo = 1;
            if (frameRate)
                *frameRate = s.frameRate;
            videoLength = s.length;
            if (duration)
                *duration = videoLength;
            if (width)
                *width = s.width;
            if (height)
                *height = s.height;
            if (videoBitRate)
                *videoBitRate = s.bitRate;
        } else if (s.kind == MediaStreamKind::Audio) {
            if (hasAudio)
                *hasAudio = 1;
            audioLength = s.length;
            // Bytes per second times eight gives bits per second: 16000 becomes 128000.
            if (audioBitRate)
                *audioBitRate = s.avgBytesPerSecond * 8;
            if (sampleRate)
                *sampleRate = s.sampleRate;
            if (channels)
                *channels = s.channels;
        }
    }
    if (duration)
        *duration = audioLength > videoLength ? audioLength : videoLength;
    return 0;
}
