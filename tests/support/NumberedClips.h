// Clips whose pictures show their own frame number, 25 frames a second: the
// top half's grey level counts the seconds (modulo 10), the bottom half's the
// frame within its second. Read back from a shown picture with FrameNumber.
#pragma once

#include "FormatClips.h"

#include <QImage>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

inline std::string NumberedPictures(double seconds, int width = 176, int height = 144)
{
    return "nullsrc=s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=25:d=" + std::to_string(seconds) +
           ",format=yuv420p,geq=lum='if(lt(Y,H/2),16+mod(floor(N/25),10)*20,16+mod(N,25)*8)':cb=128:cr=128";
}

// The format's clip with a key frame every `keyEvery` frames, after `extraArgs`
// (before the container's own options).
inline std::string MakeNumberedFormatClip(FormatClip format, double seconds, int keyEvery = 25,
                                          const std::vector<std::string>& extraArgs = {}, const std::string& tag = {})
{
    std::vector<std::string> args = {"-g", std::to_string(keyEvery), "-sc_threshold", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    format.outputArgs.insert(format.outputArgs.begin(), args.begin(), args.end());
    return MakeFormatClip(format, seconds, NumberedPictures(seconds),
                          "-numbered-g" + std::to_string(keyEvery) + tag);
}

// Mean grey level of a small square around a point.
inline double GreyAround(const QImage& frame, int x, int y)
{
    double sum = 0;
    int n = 0;
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= frame.width() || py >= frame.height())
                continue;
            sum += qGray(frame.pixel(px, py));
            ++n;
        }
    }
    return n ? sum / n : -1;
}

// The frame number a picture of NumberedPictures shows, counted modulo 250;
// -1 for a picture that shows none (no picture, or levels between the steps).
inline int FrameNumber(const QImage& frame)
{
    if (frame.isNull())
        return -1;
    // Back from full-range grey to the video level it came from.
    auto level = [&](int y) { return GreyAround(frame, frame.width() / 2, y) * 219.0 / 255.0; };
    const double seconds = level(frame.height() / 4) / 20.0, within = level(frame.height() * 3 / 4) / 8.0;
    const long s = std::lround(seconds), k = std::lround(within);
    if (std::abs(seconds - s) > 0.3 || std::abs(within - k) > 0.35 || s < 0 || s > 9 || k < 0 || k > 24)
        return -1;
    return int(s * 25 + k);
}

// The frame number of the first picture that ffmpeg writes when it starts at
// `seconds` (what a conversion trimmed there starts with): the reference for
// pictures shown at that time, as encoders may shift pictures by a frame.
inline int FfmpegFrameNumberAt(const std::string& clip, double seconds)
{
    const std::filesystem::path png = MakeTempDir("frame-at") / "frame.png";
    // Decoded from the start: a seek in the input lands late in some containers.
    if (RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-ss", std::to_string(seconds),
                    "-frames:v", "1", png.string()}) != 0)
        return -1;
    return FrameNumber(QImage(QString::fromStdString(png.string())));
}

}  // namespace testsupport
