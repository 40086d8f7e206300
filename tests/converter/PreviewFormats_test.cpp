// The main window's preview and the Video Splitter on real GStreamer, for
// every format the converter writes: pictures, seeks and lengths; and the
// message for a file that nothing can decode.
#include "COstradeDlg.h"
#include "CSplitterDlg.h"
#include "FormatClips.h"
#include "OstradeTestEnv.h"
#include "PictureGate.h"
#include "WaitFor.h"
#include "WindowTimer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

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

INSTANTIATE_TEST_SUITE_P(Formats, PreviewFormat, ::testing::ValuesIn(testsupport::PreviewFormats()),
                         [](const auto& info) { return info.param.name; });

testsupport::FormatClip FormatNamed(const std::string& name)
{
    for (const auto& format : testsupport::PreviewFormats())
        if (format.name == name)
            return format;
    return {};
}

// While no picture can come, Play, a seek and opening the splitter all
// return; once pictures pass, the first picture and the length arrive.
TEST(PreviewAsync, PlaySeekAndTheSplitterReturnBeforeThePicture)
{
    const std::string clip = testsupport::MakeFormatClip(FormatNamed("Mp4"));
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
