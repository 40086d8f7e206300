// Clips whose pictures show their own frame number, 25 frames a second, in
// three bands of grey: the top one counts the seconds (modulo 10), the middle
// and bottom ones the frame within its second as two digits in base 5 (the
// bottom one the fives). Read back from a shown picture with FrameNumber.
#pragma once

#include "FormatClips.h"

#include <QImage>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Steps of 20 and 40 levels: a lossy codec and the preview's colour
// conversion, each a few levels off, never turn one number into its
// neighbour. The bottom band's levels lie between the top one's, so a
// picture upside down shows no number.
inline std::string NumberedPictures(double seconds, int width = 176, int height = 144)
{
    return "nullsrc=s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=25:d=" + std::to_string(seconds) +
           ",format=yuv420p,geq=lum='if(lt(Y,H/3),16+mod(floor(N/25),10)*20,"
           "if(lt(Y,2*H/3),16+mod(N,5)*40,26+floor(mod(N,25)/5)*40))':cb=128:cr=128";
}

// The format's clip with a key frame every `keyEvery` frames, after `extraArgs`
// (before the container's own options).
inline std::string MakeNumberedFormatClip(FormatClip format, double seconds, int keyEvery = 25,
                                          const std::vector<std::string>& extraArgs = {}, const std::string& tag = {})
{
    // One encoder thread: the same bytes whatever the number of cores (the
    // encoders' output changes with their thread count).
    std::vector<std::string> args = {"-g", std::to_string(keyEvery), "-sc_threshold", "0", "-threads", "1"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    format.outputArgs.insert(format.outputArgs.begin(), args.begin(), args.end());
    return MakeFormatClip(format, seconds, NumberedPictures(seconds),
                          "-banded-g" + std::to_string(keyEvery) + tag);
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
    // Back from full-range grey to the video level it came from, at the middle of each band.
    struct Band {
        double offset, step, tolerance;
        long top;
    };
    const Band bands[] = {{16, 20, 0.3, 9}, {16, 40, 0.2, 4}, {26, 40, 0.2, 4}};
    long digit[3];
    for (int i = 0; i < 3; ++i) {
        const double level = GreyAround(frame, frame.width() / 2, frame.height() * (2 * i + 1) / 6) * 219.0 / 255.0;
        const double read = (level + 16 - bands[i].offset) / bands[i].step;
        digit[i] = std::lround(read);
        if (std::abs(read - digit[i]) > bands[i].tolerance || digit[i] < 0 || digit[i] > bands[i].top)
            return -1;
    }
    return int(digit[0] * 25 + digit[2] * 5 + digit[1]);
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
