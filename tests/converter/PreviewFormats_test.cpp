// The main window's preview and the Video Splitter on real GStreamer, for
// every format the converter writes: pictures, seeks and lengths; and the
// message for a file that nothing can decode.
#include "COstradeDlg.h"
#include "CSplitterDlg.h"
#include "FormatClips.h"
#include "NumberedClips.h"
#include "OstradeTestEnv.h"
#include "PictureGate.h"
#include "WaitFor.h"
#include "WindowTimer.h"

#include <QElapsedTimer>
#include <QTransform>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <cstdio>

namespace {

using testsupport::WaitFor;

bool ShowsPicture(mediagraph::VideoWidget* video) { return video && !video->Frame().isNull(); }

struct MainPreview {
    ProgramFolder folder{"preview-formats"};
    std::unique_ptr<COstradeDlg> dlg;
    MainPreview()
    {
        mediagraph::SetGraphSinks(mediagraph::SinkChoice::Automatic, mediagraph::SinkChoice::Fake);
        WriteTestProfiles(folder);
        dlg = std::make_unique<COstradeDlg>();
        EXPECT_TRUE(dlg->Create());
        dlg->show();
    }
    ~MainPreview()
    {
        dlg->StopPreview();
        dlg.reset();
    }
    void AddAndSelect(const std::string& file)
    {
        dlg->AddFile(file);
        ASSERT_EQ(dlg->m_listFiles.GetItemCount(), 1) << file;
        dlg->m_listFiles.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    mediagraph::VideoWidget* Video() { return dlg->m_staticPreview.findChild<mediagraph::VideoWidget*>(); }
};

struct PreviewFormat : ::testing::TestWithParam<testsupport::FormatClip> {};

TEST_P(PreviewFormat, MainWindowPlaysSeeksAndKnowsTheLength)
{
    const std::string clip = testsupport::MakeFormatClip(GetParam());
    MainPreview p;
    p.AddAndSelect(clip);
    p.dlg->PlayPreview();
    EXPECT_EQ(p.dlg->m_nPreviewState, PREVIEW_PLAYING);
    // The length comes with the graph's event.
    ASSERT_TRUE(WaitFor([&] { return p.dlg->m_dPreviewDuration > 0.0; }));
    EXPECT_TRUE(p.folder.messages.empty());
    EXPECT_NEAR(p.dlg->m_dPreviewDuration, 2.0, 0.25);
    ASSERT_TRUE(WaitFor([&] { return ShowsPicture(p.Video()); }));
    const int frames = p.Video()->FramesShown();
    EXPECT_TRUE(WaitFor([&] { return p.Video()->FramesShown() > frames + 5; }));  // moving pictures

    // Paused near the start (MPEG program streams start after their mux delay), a step forward moves on.
    p.dlg->PausePreview();
    ASSERT_EQ(p.dlg->m_previewPlayer.SeekTo(0.0), 1);
    double before = 1;
    ASSERT_TRUE(WaitFor([&] { return p.dlg->m_previewPlayer.GetPosition(&before) && before < 0.8; }));
    p.dlg->StepForward();
    double after = 0;
    EXPECT_TRUE(WaitFor([&] { return p.dlg->m_previewPlayer.GetPosition(&after) && after > before + 0.3; }))
        << before << " -> " << after;
    p.dlg->StopPreview();
    EXPECT_EQ(p.Video(), nullptr);
}

TEST_P(PreviewFormat, SplitterShowsTheStartAndEndFrames)
{
    mediagraph::SetGraphSinks(mediagraph::SinkChoice::Automatic, mediagraph::SinkChoice::Fake);
    ProgramFolder folder{"splitter-formats"};
    CSplitterDlg dlg;
    dlg.SetFile(testsupport::MakeFormatClip(GetParam()));
    dlg.SetTimes(0, 0, 1, 2);
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    EXPECT_TRUE(folder.messages.empty());
    auto* startVideo = dlg.m_staticStartFrame->findChild<mediagraph::VideoWidget*>();
    auto* endVideo = dlg.m_staticEndFrame->findChild<mediagraph::VideoWidget*>();
    ASSERT_TRUE(startVideo && endVideo);
    EXPECT_TRUE(WaitFor([&] {
        return ShowsPicture(startVideo) && ShowsPicture(endVideo) && startVideo->Frame() != endVideo->Frame();
    }));
    dlg.SendCommand(platform::IDOK);
}

// The colour of the picture's centre, by name in ClipColours(); empty for none of them.
std::string CentreColour(const QImage& frame)
{
    if (frame.isNull())
        return {};
    const QColor c = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    if (c.red() > 150 && c.green() < 100 && c.blue() < 100)
        return "red";
    if (c.green() > 150 && c.red() < 100 && c.blue() < 100)
        return "lime";
    if (c.blue() > 150 && c.red() < 100 && c.green() < 100)
        return "blue";
    return {};
}

// End lies past the last picture (the file's length plus a second): the end
// frame shows the last picture, not the first nor nothing.
TEST_P(PreviewFormat, SplitterEndPastTheFileShowsTheLastPicture)
{
    mediagraph::SetGraphSinks(mediagraph::SinkChoice::Automatic, mediagraph::SinkChoice::Fake);
    ProgramFolder folder{"splitter-end"};
    const std::string clip = testsupport::MakeColourFormatClip(GetParam());
    ASSERT_FALSE(clip.empty());
    const int length = int(testsupport::ClipColours().size());
    CSplitterDlg dlg;
    dlg.SetFile(clip);
    dlg.SetTimes(0, 0, length + 1, length + 1);
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    EXPECT_TRUE(folder.messages.empty());
    auto* startVideo = dlg.m_staticStartFrame->findChild<mediagraph::VideoWidget*>();
    auto* endVideo = dlg.m_staticEndFrame->findChild<mediagraph::VideoWidget*>();
    ASSERT_TRUE(startVideo && endVideo);
    const std::string first = testsupport::ClipColours().front(), last = testsupport::ClipColours().back();
    EXPECT_TRUE(WaitFor([&] { return CentreColour(startVideo->Frame()) == first; }));
    EXPECT_TRUE(WaitFor([&] { return CentreColour(endVideo->Frame()) == last; }))
        << "end frame: " << CentreColour(endVideo->Frame());
    dlg.SendCommand(platform::IDOK);
}

// Key frames every second: the splitter's frames show the pictures at their
// times (within a frame of the one ffmpeg starts a trim there with), not the
// key frames before them, when opened and when the thumbs move.
TEST_P(PreviewFormat, SplitterShowsThePicturesAtItsTimes)
{
    mediagraph::SetGraphSinks(mediagraph::SinkChoice::Automatic, mediagraph::SinkChoice::Fake);
    ProgramFolder folder{"splitter-at-time"};
    const std::string clip = testsupport::MakeNumberedFormatClip(GetParam(), 7.0);
    ASSERT_FALSE(clip.empty());
    CSplitterDlg dlg;
    dlg.SetFile(clip);
    dlg.SetTimes(0, 5, 6, 7);
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    EXPECT_TRUE(folder.messages.empty());
    auto* startVideo = dlg.m_staticStartFrame->findChild<mediagraph::VideoWidget*>();
    auto* endVideo = dlg.m_staticEndFrame->findChild<mediagraph::VideoWidget*>();
    ASSERT_TRUE(startVideo && endVideo);
    auto near = [](mediagraph::VideoWidget* video, int frame) {
        return std::abs(testsupport::FrameNumber(video->Frame()) - frame) <= 1;
    };
    const struct { double start, end; } cases[] = {{5.0, 6.0}, {2.6, 4.52}};
    for (const auto& c : cases) {
        if (c.start != 5.0) {
            // As a drag of both thumbs reports it.
            dlg.m_rangeSlider.SetSelectedRange(c.start, c.end);
            dlg.OnRangeChanged(2);
        }
        const int first = testsupport::FfmpegFrameNumberAt(clip, c.start);
        const int last = testsupport::FfmpegFrameNumberAt(clip, c.end);
        ASSERT_TRUE(std::abs(first - int(std::lround(c.start * 25))) <= 2 &&
                    std::abs(last - int(std::lround(c.end * 25))) <= 2)
            << first << ", " << last;
        EXPECT_TRUE(WaitFor([&] { return near(startVideo, first) && near(endVideo, last); }))
            << c.start << " s (ffmpeg: frame " << first << ") shows frame " << testsupport::FrameNumber(startVideo->Frame()) << ", " << c.end
            << " s (ffmpeg: frame " << last << ") frame " << testsupport::FrameNumber(endVideo->Frame());
    }
    dlg.SendCommand(platform::IDOK);
}

INSTANTIATE_TEST_SUITE_P(Formats, PreviewFormat, ::testing::ValuesIn(testsupport::PreviewFormats()),
                         [](const auto& info) { return info.param.name; });

testsupport::FormatClip Format(const std::string& name)
{
    for (const auto& format : testsupport::PreviewFormats()) {
        if (format.name == name)
            return format;
    }
    return {};
}

// The clip's bytes, changed, as a new file.
std::string DamagedCopy(const std::string& clip, const std::string& path,
                        const std::function<void(std::string&)>& damage)
{
    std::ifstream in(clip, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    damage(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// The number of the last picture ffmpeg decodes from the file.
int FfmpegLastFrameNumber(const std::string& clip, const std::string& png)
{
    if (testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "quiet", "-y", "-i", clip, "-update", "1", png}) != 0 &&
        !std::filesystem::exists(png))
        return -1;
    return testsupport::FrameNumber(QImage(QString::fromStdString(png)));
}

// Key frames 5 s apart: paused, Fast forward and Rewind each move a second
// their own way and show the picture there.
TEST(PreviewSteps, FastForwardAndRewindMoveTheirOwnWayBetweenKeyFrames)
{
    const std::string clip = testsupport::MakeNumberedFormatClip(Format("Mp4"), 12.0, 125);
    ASSERT_FALSE(clip.empty());
    MainPreview p;
    p.AddAndSelect(clip);
    p.dlg->PlayPreview();
    ASSERT_EQ(p.dlg->m_nPreviewState, PREVIEW_PLAYING);
    p.dlg->PausePreview();
    ASSERT_EQ(p.dlg->m_previewPlayer.SeekTo(6.2), 1);
    double at = 6.2;
    const struct { const char* step; double to; } steps[] = {
        {"seek", 6.2}, {"forward", 7.2}, {"forward", 8.2}, {"back", 7.2}, {"back", 6.2}, {"back", 5.2}};
    for (const auto& s : steps) {
        if (std::string(s.step) == "forward")
            p.dlg->StepForward();
        else if (std::string(s.step) == "back")
            p.dlg->StepBackward();
        const int expected = testsupport::FfmpegFrameNumberAt(clip, s.to);
        EXPECT_TRUE(WaitFor([&] {
            return std::abs(testsupport::FrameNumber(p.Video() ? p.Video()->Frame() : QImage()) - expected) <= 1;
        })) << s.step << " from " << at << " s: frame "
            << testsupport::FrameNumber(p.Video() ? p.Video()->Frame() : QImage()) << ", ffmpeg at " << s.to
            << " s: " << expected;
        double position = 0;
        ASSERT_TRUE(p.dlg->m_previewPlayer.GetPosition(&position));
        EXPECT_NEAR(position, s.to, 0.1) << s.step << " from " << at;
        at = position;
    }
}

// Recordings whose streams start late in an MP4's clock (10 s: GStreamer
// plays such a file; 100 s: it does not), and one cut with an edit list:
// the slider spans the 9 s that play, Play starts with a picture, and the
// slider's middle and the splitter's times show the pictures a conversion
// trimmed there starts with (the conversion counts from the streams' start).
TEST(PreviewOddFiles, StartOffsetKeepsThePreviewOnTheTimesTheConversionCounts)
{
    const std::string source = testsupport::MakeNumberedFormatClip(Format("Mp4"), 16.0, 25);
    ASSERT_FALSE(source.empty());
    // Cut between key frames: the edit list starts its pictures 0.4 s into its first key frame's second.
    const std::string editList = (testsupport::MakeTempDir("late-start") / "edit-list.mp4").string();
    ASSERT_EQ(testsupport::RunProgram(
                  {"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", "7.4", "-i", source, "-c", "copy", editList}),
              0);
    const struct {
        std::string name, clip;
        double length;
    } cases[] = {
        {"offset 10", testsupport::MakeNumberedFormatClip(Format("Mp4"), 9.0, 25, {"-output_ts_offset", "10"}, "-offset10"),
         9.0},
        {"offset 100",
         testsupport::MakeNumberedFormatClip(Format("Mp4"), 9.0, 25, {"-output_ts_offset", "100"}, "-offset100"), 9.0},
        {"edit list", editList, 8.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.clip.empty());
        {
            MainPreview p;
            p.AddAndSelect(c.clip);
            p.dlg->PlayPreview();
            ASSERT_EQ(p.dlg->m_nPreviewState, PREVIEW_PLAYING);
            ASSERT_TRUE(WaitFor([&] { return p.dlg->m_dPreviewDuration > 0.0; })) << "the length never came";
            EXPECT_NEAR(p.dlg->m_dPreviewDuration, c.length, 0.3);
            ASSERT_TRUE(WaitFor([&] { return ShowsPicture(p.Video()); }));
            const int first = testsupport::FfmpegFrameNumberAt(c.clip, 0.0);
            EXPECT_LE(testsupport::FrameNumber(p.Video()->Frame()), first + 12) << "Play starts late";
            p.dlg->PausePreview();
            p.dlg->m_sliderPosition.setValue(50);
            p.dlg->OnPreviewSliderScroll();
            const double middle = p.dlg->m_dPreviewDuration / 2;
            const int expected = testsupport::FfmpegFrameNumberAt(c.clip, middle);
            EXPECT_TRUE(
                WaitFor([&] { return std::abs(testsupport::FrameNumber(p.Video()->Frame()) - expected) <= 1; }))
                << "at 50 % frame " << testsupport::FrameNumber(p.Video()->Frame()) << ", ffmpeg " << expected;
            double position = 0;
            EXPECT_TRUE(p.dlg->m_previewPlayer.GetPosition(&position));
            EXPECT_NEAR(position, middle, 0.3);
        }
        ProgramFolder folder{"late-start"};
        CSplitterDlg dlg;
        dlg.SetFile(c.clip);
        dlg.SetTimes(0, 0, 6, 10);
        ASSERT_TRUE(dlg.Create());
        dlg.show();
        auto* startVideo = dlg.m_staticStartFrame->findChild<mediagraph::VideoWidget*>();
        auto* endVideo = dlg.m_staticEndFrame->findChild<mediagraph::VideoWidget*>();
        ASSERT_TRUE(startVideo && endVideo);
        for (const auto& [start, end] : {std::pair{0.0, 6.0}, std::pair{2.6, 4.52}}) {
            if (start != 0.0) {
                dlg.m_rangeSlider.SetSelectedRange(start, end);
                dlg.OnRangeChanged(2);
            }
            const int first = testsupport::FfmpegFrameNumberAt(c.clip, start);
            const int last = testsupport::FfmpegFrameNumberAt(c.clip, end);
            auto near = [](mediagraph::VideoWidget* video, int frame) {
                return std::abs(testsupport::FrameNumber(video->Frame()) - frame) <= 1;
            };
            EXPECT_TRUE(WaitFor([&] { return near(startVideo, first) && near(endVideo, last); }))
                << start << " s shows frame " << testsupport::FrameNumber(startVideo->Frame()) << " (ffmpeg " << first
                << "), " << end << " s frame " << testsupport::FrameNumber(endVideo->Frame()) << " (ffmpeg " << last
                << ")";
        }
        dlg.SendCommand(platform::IDOK);
        EXPECT_TRUE(folder.messages.empty());
    }
}

// Damaged files: the splitter's end frame shows the last picture that can
// be decoded at or before its time, never the first nor a broken one.
TEST(PreviewOddFiles, SplitterShowsTheLastDecodablePictureOfADamagedFile)
{
    mediagraph::SetGraphSinks(mediagraph::SinkChoice::Automatic, mediagraph::SinkChoice::Fake);
    ProgramFolder folder{"splitter-damaged"};
    // An MP4 with its index in front, cut a third in: the index promises 20 s.
    const std::string mp4 = testsupport::MakeNumberedFormatClip(Format("Mp4"), 20.0, 25,
                                                                {"-movflags", "+faststart"}, "-faststart");
    const std::string cut = DamagedCopy(mp4, folder.Path("cut.mp4"), [](std::string& b) { b.resize(b.size() / 3); });
    // Cut inside a picture that B-frames shown before it follow: its stored
    // rest is missing, so the last picture shown is one from before those.
    std::string packets;
    ASSERT_EQ(testsupport::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                       "packet=pts,size,pos", "-of", "csv=p=0", mp4},
                                      &packets),
              0);
    const auto size = std::filesystem::file_size(mp4);
    long long cutAt = 0, pts = -1, bytes = 0, pos = 0;
    std::istringstream lines(packets);
    for (std::string line; std::getline(lines, line);) {
        long long nextPts = 0, nextBytes = 0, nextPos = 0;
        if (std::sscanf(line.c_str(), "%lld,%lld,%lld", &nextPts, &nextBytes, &nextPos) != 3)
            continue;
        if (nextPts < pts && bytes > 1 && pos < (long long)size / 3)
            cutAt = std::max(cutAt, pos + bytes / 2);
        pts = nextPts, bytes = nextBytes, pos = nextPos;
    }
    ASSERT_GT(cutAt, 0);
    const std::string cutInPicture = DamagedCopy(mp4, folder.Path("cut-in-picture.mp4"),
                                                 [&](std::string& b) { b.resize(size_t(cutAt)); });
    // An AVI whose index chunk is gone.
    const std::string avi = testsupport::MakeNumberedFormatClip(Format("Avi"), 10.0);
    const std::string noIndex = DamagedCopy(avi, folder.Path("no-index.avi"), [](std::string& b) {
        const size_t at = b.rfind("idx1");
        if (at != std::string::npos)
            b.replace(at, 4, "JUNK");
    });
    const int lastOfCut = FfmpegLastFrameNumber(cut, folder.Path("last.png"));
    ASSERT_GT(lastOfCut, 50);
    const int lastOfCutInPicture = FfmpegLastFrameNumber(cutInPicture, folder.Path("last-in-picture.png"));
    ASSERT_GT(lastOfCutInPicture, 50);
    const struct {
        std::string file;
        int start, end, max;
        int startFrame, endFrame;
    } cases[] = {
        {cut, 2, 21, 20, testsupport::FfmpegFrameNumberAt(cut, 2), lastOfCut},
        // Inside the length the index promises, past where the file stops.
        {cut, 2, 15, 20, testsupport::FfmpegFrameNumberAt(cut, 2), lastOfCut},
        {cutInPicture, 2, 21, 20, testsupport::FfmpegFrameNumberAt(cutInPicture, 2), lastOfCutInPicture},
        {noIndex, 7, 9, 10, testsupport::FfmpegFrameNumberAt(noIndex, 7), testsupport::FfmpegFrameNumberAt(noIndex, 9)},
    };
    for (const auto& c : cases) {
        CSplitterDlg dlg;
        dlg.SetFile(c.file);
        dlg.SetTimes(0, c.start, c.end, c.max);
        ASSERT_TRUE(dlg.Create());
        dlg.show();
        EXPECT_TRUE(folder.messages.empty());
        auto* startVideo = dlg.m_staticStartFrame->findChild<mediagraph::VideoWidget*>();
        auto* endVideo = dlg.m_staticEndFrame->findChild<mediagraph::VideoWidget*>();
        ASSERT_TRUE(startVideo && endVideo);
        auto near = [](mediagraph::VideoWidget* video, int frame) {
            return std::abs(testsupport::FrameNumber(video->Frame()) - frame) <= 1;
        };
        EXPECT_TRUE(WaitFor([&] { return near(startVideo, c.startFrame) && near(endVideo, c.endFrame); }))
            << c.file << ": start frame " << testsupport::FrameNumber(startVideo->Frame()) << " (ffmpeg "
            << c.startFrame << "), end frame " << testsupport::FrameNumber(endVideo->Frame()) << " (ffmpeg "
            << c.endFrame << ")";
        dlg.SendCommand(platform::IDOK);
    }
}

// Recordings stored sideways or upside down with the turn that stands them
// upright: an MP4's display matrix (played by GStreamer, and with a late
// start as well) and a transport stream's orientation message in its H.264
// pictures (played through FFmpeg's libraries), both ways round. The
// splitter shows each upright: turned back the way it was recorded, its
// picture shows the number of the stored picture at that time; the wrong way
// round, or mirrored, none.
TEST(PreviewOddFiles, SidewaysRecordingIsShownUpright)
{
    mediagraph::SetGraphSinks(mediagraph::SinkChoice::Automatic, mediagraph::SinkChoice::Fake);
    ProgramFolder folder{"splitter-sideways"};
    const struct {
        std::string name, extension;
        std::vector<std::string> clipArgs, turnArgs;
        int recordedTurn;  // clockwise, from the upright picture back to the stored one
    } cases[] = {
        {"plain", "mp4", {}, {"-metadata:s:v:0", "rotate=90"}, 90},
        {"late", "mp4", {"-output_ts_offset", "100"}, {"-metadata:s:v:0", "rotate=90"}, 90},
        {"ts-anticlockwise", "ts", {}, {"-bsf:v", "h264_metadata=display_orientation=insert:rotate=90", "-f", "mpegts"}, 90},
        {"ts-clockwise", "ts", {}, {"-bsf:v", "h264_metadata=display_orientation=insert:rotate=270", "-f", "mpegts"}, 270},
        {"ts-upside-down", "ts", {}, {"-bsf:v", "h264_metadata=display_orientation=insert:rotate=180", "-f", "mpegts"}, 180},
    };
    for (const auto& c : cases) {
        const std::string clip =
            testsupport::MakeNumberedFormatClip(Format("Mp4"), 4.0, 25, c.clipArgs, c.clipArgs.empty() ? "" : "-" + c.name);
        ASSERT_FALSE(clip.empty());
        const std::string turned = folder.Path(c.name + "-rotated." + c.extension);
        std::vector<std::string> remux = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-c", "copy"};
        remux.insert(remux.end(), c.turnArgs.begin(), c.turnArgs.end());
        remux.push_back(turned);
        ASSERT_EQ(testsupport::RunProgram(remux), 0) << c.name;
        const std::string png = folder.Path(c.name + "-stored.png");
        ASSERT_EQ(testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-autorotate", "0", "-i", turned,
                                           "-ss", "2.4", "-frames:v", "1", png}),
                  0);
        const QImage stored(QString::fromStdString(png));
        const int storedFrame = testsupport::FrameNumber(stored);
        ASSERT_GE(storedFrame, 0) << c.name;
        const QSize upright = c.recordedTurn == 180 ? stored.size() : stored.size().transposed();
        auto recorded = [&](const QImage& shown) { return shown.transformed(QTransform().rotate(c.recordedTurn)); };

        CSplitterDlg dlg;
        dlg.SetFile(turned);
        dlg.SetTimes(0, 2, 3, 4);
        ASSERT_TRUE(dlg.Create());
        dlg.show();
        dlg.m_rangeSlider.SetSelectedRange(2.4, 3.0);
        dlg.OnRangeChanged(0);
        auto* video = dlg.m_staticStartFrame->findChild<mediagraph::VideoWidget*>();
        ASSERT_NE(video, nullptr);
        auto shownFrame = [&] { return testsupport::FrameNumber(recorded(video->Frame())); };
        // The picture comes at the size it is drawn, in the upright shape.
        auto uprightShape = [&] {
            const QImage frame = video->Frame();
            const double wide = frame.dotsPerMeterX() > 0 && frame.dotsPerMeterY() > 0
                                    ? double(frame.dotsPerMeterY()) / frame.dotsPerMeterX()
                                    : 1.0;
            return !frame.isNull() &&
                   std::abs(frame.width() * wide / frame.height() - double(upright.width()) / upright.height()) < 0.03;
        };
        EXPECT_TRUE(WaitFor([&] {
            return uprightShape() && shownFrame() >= 0 && std::abs(shownFrame() - storedFrame) <= 1;
        })) << c.name << ": shown " << video->Frame().width() << "x" << video->Frame().height() << ", frame "
            << shownFrame() << " (stored " << storedFrame << ")";
        dlg.SendCommand(platform::IDOK);
    }
}

// Where a picture lies in its area, as drawn: the box around what is not black.
QRect DrawnPicture(QWidget* video)
{
    const QImage drawn = video->grab().toImage();
    QRect box;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (qGray(drawn.pixel(x, y)) > 40)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Files whose pixels are not square (PAL and NTSC recordings, DVD-style
// widescreen) are drawn at the shape they state, letterboxed in the area as
// square-pixel files are, in the main window's preview and both splitter
// pictures, whether GStreamer (MP4) or FFmpeg's libraries (transport stream)
// play them; recorded sideways, at that shape turned upright. The shape is
// judged on the first picture shown: the picture never changes it.
TEST(PreviewShapes, PicturesAreDrawnAtTheShapeTheFileStates)
{
    mediagraph::SetGraphSinks(mediagraph::SinkChoice::Automatic, mediagraph::SinkChoice::Fake);
    struct Pixel {
        int num, den;
    };
    const std::vector<Pixel> pixels = {{1, 1}, {16, 15}, {64, 45}, {8, 9}, {32, 27}};
    const std::vector<Pixel> turnedPixels = {{64, 45}, {8, 9}};
    const struct {
        const char* name;
        const char* extension;
        std::vector<std::string> args;
        std::vector<std::string> turnArgs;  // stream-copied with these: recorded sideways
    } routes[] = {
        {"mp4", "mp4", {"-c:v", "libx264", "-c:a", "aac"}, {}},
        {"ts", "ts", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "mp2", "-f", "mpegts"}, {}},
        {"mp4-sideways", "mp4", {"-c:v", "libx264", "-c:a", "aac"}, {"-metadata:s:v:0", "rotate=90"}},
        {"ts-sideways",
         "ts",
         {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "mp2", "-f", "mpegts"},
         {"-bsf:v", "h264_metadata=display_orientation=insert:rotate=90", "-f", "mpegts"}},
    };
    const std::filesystem::path sidewaysDir = testsupport::MakeTempDir("sideways-shapes");
    for (const auto& route : routes) {
        const bool sideways = !route.turnArgs.empty();
        for (const auto& pixel : sideways ? turnedPixels : pixels) {
            const std::string shape = std::to_string(pixel.num) + "/" + std::to_string(pixel.den);
            testsupport::ClipSpec spec;
            spec.width = 176;
            spec.height = 144;
            spec.extension = route.extension;
            spec.videoSource = "color=c=0x909090:s=176x144:r=25:d=2,setsar=" + shape;
            spec.outputArgs = route.args;
            spec.tag = "grey-sar" + std::to_string(pixel.num) + "-" + std::to_string(pixel.den);
            std::string clip = testsupport::MakeClip(spec);
            ASSERT_FALSE(clip.empty());
            if (sideways) {
                const std::string turned = (sidewaysDir / (spec.tag + "." + route.extension)).string();
                std::vector<std::string> remux = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-c", "copy"};
                remux.insert(remux.end(), route.turnArgs.begin(), route.turnArgs.end());
                remux.push_back(turned);
                ASSERT_EQ(testsupport::RunProgram(remux), 0) << route.name;
                clip = turned;
            }
            QSize shown(int(std::lround(176.0 * pixel.num / pixel.den)), 144);
            if (sideways)
                shown.transpose();
            auto drawnAtShape = [&](mediagraph::VideoWidget* video) {
                const QSize expected = shown.scaled(video->size(), Qt::KeepAspectRatio);
                const QRect drawn = DrawnPicture(video);
                return std::abs(drawn.width() - expected.width()) <= 2 &&
                       std::abs(drawn.height() - expected.height()) <= 2 &&
                       std::abs(drawn.center().x() - video->rect().center().x()) <= 2 &&
                       std::abs(drawn.center().y() - video->rect().center().y()) <= 2;
            };
            auto describe = [&](mediagraph::VideoWidget* video) {
                const QRect drawn = DrawnPicture(video);
                const QSize expected = shown.scaled(video->size(), Qt::KeepAspectRatio);
                return std::to_string(drawn.width()) + "x" + std::to_string(drawn.height()) + " drawn in " +
                       std::to_string(video->width()) + "x" + std::to_string(video->height()) + ", not " +
                       std::to_string(expected.width()) + "x" + std::to_string(expected.height());
            };
            SCOPED_TRACE(std::string(route.name) + " with " + shape + " pixels");
            {
                MainPreview p;
                p.AddAndSelect(clip);
                p.dlg->PlayPreview();
                p.dlg->PausePreview();
                ASSERT_TRUE(WaitFor([&] { return ShowsPicture(p.Video()); })) << "preview: no picture";
                EXPECT_TRUE(drawnAtShape(p.Video())) << "preview: " << describe(p.Video());
            }
            CSplitterDlg dlg;
            dlg.SetFile(clip);
            dlg.SetTimes(0, 0, 1, 2);
            ASSERT_TRUE(dlg.Create());
            dlg.show();
            for (QWidget* area : {static_cast<QWidget*>(dlg.m_staticStartFrame), static_cast<QWidget*>(dlg.m_staticEndFrame)}) {
                auto* video = area->findChild<mediagraph::VideoWidget*>();
                ASSERT_NE(video, nullptr);
                ASSERT_TRUE(WaitFor([&] { return ShowsPicture(video); })) << "splitter: no picture";
                EXPECT_TRUE(drawnAtShape(video)) << "splitter: " << describe(video);
            }
            dlg.SendCommand(platform::IDOK);
        }
    }
}

// While no picture can come, Play, a seek and opening the splitter all
// return; once pictures pass, the first picture and the length arrive.
TEST(PreviewAsync, PlaySeekAndTheSplitterReturnBeforeThePicture)
{
    const std::string clip = testsupport::MakeFormatClip(Format("Mp4"));
    ASSERT_FALSE(clip.empty());
    testsupport::PictureGate gate;
    MainPreview p;
    testsupport::PictureGate::Opener opener{gate};
    p.AddAndSelect(clip);

    p.dlg->PlayPreview();
    EXPECT_EQ(p.dlg->m_nPreviewState, PREVIEW_PLAYING);
    EXPECT_TRUE(platform::IsTimerRunning(p.dlg.get(), 100));
    EXPECT_EQ(p.dlg->m_dPreviewDuration, 0.0);
    ASSERT_NE(p.Video(), nullptr);
    EXPECT_EQ(p.Video()->FramesShown(), 0);
    EXPECT_EQ(p.dlg->m_previewPlayer.SeekTo(1.0), 1);

    CSplitterDlg split;
    split.SetFile(clip);
    split.SetTimes(0, 0, 1, 2);
    ASSERT_TRUE(split.Create());
    split.show();
    auto* startVideo = split.m_staticStartFrame->findChild<mediagraph::VideoWidget*>();
    auto* endVideo = split.m_staticEndFrame->findChild<mediagraph::VideoWidget*>();
    ASSERT_TRUE(startVideo && endVideo);
    EXPECT_EQ(startVideo->FramesShown() + endVideo->FramesShown(), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.folder.messages.empty());

    gate.Open();
    EXPECT_TRUE(WaitFor([&] { return ShowsPicture(startVideo) && ShowsPicture(endVideo); }));
    split.SendCommand(platform::IDOK);
    ASSERT_TRUE(WaitFor([&] { return ShowsPicture(p.Video()) && p.dlg->m_dPreviewDuration > 0.0; }));
    EXPECT_NEAR(p.dlg->m_dPreviewDuration, 2.0, 0.25);
    EXPECT_TRUE(p.Video()->isVisible());
    EXPECT_TRUE(p.folder.messages.empty());
    EXPECT_EQ(p.dlg->m_nPreviewState, PREVIEW_PLAYING);
}

// A listed file that became unreadable: the user is told, nothing plays.
TEST(PreviewUndecodable, MainWindowSaysSoAndStaysStopped)
{
    MainPreview p;
    const std::string copy = p.folder.Path("damaged.mpg");
    std::filesystem::copy_file(testsupport::MakeFormatClip(testsupport::PreviewFormats().front()), copy);
    p.AddAndSelect(copy);
    {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 20000; ++i)
            out.put(static_cast<char>((i * 7919) % 251));
    }
    p.dlg->PlayPreview();
    // Play returns at once; the graph's thread finds the file undecodable and tells the window.
    ASSERT_TRUE(WaitFor([&] { return !p.folder.messages.empty(); }));
    ASSERT_EQ(p.folder.messages.size(), 1u);
    EXPECT_EQ(p.folder.messages[0].text, "The file \"" + copy + "\" can not be previewed.");
    EXPECT_EQ(p.folder.messages[0].caption, "Error");
    EXPECT_EQ(p.folder.messages[0].type, platform::MB_OK | platform::MB_ICONERROR);
    EXPECT_EQ(p.dlg->m_nPreviewState, PREVIEW_STOPPED);
    EXPECT_FALSE(p.dlg->m_previewPlayer.HasGraph());
    EXPECT_FALSE(platform::IsTimerRunning(p.dlg.get(), 100));
    EXPECT_EQ(p.dlg->m_sliderPosition.value(), 0);
    EXPECT_EQ(p.Video(), nullptr);
    // Nothing else changed: the row is still there, and Play asks again.
    EXPECT_EQ(p.dlg->m_listFiles.GetItemCount(), 1);
    p.dlg->PlayPreview();
    EXPECT_TRUE(WaitFor([&] { return p.folder.messages.size() == 2u; }));
}

// An MP4 whose media data are pseudo-random bytes, its index in front
// whole: the main window and the splitter say it cannot be previewed, as for
// any file nothing decodes, and leave nothing reading it.
TEST(PreviewUndecodable, FileWhoseDataDoNotDecodeIsSaidSo)
{
    const std::string clip = testsupport::MakeNumberedFormatClip(Format("Mp4"), 20.0, 25,
                                                                 {"-movflags", "+faststart"}, "-faststart");
    ASSERT_FALSE(clip.empty());
    const std::string garbage =
        DamagedCopy(clip, (testsupport::MakeTempDir("garbage-data") / "garbage.mp4").string(), [](std::string& b) {
            uint32_t random = 2024;
            for (size_t at = 0; at + 8 <= b.size();) {
                const size_t size = size_t(uint8_t(b[at])) << 24 | size_t(uint8_t(b[at + 1])) << 16 |
                                    size_t(uint8_t(b[at + 2])) << 8 | size_t(uint8_t(b[at + 3]));
                if (size < 8)
                    break;
                for (size_t i = at + 8; b.compare(at + 4, 4, "mdat") == 0 && i < std::min(at + size, b.size()); ++i) {
                    random = random * 1103515245u + 12345u;
                    b[i] = char(random >> 16);
                }
                at += size;
            }
        });
    const std::string text = "The file \"" + garbage + "\" can not be previewed.";
    {
        MainPreview p;
        p.AddAndSelect(garbage);
        p.dlg->PlayPreview();
        ASSERT_TRUE(WaitFor([&] { return !p.folder.messages.empty(); }));
        EXPECT_EQ(p.folder.messages[0].text, text);
        EXPECT_EQ(p.dlg->m_nPreviewState, PREVIEW_STOPPED);
        EXPECT_FALSE(p.dlg->m_previewPlayer.HasGraph());
    }
    ProgramFolder folder{"splitter-garbage"};
    CSplitterDlg dlg;
    dlg.SetFile(garbage);
    dlg.SetTimes(0, 2, 5, 20);
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return !folder.messages.empty(); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(folder.messages[0].text, text);
    EXPECT_EQ(dlg.m_staticStartFrame->findChild<mediagraph::VideoWidget*>(), nullptr);
    // Nothing reads the file on, once the graphs let go of are gone.
    ASSERT_TRUE(WaitFor([] { return mediagraph::GraphsBeingTornDown() == 0; }));
    const uint64_t read = mediagraph::FfmpegPacketsRead();
    QElapsedTimer waited;
    waited.start();
    WaitFor([&] { return waited.elapsed() > 300; });
    EXPECT_EQ(mediagraph::FfmpegPacketsRead(), read);
    dlg.SendCommand(platform::IDOK);
}

// A 10 s H.264 Matroska file whose bytes after its first 4 KB are
// pseudo-random: it shows one picture and ends. Played in the main window or
// in the splitter, the user is told it cannot be previewed, and nothing
// plays on (the main window's preview loops at the end).
TEST(PreviewUndecodable, FileThatTurnsToGarbageAfterItsStartIsSaidSo)
{
    testsupport::ClipSpec spec;
    spec.seconds = 10.0;
    spec.width = 640;
    spec.height = 480;
    spec.extension = "mkv";
    spec.outputArgs = {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac"};
    spec.tag = "x264";
    const std::string clip = testsupport::MakeClip(spec);
    ASSERT_FALSE(clip.empty());
    const std::string garbage =
        DamagedCopy(clip, (testsupport::MakeTempDir("garbage-after") / "garbage.mkv").string(), [](std::string& b) {
            uint32_t random = 4096;
            for (size_t i = 4096; i < b.size(); ++i) {
                random = random * 1103515245u + 12345u;
                b[i] = char(random >> 16);
            }
        });
    const std::string text = "The file \"" + garbage + "\" can not be previewed.";
    {
        MainPreview p;
        p.AddAndSelect(garbage);
        p.dlg->PlayPreview();
        ASSERT_TRUE(WaitFor([&] { return !p.folder.messages.empty(); }));
        EXPECT_EQ(p.folder.messages[0].text, text);
        EXPECT_EQ(p.dlg->m_nPreviewState, PREVIEW_STOPPED);
        EXPECT_FALSE(p.dlg->m_previewPlayer.HasGraph());
    }
    ProgramFolder folder{"splitter-garbage-after"};
    CSplitterDlg dlg;
    dlg.SetFile(garbage);
    dlg.SetTimes(0, 0, 10, 10);
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    dlg.OnPlayPause();
    ASSERT_TRUE(WaitFor([&] { return !folder.messages.empty(); }));
    EXPECT_EQ(folder.messages[0].text, text);
    EXPECT_EQ(dlg.m_nPlayState, PREVIEW_STOPPED);
    EXPECT_FALSE(dlg.m_startPlayer.HasGraph());
    EXPECT_FALSE(dlg.m_endPlayer.HasGraph());
    dlg.SendCommand(platform::IDOK);
}

TEST(PreviewUndecodable, SplitterSaysSoOnceAndKeepsItsTimes)
{
    ProgramFolder folder{"splitter-undecodable"};
    const std::string noise = folder.Path("noise.vob");
    {
        std::ofstream out(noise, std::ios::binary);
        for (int i = 0; i < 20000; ++i)
            out.put(static_cast<char>((i * 7919) % 251));
    }
    CSplitterDlg dlg;
    dlg.SetFile(noise);
    dlg.SetTimes(0, 2, 5, 10);
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return !folder.messages.empty(); }));
    // Both frames' graphs fail; the user is told once.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(folder.messages[0].text, "The file \"" + noise + "\" can not be previewed.");
    EXPECT_EQ(dlg.m_staticStartFrame->findChild<mediagraph::VideoWidget*>(), nullptr);
    EXPECT_EQ(dlg.m_editStart.text(), "00:00:02");
    // Play tells again and stays on the Play state.
    dlg.OnPlayPause();
    EXPECT_TRUE(WaitFor([&] { return folder.messages.size() == 2u; }));
    EXPECT_EQ(dlg.m_nPlayState, PREVIEW_STOPPED);
    dlg.SendCommand(platform::IDOK);
    int start = 0, end = 0;
    dlg.GetTimes(nullptr, &start, &end, nullptr);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 5);
}

}  // namespace
