// What a media file holds, stream by stream, read with libavformat: the
// answers a media detector gives (kind, length, frame rate, picture size,
// bit rates, audio format).
#pragma once

#include <string>
#include <vector>

enum class MediaStreamKind { Video, Audio, Other };

struct MediaStreamInfo {
    MediaStreamKind kind = MediaStreamKind::Other;
    double length = 0.0;     // seconds
    double frameRate = 0.0;  // video
    int width = 0;           // video
    int height = 0;          // video
    int bitRate = 0;         // bits per second, 0 when unknown
    int avgBytesPerSecond = 0;  // audio
    int sampleRate = 0;      // audio
    int channels = 0;        // audio
};

// Reads the streams of a file. The path is opened as a plain regular file,
// never as a protocol, device or pipe, and nothing else is opened on its
// behalf (a playlist cannot pull in other files or addresses). An attached
// cover picture is not a video stream. 0, or a negative error code.
int DetectMediaStreams(const std::string& path, std::vector<MediaStreamInfo>* streams);
