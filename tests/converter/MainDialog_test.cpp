// The main window: start-up, the profile list, the binding of the panel to
// the selected row, adding and removing files, Browse, Open and help.
#include "COstradeDlg.h"
#include "HtmlHelp.h"
#include "MediaGraph.h"
#include "OstradeGlobals.h"
#include "OstradeTestEnv.h"
#include "ProfileString.h"
#include "SkinKit.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace {

// Each test gets a program folder holding the test profiles, written before any dialog opens.
struct MainFixture : ::testing::Test {
    MainFixture() : folder("maindlg") { WriteTestProfiles(folder); }
    std::unique_ptr<COstradeDlg> Open() {
        auto dlg = std::make_unique<COstradeDlg>();
        EXPECT_TRUE(dlg->Create());
        dlg->resize(dlg->size());
        return dlg;
    }
    static std::string Value(const Profile* p, const std::string& key) {
        for (const auto& r : p->parameters)
            if (r->key == key) return r->value;
        return "<none>";
    }
    // Each row's item data holds its ConversionJob pointer.
    static ConversionJob* Job(COstradeDlg& dlg, int row) {
        return static_cast<ConversionJob*>(dlg.m_listFiles.GetItemData(row));
    }
    // Searches categories, then their rows, by label; nullptr tells a test the row is absent.
    static COptionTreeRow* PanelRow(COstradeDlg& dlg, const std::string& category, const std::string& label) {
        for (auto& cat : dlg.m_profileManager.Tree().GetRootItem()->Children())
            if (cat->GetLabel() == category)
                for (auto& item : cat->Children())
                    if (item->GetLabel() == label) return item.get();
        return nullptr;
    }
    // Files the open-file dialog "chooses".
    void Choose(std::vector<std::string> paths) {
        SetFileDialogHook([paths](const FileDialogRequest& r, std::vector<std::string>* out) {
            EXPECT_TRUE(r.multiSelect);
            EXPECT_EQ(r.filters.size(), 14u);
            EXPECT_EQ(r.initialFilter, 0);
            *out = paths;
            return true;
        });
    }
    std::string Clip(double seconds) {
        testsupport::ClipSpec spec;
        spec.seconds = seconds;
        spec.width = 160;
        spec.height = 120;
        return testsupport::MakeClip(spec);
    }
    // A file holding plain text, so probing it fails.
    std::string Junk(const std::string& name) {
        folder.Write(name, "this is not a video");
        return folder.Path(name);
    }

    ProgramFolder folder;
};

TEST_F(MainFixture, StartsWithoutConfig) {
    testsupport::TempHome home;  // no desktop settings: Videos in the home folder
    auto dlg = Open();
    EXPECT_EQ(dlg->windowTitle().toStdString(), "Corvane Ostrade 1.0.1");
    EXPECT_EQ(dlg->m_editOutputDir.text().toStdString(), (home.Path() / "Videos").string());
    EXPECT_FALSE(dlg->m_chkShutdown.isChecked());
    EXPECT_TRUE(dlg->m_chkAutoOpen.isChecked());
    // With two listed profiles, stored index 1 picks the second.
    ASSERT_EQ(dlg->m_comboProfile.count(), 2);  // the file without a Name is not listed
    EXPECT_EQ(dlg->m_comboProfile.itemText(0).toStdString(), "MP4 Video");  // a_mp4.pf before b_avi.pf
    EXPECT_EQ(dlg->m_comboProfile.currentIndex(), 0);
    EXPECT_EQ(dlg->m_strProfileName, "MP4 Video");
    // The panel shows the chosen profile, read-only, over the group box.
    COptionTreeRow* rate = PanelRow(*dlg, "Video", "Bit Rate");
    ASSERT_NE(rate, nullptr);
    EXPECT_TRUE(rate->IsReadOnly());
    EXPECT_EQ(rate->GetWindowText(), "200");
    // The option tree must lie inside the profile group box.
    EXPECT_TRUE(dlg->m_staticProfileFrame.geometry().contains(dlg->m_profileManager.Tree().GetSafeHwnd()->geometry()));
    // Empty-list look, menu bar, no default push button.
    EXPECT_EQ(dlg->m_listFiles.GetView(), unsigned(LVS_SMALLICON));
    EXPECT_TRUE(dlg->m_listFiles.HasBkImage());
    EXPECT_EQ(dlg->m_listFiles.GetColumnCount(), 0);
    EXPECT_NE(dlg->findChild<QMenuBar*>(), nullptr);
    // No push button is the default, so Enter presses none.
    for (QPushButton* b : dlg->findChildren<QPushButton*>()) EXPECT_FALSE(b->isDefault());
    EXPECT_EQ(dlg->m_btnAdd.toolTip().toStdString(), "Add media file to control list");
    EXPECT_EQ(dlg->m_btnStopConvert.toolTip().toStdString(), "Stop convert");
    EXPECT_EQ(g_configPath, folder.Path("config.ini"));
}

TEST_F(MainFixture, StartsWithConfig) {
    // g_shutdownWhenDone is a global that carries over between tests, so it is reset first.
    g_shutdownWhenDone = 0;
    folder.Write("config.ini", "[Config]\nversion=2.5\nSoftName=My Converter\nOutput=/srv/out\nProfileID=1\n");
    auto dlg = Open();
    EXPECT_EQ(dlg->windowTitle().toStdString(), "My Converter 2.5");
    EXPECT_EQ(dlg->m_editOutputDir.text().toStdString(), "/srv/out");
    EXPECT_FALSE(dlg->m_chkShutdown.isChecked());
    EXPECT_TRUE(dlg->m_chkAutoOpen.isChecked());
    EXPECT_EQ(dlg->m_comboProfile.currentIndex(), 1);
    EXPECT_EQ(dlg->m_strProfileName, "AVI Video");
    EXPECT_NE(PanelRow(*dlg, "Audio", "Bit Rate"), nullptr);
}

TEST_F(MainFixture, StoredProfileIndex) {
    struct Case {
        const char* stored;
        int index;
        const char* name;
    } cases[] = {{"3", -1, ""}, {"-1", -1, ""}, {"abc", 0, "MP4 Video"}, {"1", 1, "AVI Video"}};
    for (const Case& c : cases) {
        folder.Write("config.ini", std::string("[Config]\nProfileID=") + c.stored + "\n");
        auto dlg = Open();
        EXPECT_EQ(dlg->m_comboProfile.currentIndex(), c.index) << c.stored;
        EXPECT_EQ(dlg->m_strProfileName, c.name) << c.stored;
        if (c.index < 0) {
            EXPECT_TRUE(dlg->m_profileManager.Tree().GetRootItem()->Children().empty());
        }
    }
    // A choice stores its own index.
    auto dlg = Open();
    dlg->m_comboProfile.setCurrentIndex(1);
    dlg->OnProfileChanged();
    // The choice writes its own index back to config.ini.
    EXPECT_EQ(GetProfileString("Config", "ProfileID", "", 8, folder.Path("config.ini")), "1");
    EXPECT_EQ(dlg->m_strProfileName, "AVI Video");
    EXPECT_NE(PanelRow(*dlg, "Audio", "Bit Rate"), nullptr);
}

// The columns fit the list: three short rows show no horizontal scroll bar.
TEST_F(MainFixture, ShortRowsShowNoHorizontalScrollBar) {
    // In the program's own skin, as the user sees it.
    platform::SkinKitStartup();
    platform::SkinKitOpenSkin(testsupport::BinDir() + "x-plus.smf");
    platform::SkinKitUseDialogSkin("Dialog");
    // The scope guard shuts the skin down even if an assertion ends the test early.
    const auto unskin = qScopeGuard([] { platform::SkinKitShutdown(); });
    auto dlg = Open();
    dlg->show();
    const std::string a = Clip(2.0), b = Clip(3.0);
    // The same clip chosen twice gives two rows: duplicates are not refused.
    Choose({a, b, a});
    dlg->AddFiles();
    ASSERT_EQ(dlg->m_listFiles.GetItemCount(), 3);
    // The list lays itself out on its own timers.
    const auto fits = [&] {
        return !dlg->m_listFiles.horizontalScrollBar()->isVisible() &&
               dlg->m_listFiles.horizontalHeader()->length() <= dlg->m_listFiles.viewport()->width();
    };
    // WaitFor polls because the list lays itself out on timers.
    EXPECT_TRUE(testsupport::WaitFor(fits)) << "the columns never fit: " << dlg->m_listFiles.horizontalHeader()->length()
                                            << " in " << dlg->m_listFiles.viewport()->width();
}

TEST_F(MainFixture, ThreeFilesWithAnUndecodableMiddleOne) {
    auto dlg = Open();
    const std::string a = Clip(2.0), bad = Junk("broken.avi"), c = Clip(3.0);
    Choose({a, bad, c});
    dlg->AddFiles();
    // Only the undecodable file is reported; the files around it are still added.
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(folder.messages[0].text, "The file \"broken.avi\" can not be decoded.");
    EXPECT_EQ(folder.messages[0].caption, "Error");
    EXPECT_EQ(folder.messages[0].type, platform::MB_OK | platform::MB_ICONERROR);
    ASSERT_EQ(dlg->m_listFiles.GetItemCount(), 2);
    EXPECT_EQ(dlg->m_bListEmpty, 0);
    EXPECT_EQ(dlg->m_listFiles.GetView(), unsigned(LVS_REPORT));
    EXPECT_FALSE(dlg->m_listFiles.HasBkImage());
    EXPECT_EQ(dlg->m_listFiles.GetColumnCount(), 6);
    EXPECT_EQ(dlg->m_listFiles.GetHeaderImage(0), 2);  // every row ticked
    const std::vector<std::string> titles = {"", "Video File", "Target", "Start", "End", "Status"};
    for (int col = 0; col < 6; ++col)
        EXPECT_EQ(dlg->m_listFiles.horizontalHeaderItem(col)->text().toStdString(), titles[col]);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(dlg->m_listFiles.GetCellCheck(row, COL_CHECK), 1);
        EXPECT_EQ(dlg->m_listFiles.GetItemText(row, COL_TARGET), "MP4");  // no SName: Format upper-cased
        EXPECT_EQ(dlg->m_listFiles.GetItemText(row, COL_START), "00:00:00");
        EXPECT_EQ(dlg->m_listFiles.GetItemText(row, COL_STATUS), "Ready");
        ASSERT_NE(Job(*dlg, row), nullptr);
        EXPECT_NE(Job(*dlg, row)->profile, nullptr);
    }
    EXPECT_EQ(Job(*dlg, 0)->sourcePath, a);
    EXPECT_EQ(Job(*dlg, 1)->sourcePath, c);
    std::string name;
    FileNamePart(c, &name);
    EXPECT_EQ(dlg->m_listFiles.GetItemText(1, COL_FILE), name);
    // The probe adds a second to the measured length.
    EXPECT_EQ(dlg->m_listFiles.GetItemText(1, COL_END), "00:00:04");
    // The last added row becomes selected and current, and the panel binds to it as editable.
    EXPECT_EQ(dlg->m_listFiles.GetSelectedRow(), 1);
    EXPECT_EQ(dlg->m_nCurrentItem, 1);
    EXPECT_FALSE(PanelRow(*dlg, "Video", "Bit Rate")->IsReadOnly());  // bound to the row

    // All chosen files refused: the last row is selected.
    folder.messages.clear();
    // Row 0 is selected, but when every chosen file is refused the selection goes back to the last
    // row.
    dlg->m_listFiles.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    Choose({bad});
    dlg->AddFiles();
    EXPECT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(dlg->m_listFiles.GetItemCount(), 2);
    EXPECT_EQ(dlg->m_listFiles.GetSelectedRow(), 1);

    // Cancel adds nothing.
    SetFileDialogHook([](const FileDialogRequest&, std::vector<std::string>*) { return false; });
    dlg->AddFiles();
    EXPECT_EQ(dlg->m_listFiles.GetItemCount(), 2);
}

TEST_F(MainFixture, RowKeepsItsOwnEditedProfileAcrossSelection) {
    auto dlg = Open();
    Choose({Clip(2.0), Clip(3.0)});
    dlg->AddFiles();
    ASSERT_EQ(dlg->m_listFiles.GetItemCount(), 2);
    Profile* row0 = Job(*dlg, 0)->profile;

    // Selecting a row binds the panel to that row's own profile object, so an edit goes straight
    // into it.
    dlg->m_listFiles.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ASSERT_EQ(dlg->m_nCurrentItem, 0);
    auto* title = static_cast<COptionTreeEditRow*>(PanelRow(*dlg, "General", "Title"));
    ASSERT_NE(title, nullptr);
    title->Editor()->setText("My title");  // the user edits row 0's title

    // Changing rows keeps row 0's edit and shows row 1's own title from its profile.
    dlg->m_listFiles.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(dlg->m_nCurrentItem, 1);
    EXPECT_EQ(Value(row0, "title"), "My title");
    EXPECT_EQ(Value(Job(*dlg, 1)->profile, "title"), "Hello");
    EXPECT_EQ(PanelRow(*dlg, "General", "Title")->GetWindowText(), "Hello");
    // Nothing the user did not edit changed.
    for (auto [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"b", "200"}, {"vcodec", "libx264"}, {"ab", "32"}, {"ac", "2 (Stereo)"}, {"croptop", "4"},
             {"cropbottom", "8"}, {"r", "25.0"}, {"s", "320x240"}})
        EXPECT_EQ(Value(row0, key), value) << key;

    // Deselecting greys the panel and keeps the values; reselecting shows them.
    dlg->m_listFiles.SetItemState(1, 0, LVIS_SELECTED);
    EXPECT_EQ(dlg->m_nCurrentItem, -1);
    EXPECT_TRUE(PanelRow(*dlg, "General", "Title")->IsReadOnly());
    dlg->m_listFiles.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(PanelRow(*dlg, "General", "Title")->GetWindowText(), "My title");
    EXPECT_EQ(PanelRow(*dlg, "Video", "Bit Rate")->GetWindowText(), "200");
    EXPECT_EQ(PanelRow(*dlg, "Video", "Video Codec")->GetWindowText(), "libx264");
    EXPECT_TRUE(PanelRow(*dlg, "Video", "Frame Rate")->IsReadOnly());  // READONLY stays locked
    // The row keeps the same profile object through all of this, not a copy.
    EXPECT_EQ(Job(*dlg, 0)->profile, row0);
}

TEST_F(MainFixture, ComboChangeGivesTheSelectedRowAFreshProfile) {
    auto dlg = Open();
    Choose({Clip(2.0), Clip(2.5)});
    dlg->AddFiles();
    dlg->m_listFiles.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    static_cast<COptionTreeEditRow*>(PanelRow(*dlg, "General", "Title"))->Editor()->setText("lost");

    // With row 0 selected, the combo replaces that row's profile with a fresh AVI profile, so its
    // edited title is lost.
    dlg->m_comboProfile.setCurrentIndex(1);
    dlg->OnProfileChanged();
    Profile* p = Job(*dlg, 0)->profile;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, "AVI Video");
    EXPECT_EQ(Value(p, "b"), "1200");
    EXPECT_EQ(dlg->m_listFiles.GetItemText(0, COL_TARGET), "AVI");
    EXPECT_EQ(dlg->m_listFiles.GetItemText(1, COL_TARGET), "MP4");  // the other row keeps its own
    EXPECT_FALSE(PanelRow(*dlg, "Video", "Bit Rate")->IsReadOnly());
    // The AVI profile's panel has no General/Title row.
    EXPECT_EQ(PanelRow(*dlg, "General", "Title"), nullptr);

    // Reselecting row 1 shows its profile's entry in the combo box.
    dlg->m_listFiles.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(dlg->m_comboProfile.currentIndex(), 0);
    EXPECT_EQ(dlg->m_strProfileName, "MP4 Video");

    // With no row selected a choice changes no row; new rows take it.
    dlg->m_listFiles.SetItemState(1, 0, LVIS_SELECTED);
    dlg->m_comboProfile.setCurrentIndex(1);
    dlg->OnProfileChanged();
    EXPECT_EQ(Job(*dlg, 1)->profile->name, "MP4 Video");
    Choose({Clip(2.0)});
    dlg->AddFiles();
    EXPECT_EQ(dlg->m_listFiles.GetItemText(2, COL_TARGET), "AVI");
}

TEST_F(MainFixture, RemoveAndRemoveAllKeepTheListConsistent) {
    auto dlg = Open();
    const std::string a = Clip(2.0), b = Clip(2.5), c = Clip(3.0);
    Choose({a, b, c});
    dlg->AddFiles();
    ASSERT_EQ(dlg->m_listFiles.GetItemCount(), 3);

    // After AddFiles the last row (c) is selected, so that is the row removed.
    dlg->RemoveItem();  // the last row: the new last row becomes current
    EXPECT_EQ(dlg->m_listFiles.GetItemCount(), 2);
    EXPECT_EQ(dlg->m_nCurrentItem, 1);
    EXPECT_EQ(dlg->m_listFiles.GetSelectedRow(), 1);
    EXPECT_EQ(Job(*dlg, 1)->sourcePath, b);

    dlg->m_listFiles.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // Removing row 0 makes b, which moved up to index 0, the current row, and the panel stays
    // bound to it.
    dlg->RemoveItem();  // the first: the row that took its place becomes current
    EXPECT_EQ(dlg->m_listFiles.GetItemCount(), 1);
    EXPECT_EQ(dlg->m_nCurrentItem, 0);
    EXPECT_EQ(Job(*dlg, 0)->sourcePath, b);
    EXPECT_FALSE(PanelRow(*dlg, "Video", "Bit Rate")->IsReadOnly());

    // Removing the only row brings back the empty look. Both removals after that are no-ops on an
    // empty list.
    dlg->RemoveItem();  // the only row: back to the empty look
    EXPECT_EQ(dlg->m_listFiles.GetItemCount(), 0);
    EXPECT_EQ(dlg->m_bListEmpty, 1);
    EXPECT_EQ(dlg->m_listFiles.GetColumnCount(), 0);
    EXPECT_TRUE(dlg->m_listFiles.HasBkImage());
    EXPECT_EQ(dlg->m_nCurrentItem, -1);
    dlg->RemoveItem();  // nothing to remove
    dlg->RemoveAllItems();

    Choose({a, b});
    dlg->AddFiles();
    EXPECT_EQ(dlg->m_listFiles.GetColumnCount(), 6);
    // Unlike removing rows one by one, Remove all keeps the columns, and m_bListEmpty stays 0.
    dlg->RemoveAllItems();
    EXPECT_EQ(dlg->m_listFiles.GetItemCount(), 0);
    EXPECT_EQ(dlg->m_nCurrentItem, -1);
    EXPECT_EQ(dlg->m_bListEmpty, 0);  // the columns stay
    EXPECT_EQ(dlg->m_listFiles.GetColumnCount(), 6);
    Choose({c});
    dlg->AddFiles();
    EXPECT_EQ(dlg->m_listFiles.GetItemCount(), 1);
    EXPECT_EQ(dlg->m_listFiles.GetColumnCount(), 6);
}

// Removing the row whose file plays in the preview (alone or with Remove
// all) stops the preview, and Play does not bring the file back; removing
// another row leaves the preview playing.
TEST_F(MainFixture, RemovingThePreviewedRowStopsThePreview) {
    mediagraph::SetGraphSinks(mediagraph::SinkChoice::Automatic, mediagraph::SinkChoice::Fake);
    const std::string a = Clip(2.0), b = Clip(2.5);
    enum Removal { PlayingRow, OtherRow, AllRows };
    // Each kind of removal runs on a fresh dialog that plays row 0 (a).
    for (Removal removal : {PlayingRow, OtherRow, AllRows}) {
        SCOPED_TRACE(removal);
        auto dlg = Open();
        Choose({a, b});
        dlg->AddFiles();
        ASSERT_EQ(dlg->m_listFiles.GetItemCount(), 2);
        dlg->m_listFiles.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        dlg->PlayPreview();
        ASSERT_EQ(dlg->m_nPreviewState, PREVIEW_PLAYING);
        auto video = [&] { return dlg->m_staticPreview.findChild<mediagraph::VideoWidget*>(); };
        // Waiting for a shown frame makes sure the preview really plays before anything is
        // removed.
        ASSERT_TRUE(testsupport::WaitFor([&] { return video() && video()->FramesShown() > 0; }));

        // Selecting row 1 makes RemoveItem take the row that is not playing.
        if (removal == OtherRow)
            dlg->m_listFiles.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        if (removal == AllRows)
            dlg->RemoveAllItems();
        else
            dlg->RemoveItem();

        if (removal == OtherRow) {
            EXPECT_EQ(dlg->m_nPreviewState, PREVIEW_PLAYING);
            ASSERT_NE(video(), nullptr);
            const int shown = video()->FramesShown();
            // A rising frame count shows the preview kept playing.
            EXPECT_TRUE(testsupport::WaitFor([&] { return video() && video()->FramesShown() > shown; }));
            dlg->StopPreview();
            continue;
        }
        EXPECT_EQ(dlg->m_nPreviewState, PREVIEW_STOPPED);
        EXPECT_FALSE(dlg->m_previewPlayer.HasGraph());
        EXPECT_EQ(video(), nullptr);
        EXPECT_EQ(dlg->m_sliderPosition.value(), 0);
        // Play now plays the row that became current, or nothing at all.
        dlg->PlayPreview();
        if (removal == AllRows) {
            EXPECT_EQ(dlg->m_nPreviewState, PREVIEW_STOPPED);
            EXPECT_FALSE(dlg->m_previewPlayer.HasGraph());
        } else {
            EXPECT_EQ(dlg->m_nPreviewState, PREVIEW_PLAYING);
            EXPECT_EQ(dlg->m_previewPlayer.File(), b);
        }
        dlg->StopPreview();
        EXPECT_TRUE(folder.messages.empty());
    }
}

TEST_F(MainFixture, MovingRowsKeepsTheirRecords) {
    auto dlg = Open();
    const std::string a = Clip(2.0), b = Clip(2.5);
    Choose({a, b});
    dlg->AddFiles();
    // Row 1 is unticked so the tick can be seen moving with its row.
    dlg->m_listFiles.SetCellCheck(1, COL_CHECK, 0);
    ConversionJob* jb = Job(*dlg, 1);
    // Moving down from the last row, or up from the first, changes nothing.
    dlg->MoveItemDown();  // already last
    EXPECT_EQ(Job(*dlg, 1), jb);
    dlg->MoveItemUp();
    EXPECT_EQ(Job(*dlg, 0), jb);
    EXPECT_EQ(dlg->m_listFiles.GetCellCheck(0, COL_CHECK), 0);
    EXPECT_EQ(dlg->m_nCurrentItem, 0);
    EXPECT_EQ(dlg->m_listFiles.GetSelectedRow(), 0);
    dlg->MoveItemUp();  // already first
    EXPECT_EQ(Job(*dlg, 0), jb);
    dlg->MoveItemDown();
    EXPECT_EQ(Job(*dlg, 1), jb);
}

TEST_F(MainFixture, DroppedFilesAreAddedInDropOrder) {
    auto dlg = Open();
    const std::string a = Clip(2.0), b = Clip(3.0), bad = Junk("bad.mp4");
    // Rows follow the drop order b then a; the bad file is skipped with one message, and the last
    // added row ends up selected.
    DropFiles drop{{b, bad, a}};
    dlg->m_listFiles.OnDropFiles(&drop);
    ASSERT_EQ(dlg->m_listFiles.GetItemCount(), 2);
    EXPECT_EQ(Job(*dlg, 0)->sourcePath, b);
    EXPECT_EQ(Job(*dlg, 1)->sourcePath, a);
    EXPECT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(dlg->m_listFiles.GetSelectedRow(), 1);
}

TEST_F(MainFixture, FilesDroppedDuringARunLeaveTheRunsEncoderAlone) {
    auto dlg = Open();
    // The run is faked with the flag alone, and the encoder type is left as a run would leave it
    // partway through.
    dlg->m_bRunInProgress = true;
    dlg->m_encoderSetup.encoderType = ENCODER_REALMEDIA;  // as a run leaves it mid-way
    const std::string a = Clip(2.0);
    DropFiles drop{{a}};
    dlg->m_listFiles.OnDropFiles(&drop);
    // A drop during a run leaves the encoder setup alone and shows no message, unlike the case
    // without a run below.
    EXPECT_EQ(dlg->m_encoderSetup.encoderType, ENCODER_REALMEDIA);
    EXPECT_TRUE(folder.messages.empty());
    ASSERT_EQ(dlg->m_listFiles.GetItemCount(), 1);
    // The 2 s clip plus the probe's second gives 3 s.
    EXPECT_EQ(dlg->m_listFiles.GetItemText(0, COL_END), "00:00:03");
    // Removing is refused while the worker may visit the rows.
    dlg->RemoveItem();
    dlg->RemoveAllItems();
    EXPECT_EQ(dlg->m_listFiles.GetItemCount(), 1);
    dlg->m_bRunInProgress = false;
}

TEST_F(MainFixture, AddingFailsWhenTheExternalEncoderCannotComeBack) {
    auto dlg = Open();
    dlg->m_encoderSetup.encoderType = ENCODER_REALMEDIA;  // a run ended with the other encoder
    Choose({Clip(2.0)});
    // With no run to restore from, the stray encoder type makes adding fail, both through the
    // dialog and by drop.
    dlg->AddFiles();  // nothing was put aside, so nothing comes back
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(folder.messages[0].text, "Encounter a problem,please Restart !!!");
    EXPECT_EQ(folder.messages[0].caption, "Error");
    EXPECT_EQ(dlg->m_listFiles.GetItemCount(), 0);
    DropFiles drop{{Clip(2.0)}};
    dlg->m_listFiles.OnDropFiles(&drop);
    EXPECT_EQ(folder.messages.size(), 2u);
    EXPECT_EQ(dlg->m_listFiles.GetItemCount(), 0);
}

TEST_F(MainFixture, BrowseWritesTheFolderWithoutATrailingSeparator) {
    auto dlg = Open();
    // The chosen path ends in '/', but the box and config.ini both get it without the trailing
    // separator.
    const std::string chosen = folder.dir.string() + "/profiles/";
    std::string title;
    SetFolderDialogHook([&](const std::string& t, std::string* path) {
        title = t;
        *path = chosen;
        return FOLDER_CHOSEN;
    });
    dlg->BrowseOutputFolder();
    EXPECT_EQ(title, "Please select output directory:");
    EXPECT_EQ(dlg->m_editOutputDir.text().toStdString(), folder.dir.string() + "/profiles");
    EXPECT_EQ(GetProfileString("Config", "Output", "", 300, g_configPath), folder.dir.string() + "/profiles");

    // The root "/" is kept as it is, since stripping its separator would leave nothing.
    SetFolderDialogHook([](const std::string&, std::string* path) {
        *path = "/";
        return FOLDER_CHOSEN;
    });
    dlg->BrowseOutputFolder();
    EXPECT_EQ(dlg->m_editOutputDir.text().toStdString(), "/");
    EXPECT_EQ(GetProfileString("Config", "Output", "", 300, g_configPath), "/");

    // Cancel and no-path answers leave the box alone, although the hook wrote "/tmp".
    for (int answer : {FOLDER_CANCELLED, FOLDER_NO_PATH}) {
        SetFolderDialogHook([answer](const std::string&, std::string* path) {
            *path = "/tmp";
            return answer;
        });
        dlg->BrowseOutputFolder();
        EXPECT_EQ(dlg->m_editOutputDir.text().toStdString(), "/");
    }
}

TEST_F(MainFixture, OpenHandsTheBoxTextAsALocalFolder) {
    auto dlg = Open();
    dlg->m_editOutputDir.setText(QString::fromStdString(folder.dir.string()));
    dlg->OpenOutputFolder();
    // Open starts one program whose last argument is the folder.
    ASSERT_EQ(folder.spawned.size(), 1u);
    EXPECT_EQ(folder.spawned[0].back(), folder.dir.string());
    // An address or an option in the box never reaches the desktop as such.
    for (const char* text : {"https://example.org/x", "--help", "file:///etc"}) {
        folder.spawned.clear();
        dlg->m_editOutputDir.setText(text);
        dlg->OpenOutputFolder();
        // No argument may equal the typed text or contain "://".
        for (const auto& argv : folder.spawned)
            for (const auto& arg : argv) {
                EXPECT_NE(arg, text);
                EXPECT_EQ(arg.find("://"), std::string::npos) << arg;
            }
    }
}

// An empty box converts into the home folder, so Open opens that folder.
TEST_F(MainFixture, OpenWithAnEmptyBoxOpensTheFolderARunWrites) {
    testsupport::TempHome home;
    auto dlg = Open();
    dlg->m_editOutputDir.setText(QString());
    dlg->OpenOutputFolder();
    EXPECT_TRUE(folder.messages.empty());
    ASSERT_EQ(folder.spawned.size(), 1u);
    // The empty box resolves to the home folder, which is also EmptyOutputFallbackDir.
    EXPECT_EQ(folder.spawned[0].back(), home.Path().string());
    EXPECT_EQ(folder.spawned[0].back(), EmptyOutputFallbackDir());
}

// Open tells the user when the folder cannot be opened, and says why.
TEST_F(MainFixture, OpenSaysWhenTheFolderCannotBeOpened) {
    auto dlg = Open();
    const std::string missing = (folder.dir / "not there").string();
    struct Case {
        std::string folder;
        bool folderProgram;
        const char* why;  // nullptr: opened
    };
    const Case cases[] = {
        {folder.dir.string(), true, nullptr},
        {folder.dir.string(), false, "No application is set up to open folders."},
        {missing, true, "The folder does not exist."},
        // Its parent is missing too.
        {(folder.dir / "out" / "new" / "deeper").string(), true, "The folder does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        folder.messages.clear();
        folder.spawned.clear();
        // EverythingOpens reports a program for every query; the empty-string function reports
        // none.
        if (c.folderProgram)
            platform::SetQueryFunction(testsupport::EverythingOpens);
        else
            platform::SetQueryFunction([](const std::vector<std::string>&) { return std::string(); });
        dlg->m_editOutputDir.setText(QString::fromStdString(c.folder));
        dlg->OpenOutputFolder();
        // A folder that can be opened starts exactly one program; otherwise nothing is started.
        EXPECT_EQ(folder.spawned.size(), c.why ? 0u : 1u);
        if (!c.why) {
            EXPECT_TRUE(folder.messages.empty());
            continue;
        }
        ASSERT_EQ(folder.messages.size(), 1u);
        // The folder is quoted between blank lines, followed by the reason.
        EXPECT_EQ(folder.messages[0].text, "Unable to open the output folder:\n\n\"" + c.folder + "\"\n\n" + c.why);
        EXPECT_EQ(folder.messages[0].caption, "Warning");
        // Only the icon part of the message type is compared.
        EXPECT_EQ(folder.messages[0].type & 0xF0, platform::MB_ICONEXCLAMATION);
    }
}

TEST_F(MainFixture, HelpOpensTheCompiledFileByF1AndByTheMoreMenu) {
    // The dialog finds its help file in the program folder, at folder.Path("help.chm").
    std::filesystem::copy_file(testsupport::BinDir() + "help.chm", folder.Path("help.chm"));
    auto dlg = Open();
    const std::string help = folder.Path("help.chm");
    QShortcut* f1 = nullptr;
    for (QShortcut* s : dlg->findChildren<QShortcut*>())
        if (s->key() == QKeySequence(Qt::Key_F1)) f1 = s;
    ASSERT_NE(f1, nullptr);
    // Emitting activated runs the shortcut's action without a key press.
    emit f1->activated();
    CHelpViewer* viewer = FindHelpViewer(help);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(HelpViewerPage(viewer), "/index.htm");
    // processEvents lets the closed viewers finish going away before the next lookup.
    HtmlHelp(nullptr, {}, HH_CLOSE_ALL, 0);
    QCoreApplication::processEvents();

    platform::SetPopupMenuHandler([](const platform::CMenu& menu, int, int) {
        EXPECT_EQ(menu.GetMenuItemCount(), 3);
        EXPECT_EQ(menu.GetMenuString(0).toStdString(), "&Help");
        EXPECT_EQ(menu.GetMenuString(2).toStdString(), "&About");
        // The handler stands in for the user choosing the help item.
        return unsigned(ID_MORE_HELP);
    });
    dlg->ShowMoreMenu();
    platform::SetPopupMenuHandler(nullptr);
    EXPECT_NE(FindHelpViewer(help), nullptr);
    HtmlHelp(nullptr, {}, HH_CLOSE_ALL, 0);
}

// The help beside the main window while its modal loop runs, driven as the
// user drives it: keys and clicks through the window system's way in.
TEST_F(MainFixture, HelpIsUsableWhileTheMainWindowRunsItsLoop) {
    std::filesystem::copy_file(testsupport::BinDir() + "help.chm", folder.Path("help.chm"));
    // The dialog lives on the stack and DoModal runs its loop; the zero-delay timer runs the
    // checks inside that loop.
    COstradeDlg dlg;
    auto helpWindows = [] {
        QList<QWidget*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("HelpViewer") && w->isVisible()) found << w;
        return found;
    };
    bool ran = false;
    QTimer::singleShot(0, &dlg, [&] {
        ran = true;
        // The guard closes the help and ends the dialog even when an ASSERT returns early, so
        // DoModal always returns.
        const auto finish = qScopeGuard([&] {
            HtmlHelp(nullptr, {}, HH_CLOSE_ALL, 0);
            dlg.EndDialog(platform::IDOK);
        });
        // The main window is the program's own window and blocks nothing.
        EXPECT_EQ(dlg.windowType(), Qt::Window);
        EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        // Keys sent to the window handle go through the window system's input path, as a real key
        // press does.
        QTest::keyClick(dlg.windowHandle(), Qt::Key_F1);
        const QList<QWidget*> shown = helpWindows();
        ASSERT_EQ(shown.size(), 1);
        QWidget* viewer = shown[0];
        EXPECT_TRUE(QTest::qWaitForWindowActive(viewer));  // it takes the focus
        auto* browser = viewer->findChild<QTextBrowser*>();
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), browser);

        // It scrolls.
        viewer->resize(300, 80);
        QCoreApplication::processEvents();
        ASSERT_GT(browser->verticalScrollBar()->maximum(), 0);
        QTest::keyClick(viewer->windowHandle(), Qt::Key_PageDown);
        EXPECT_GT(browser->verticalScrollBar()->value(), 0);
        // Ctrl+Home returns to the top before the link step.
        QTest::keyClick(viewer->windowHandle(), Qt::Key_Home, Qt::ControlModifier);

        // It follows its links.
        viewer->resize(640, 480);
        QCoreApplication::processEvents();
        QTextCursor link = browser->document()->find(QStringLiteral("The file list"));
        ASSERT_FALSE(link.isNull());
        // Clicking three characters in lands inside the link text rather than on its edge.
        link.setPosition(link.selectionStart() + 3);
        // The cursor rectangle is in viewport coordinates, and mapping it into the viewer matches
        // the window handle the click is sent to.
        const QPoint at = browser->viewport()->mapTo(viewer, browser->cursorRect(link).center());
        QTest::mouseClick(viewer->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(HelpViewerPage(FindHelpViewer(folder.Path("help.chm"))), "/files.htm");

        // A second F1 brings the same window to the front.
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        QTest::keyClick(dlg.windowHandle(), Qt::Key_F1);
        EXPECT_EQ(helpWindows(), shown);
        EXPECT_TRUE(QTest::qWaitForWindowActive(viewer));

        // Its own close box closes it alone.
        QPointer<QWidget> help(viewer);
        EXPECT_TRUE(viewer->close());
        EXPECT_TRUE(help.isNull() || !help->isVisible());
        EXPECT_TRUE(dlg.isVisible());
    });
    dlg.DoModal();
    EXPECT_TRUE(ran);
}

// Every menu-bar item does what its twin does, under the same guards.
TEST_F(MainFixture, MenuBarItemsActLikeTheirTwins) {
    auto dlg = Open();
    const std::string a = Clip(2.0), b = Clip(2.5);
    QMenuBar* bar = dlg->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    // A top-level action with no menu is returned itself, which is how the Config item is found.
    auto item = [&](const QString& menu, const QString& text) -> QAction* {
        for (QAction* top : bar->actions()) {
            if (top->text().trimmed() != menu) continue;
            if (!top->menu()) return top;
            for (QAction* sub : top->menu()->actions())
                if (sub->text() == text) return sub;
        }
        return nullptr;
    };
    int abouts = 0;
    struct Case {
        const char* menu;
        const char* text;
        bool during;  // chosen while a run is in progress
        std::function<void(COstradeDlg&)> check;
    };
    // The cases run in order on one dialog and each starts from what the last left: two rows
    // added, Up and Down swap a and b, Remove takes the selected b, and Exit last closes the
    // dialog.
    const std::vector<Case> cases = {
        {"&File", "&Add...", false, [&](COstradeDlg& d) { EXPECT_EQ(d.m_listFiles.GetItemCount(), 2); }},
        {"&File", "&Add...", true, [&](COstradeDlg& d) { EXPECT_EQ(d.m_listFiles.GetItemCount(), 2); }},
        {"&Edit", "&UnCheck All", true,
         [&](COstradeDlg& d) {
             EXPECT_EQ(d.m_listFiles.GetCellCheck(0, COL_CHECK), 0);
             EXPECT_EQ(d.m_listFiles.GetCellCheck(1, COL_CHECK), 0);
             EXPECT_EQ(d.m_listFiles.GetHeaderImage(0), 1);
         }},
        {"&Edit", "&Check All", false,
         [&](COstradeDlg& d) {
             EXPECT_EQ(d.m_listFiles.GetCellCheck(0, COL_CHECK), 1);
             EXPECT_EQ(d.m_listFiles.GetCellCheck(1, COL_CHECK), 1);
             EXPECT_EQ(d.m_listFiles.GetHeaderImage(0), 2);
         }},
        {"&Edit", "&Up", true, [&](COstradeDlg& d) { EXPECT_EQ(Job(d, 1)->sourcePath, b); }},
        {"&Edit", "&Up", false, [&](COstradeDlg& d) { EXPECT_EQ(Job(d, 0)->sourcePath, b); }},
        {"&Edit", "&Down", false, [&](COstradeDlg& d) { EXPECT_EQ(Job(d, 1)->sourcePath, b); }},
        {"&Edit", "&Down", true, [&](COstradeDlg& d) { EXPECT_EQ(Job(d, 1)->sourcePath, b); }},
        {"&File", "&Remove", true, [&](COstradeDlg& d) { EXPECT_EQ(d.m_listFiles.GetItemCount(), 2); }},
        {"&File", "&Remove", false,
         [&](COstradeDlg& d) {
             ASSERT_EQ(d.m_listFiles.GetItemCount(), 1);
             EXPECT_EQ(Job(d, 0)->sourcePath, a);
         }},
        {"&File", "&Remove All", true, [&](COstradeDlg& d) { EXPECT_EQ(d.m_listFiles.GetItemCount(), 1); }},
        {"&File", "&Remove All", false, [&](COstradeDlg& d) { EXPECT_EQ(d.m_listFiles.GetItemCount(), 0); }},
        {"&Help", "&About", false, [&](COstradeDlg&) { EXPECT_EQ(abouts, 1); }},
        {"&Help", "&Help", false,
         [&](COstradeDlg&) { EXPECT_NE(FindHelpViewer(folder.Path("help.chm")), nullptr); }},
        {"&Config", "", false, [](COstradeDlg&) {}},  // inert: opens no window
        {"&File", "&Exit", true,
         [&](COstradeDlg& d) {
             EXPECT_TRUE(d.isVisible());
             ASSERT_FALSE(folder.messages.empty());
             EXPECT_EQ(folder.messages.back().text, "The convert is running, please stop convert and then exit.");
         }},
        {"&File", "&Exit", false, [&](COstradeDlg& d) { EXPECT_FALSE(d.isVisible()); }},
    };
    std::filesystem::copy_file(testsupport::BinDir() + "help.chm", folder.Path("help.chm"));
    Choose({a, b});
    dlg->show();
    // The twin whose state a menu item shares; the moves have none and
    // are not available during a run either.
    const std::map<std::string, std::function<bool()>> twins = {
        {"&Add...", [&] { return dlg->m_btnAdd.isEnabled(); }},
        {"&Remove", [&] { return dlg->m_btnRemove.isEnabled(); }},
        {"&Remove All", [&] { return dlg->m_menuList.GetSubMenu(0)->IsItemEnabled(ID_LIST_REMOVE_ALL); }},
        {"&Up", [&] { return !dlg->IsRunInProgress(); }},
        {"&Down", [&] { return !dlg->IsRunInProgress(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.menu) + " " + c.text + (c.during ? " during a run" : ""));
        QAction* action = item(c.menu, c.text);
        ASSERT_NE(action, nullptr);
        // The run flag and the controls mimic a run; both are restored after the trigger so each
        // case starts idle.
        dlg->m_bRunInProgress = c.during;
        // The controls as a run leaves them while it goes on.
        dlg->EnableControls(!c.during);
        const auto twin = twins.find(c.text);
        if (twin != twins.end()) {
            EXPECT_EQ(action->isEnabled(), twin->second());
            EXPECT_EQ(action->isEnabled(), !c.during);
        } else {
            EXPECT_TRUE(action->isEnabled());
        }
        // The About box is answered at once, counted by its appearing.
        if (std::string(c.text) == "&About")
            QTimer::singleShot(0, [&] {
                if (QDialog* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    ++abouts;
                    box->reject();
                }
            });
        // Counting top-level windows shows that Config opens none.
        const size_t windows = QApplication::topLevelWidgets().size();
        action->trigger();
        dlg->m_bRunInProgress = false;
        dlg->EnableControls(true);
        if (std::string(c.menu) == "&Config") {
            EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
        }
        c.check(*dlg);
    }
    HtmlHelp(nullptr, {}, HH_CLOSE_ALL, 0);
}

// A drop returns to the dragging program at once; the files follow in order.
TEST_F(MainFixture, DropReturnsBeforeAnyFileIsProbed) {
    auto dlg = Open();
    dlg->show();
    const std::string a = Clip(2.0), b = Clip(3.0), bad = Junk("bad.mp4");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(b)), QUrl::fromLocalFile(QString::fromStdString(bad)),
                  QUrl::fromLocalFile(QString::fromStdString(a))});
    QWidget* target = dlg->m_listFiles.viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // The drop is accepted as a copy before any file is probed; processEvents then runs the queued
    // adding.
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_EQ(dlg->m_listFiles.GetItemCount(), 0);  // nothing probed yet
    EXPECT_TRUE(folder.messages.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(dlg->m_listFiles.GetItemCount(), 2);
    EXPECT_EQ(Job(*dlg, 0)->sourcePath, b);
    EXPECT_EQ(Job(*dlg, 1)->sourcePath, a);
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(folder.messages[0].text, "The file \"bad.mp4\" can not be decoded.");
    EXPECT_EQ(dlg->m_listFiles.GetSelectedRow(), 1);
}

TEST_F(MainFixture, ListPopupOffersItsCommands) {
    auto dlg = Open();
    Choose({Clip(2.0)});
    dlg->AddFiles();
    std::vector<std::string> texts;
    platform::SetPopupMenuHandler([&](const platform::CMenu& menu, int, int) {
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) texts.push_back(menu.GetMenuString(i).toStdString());
        return unsigned(ID_LIST_REMOVE_ALL);
    });
    dlg->ShowListMenu();
    platform::SetPopupMenuHandler(nullptr);
    // Separators come back as empty strings; choosing Remove all empties the list.
    EXPECT_EQ(texts, (std::vector<std::string>{"&Add", "", "&Remove ", "&Remove all", "", "&Split file", "&Play"}));
    EXPECT_EQ(dlg->m_listFiles.GetItemCount(), 0);
}

TEST_F(MainFixture, ClosingIsRefusedWhileARunIsInProgress) {
    auto dlg = Open();
    dlg->show();
    dlg->m_bRunInProgress = true;
    // Both close and Escape are refused while the run flag is set.
    dlg->close();
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(folder.messages[0].text, "The convert is running, please stop convert and then exit.");
    EXPECT_EQ(folder.messages[0].caption, "Warning");
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(dlg.get(), &esc);
    EXPECT_TRUE(dlg->isVisible());
    dlg->m_bRunInProgress = false;
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
}

// A row's End is the length its streams hold: also where the header only
// guesses it from a bit rate (MPEG elementary streams), and whatever length
// a file states.
TEST_F(MainFixture, RowsEndWhereTheirStreamsEnd) {
    auto dlg = Open();
    // Makes a video-only MPEG-1 elementary stream at the given bit rate, a case where the header
    // only estimates the length.
    auto elementary = [](double seconds, const char* extension, const char* bitRate) {
        testsupport::ClipSpec spec;
        spec.seconds = seconds;
        spec.audio = false;
        spec.width = 160;
        spec.height = 120;
        spec.extension = extension;
        spec.outputArgs = {"-c:v", "mpeg1video", "-b:v", bitRate, "-f", "mpeg1video"};
        spec.tag = std::string("es") + bitRate;
        return testsupport::MakeClip(spec);
    };
    // A Matroska file whose header states ten thousand million seconds.
    const std::string stated = folder.Path("stated.mkv");
    {
        testsupport::ClipSpec spec;
        spec.width = 160;
        spec.height = 120;
        spec.extension = "mkv";
        std::ifstream in(testsupport::MakeClip(spec), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string durationElement("\x44\x89\x88", 3);  // Segment Duration, an 8-byte float
        const size_t at = bytes.find(durationElement);
        ASSERT_NE(at, std::string::npos);
        // 1e13 ms is 1e10 seconds.
        const double milliseconds = 1e13;
        uint64_t bits;
        std::memcpy(&bits, &milliseconds, sizeof bits);
        // The double's bits are written most significant byte first: for i=0 the shift is 56,
        // giving the top byte.
        for (int i = 0; i < 8; ++i) bytes[at + 3 + i] = char(bits >> (56 - 8 * i));
        std::ofstream(stated, std::ios::binary) << bytes;
    }
    const struct {
        std::string path;
        double duration;  // the probe adds a second
        const char* end;
    } cases[] = {
        {elementary(5.44, "mpg", "200k"), 6.44, "00:00:06"},
        {elementary(4.5, "mpv", "2M"), 5.5, "00:00:05"},
        {stated, 1e10 + 1, "596523:14:07"},  // no more than INT_MAX seconds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int row = dlg->m_listFiles.GetItemCount();
        dlg->AddFile(c.path);
        ASSERT_EQ(dlg->m_listFiles.GetItemCount(), row + 1);
        EXPECT_NEAR(Job(*dlg, row)->duration, c.duration, 0.05);
        EXPECT_EQ(dlg->m_listFiles.GetItemText(row, COL_END), c.end);
    }
}

// The encoder reports a line at or past the row's whole length as 1 (a
// trimmed row's last line is): the bar stays where it was.
TEST_F(MainFixture, ARowsBarNeverGoesBack) {
    auto dlg = Open();
    Choose({Clip(2.0)});
    dlg->AddFiles();
    const struct {
        std::vector<int> sent;
        int shown;
    } cases[] = {
        {{1, 88, 93, 1}, 93},
        {{40, 20, 60}, 60},
        {{1, 100}, 100},  // the producer library's end
        {{1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sent));
        // Each case resets row 0's bar to 0 and points the progress updates at row 0.
        dlg->m_listFiles.ShowProgress(0, COL_STATUS, true);
        dlg->m_listFiles.SetProgressPercent(0, COL_STATUS, 0);
        g_convertItem = 0;
        for (int percent : c.sent) OnConvertProgress(percent, dlg.get());
        // Updates arrive through the event queue, so they are processed before the bar is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg->m_listFiles.GetProgressPercent(0, COL_STATUS), c.shown);
        dlg->m_listFiles.HideProgress(0, COL_STATUS);
    }
}

TEST_F(MainFixture, ProgressGoesToTheRowBeingConvertedWhenSent) {
    auto dlg = Open();
    Choose({Clip(2.0), Clip(2.5)});
    dlg->AddFiles();
    dlg->m_listFiles.ShowProgress(0, COL_STATUS, true);
    dlg->m_listFiles.ShowProgress(1, COL_STATUS, true);
    g_convertItem = 0;
    OnConvertProgress(40, dlg.get());
    // Each update lands on the row that was current when it was sent, even if the run has moved on
    // by the time it arrives.
    g_convertItem = 1;  // the run moved on before the update arrived
    OnConvertProgress(10, dlg.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->m_listFiles.GetProgressPercent(0, COL_STATUS), 40);
    EXPECT_EQ(dlg->m_listFiles.GetProgressPercent(1, COL_STATUS), 10);
    // An update without a dialog changes nothing.
    OnConvertProgress(60, nullptr);  // no dialog: nothing to update
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->m_listFiles.GetProgressPercent(1, COL_STATUS), 10);
    // An update for a row that does not exist must pass without effect.
    g_convertItem = 7;  // a row that does not exist
    OnConvertProgress(50, dlg.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(ConvertThreadProc(nullptr), 0u);
}

}  // namespace
