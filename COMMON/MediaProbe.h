// Probing a media file with the media detector.
#pragma once

#include <cstdint>

// Failure result of ProbeMediaFile when the file is missing, unreadable or
// empty.
constexpr int PROBE_E_FAIL = int(0x80004005u);

// Fills what the detector finds; every output may be null and is first set
// to 0. The duration is the longer of the video and audio lengths; of several
// streams of one kind the last one's values stay. 0 on success, a negative
// value on failure.
int ProbeMediaFile(const char* file, double* duration, int* hasVideo, int* hasAudio,
                   double* frameRate, int* width, int* height, int* videoBitRate,
                   int* audioBitRate, int* sampleRate, int* channels);

// The file's size in bytes (low 32 bits); 0 when it cannot be opened.
std::uint32_t GetFileSizeByName(const char* name);
