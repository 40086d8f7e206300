// The AviSynth script the converter writes for DirectShow-readable sources.
// FFmpeg here has no AviSynth reader, so mavrel reads the DirectShowSource
// line itself and opens the source, keeping its timing.
#pragma once

#include <string>

namespace mavrel {

struct AvsSource {
    std::string sourcePath;
    double fps = 0;          // 0: the source's rate; else a target reached by dropping/repeating frames
    bool convertFps = false; // as written; the timing is the source's either way
};

// True for a name ending in ".avs" (any case).
bool IsAvsScript(const std::string& path);

// Reads the script text; false with *error set when it has no usable
// DirectShowSource line.
bool ParseAvsScript(const std::string& text, AvsSource* out, std::string* error);
bool ReadAvsScript(const std::string& path, AvsSource* out, std::string* error);

// The exact rational for a script frame rate (23.976 -> 24000/1001).
std::string FrameRateText(double fps);

}  // namespace mavrel
