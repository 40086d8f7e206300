// ctest-labels: threads
// The profile panel shows a profile's parameters and writes back exactly
// what the user edited, nothing else; in the main window, whatever rebuilds
// it while a field is being edited leaves the program up and the edit with
// its row (the last test converts for real, on the batch run's worker).
#include "COstradeDlg.h"
#include "CProfileManager.h"
#include "OstradeGlobals.h"
#include "OstradeTestEnv.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

#include <map>
#include <memory>

namespace {

struct PanelFixture : ::testing::Test {
    PanelFixture() : folder("panel") {}
    void SetUp() override {
        parent = std::make_unique<QWidget>();
        parent->resize(400, 400);
        manager.CreatePanel(0, 0, 300, 380, parent.get());
    }
    // A profile file with these [Parameter] lines, loaded.
    std::unique_ptr<Profile> Load(const std::string& lines, const std::string& name = "P") {
        folder.Write(name + ".pf", "[Main]\nName=" + name + "\n[Parameter]\n" + lines);
        manager.m_profileFiles[name] = folder.Path(name + ".pf");
        auto p = std::make_unique<Profile>();
        EXPECT_EQ(manager.LoadProfile(name, p.get()), 1);
        return p;
    }
    // Rows by "Category/label#n" (n counts equal labels in tree order).
    std::map<std::string, COptionTreeRow*> Rows() {
        std::map<std::string, COptionTreeRow*> rows;
        struct Ctx {
            std::map<std::string, COptionTreeRow*>* rows;
        } ctx{&rows};
        manager.Tree().EnumItems(
            [](COptionTreeCtrl*, COptionTreeRow* item, void* user) {
                auto& r = *static_cast<Ctx*>(user)->rows;
                std::string key = item->GetParentItem() && item->GetParentItem()->GetParentItem()
                                      ? item->GetParentItem()->GetLabel() + "/" + item->GetLabel()
                                      : item->GetLabel();
                int n = 0;
                while (r.count(key + "#" + std::to_string(n))) ++n;
                r[key + "#" + std::to_string(n)] = item;
                return true;
            },
            &ctx);
        return rows;
    }
    static std::string Value(const Profile& p, const std::string& key) {
        for (const auto& r : p.parameters)
            if (r->key == key) return r->value;
        return "<none>";
    }

    ProgramFolder folder;
    std::unique_ptr<QWidget> parent;
    CProfileManager manager;
};

TEST_F(PanelFixture, CategoriesInOrderAndOnlyThoseWithParameters) {
    auto audioOnly = Load("ab=,,64\nac=,,1 (Mono)\n");
    manager.BuildPanel(audioOnly.get(), true);
    auto rows = Rows();
    EXPECT_TRUE(rows.count("Audio#0"));
    EXPECT_FALSE(rows.count("Video#0"));
    EXPECT_FALSE(rows.count("General#0"));
    EXPECT_EQ(rows["Audio#0"]->GetDescription(), "Audio Options");

    auto all = Load("ab=,,64\nb=,,800\ntitle=,,T\n", "Q");
    manager.BuildPanel(all.get(), true);
    std::vector<std::string> top;
    for (auto& child : manager.Tree().GetRootItem()->Children()) top.push_back(child->GetLabel());
    EXPECT_EQ(top, (std::vector<std::string>{"General", "Video", "Audio"}));

    auto none = Load("", "E");
    manager.BuildPanel(none.get(), true);
    EXPECT_TRUE(manager.Tree().GetRootItem()->Children().empty());
}

TEST_F(PanelFixture, ValuesThatNoChoiceSpellsAreKeptAsTheyAre) {
    // 200 begins the choice 2000, 32 begins 320, libx264 is no choice of the
    // drop-down list, auto only differs from Auto by case.
    auto p = Load("b=,,200\nab=,,32\nvcodec=,,libx264\naspect=,,auto\nan=,,True\ns=,,640x480\n");
    manager.BuildPanel(p.get(), true);
    auto rows = Rows();
    EXPECT_EQ(rows["Video/Bit Rate#0"]->GetWindowText(), "200");
    EXPECT_EQ(rows["Audio/Bit Rate#0"]->GetWindowText(), "32");
    EXPECT_EQ(rows["Video/Video Codec#0"]->GetWindowText(), "libx264");
    EXPECT_EQ(rows["Video/Aspect#0"]->GetWindowText(), "auto");
    EXPECT_EQ(rows["Audio/Disable Audio#0"]->GetWindowText(), "True");
    auto* codec = static_cast<COptionTreeComboRow*>(rows["Video/Video Codec#0"]);
    EXPECT_EQ(codec->GetLBText(codec->GetCurSel()), "libx264");  // its own choice
    EXPECT_EQ(codec->GetLBText(0), "mpeg4");                      // after the default choices
    auto* size = static_cast<COptionTreeComboRow*>(rows["Video/Video Size#0"]);
    EXPECT_EQ(size->GetLBText(size->GetCurSel()), "640x480");  // an exact choice is selected

    // Untouched, a deselect-and-reselect cycle changes nothing.
    manager.ReadBackValues(p.get());
    manager.SetItemsReadOnly(true);
    manager.BuildPanel(p.get(), true);
    manager.ReadBackValues(p.get());
    EXPECT_EQ(Value(*p, "b"), "200");
    EXPECT_EQ(Value(*p, "ab"), "32");
    EXPECT_EQ(Value(*p, "vcodec"), "libx264");
    EXPECT_EQ(Value(*p, "aspect"), "auto");
    EXPECT_EQ(Value(*p, "an"), "True");
}

TEST_F(PanelFixture, ChoicesComeFromTheLineElseFromTheOptionTable) {
    auto p = Load("b=,,256,\"128,256\"\nab=,,64\ntitle=,,x,\"a,b\"\n");
    manager.BuildPanel(p.get(), true);
    auto rows = Rows();
    auto* b = static_cast<COptionTreeComboRow*>(rows["Video/Bit Rate#0"]);
    ASSERT_EQ(b->GetCount(), 2);
    EXPECT_EQ(b->GetLBText(1), "256");
    EXPECT_EQ(static_cast<COptionTreeComboRow*>(rows["Audio/Bit Rate#0"])->GetCount(), 14);
    EXPECT_EQ(rows["General/Title#0"]->GetItemType(), OT_ITEM_EDIT);  // an edit shows no choices
}

TEST_F(PanelFixture, EachItemReadsBackIntoItsOwnRecord) {
    // croptop and cropbottom share the label "size" in Video.
    auto p = Load("croptop=,,4\ncropbottom=,,8\nb=,,200\n");
    manager.BuildPanel(p.get(), true);
    auto rows = Rows();
    ASSERT_TRUE(rows.count("Video/size#1"));
    auto* first = static_cast<COptionTreeEditRow*>(rows["Video/size#0"]);
    auto* second = static_cast<COptionTreeEditRow*>(rows["Video/size#1"]);
    const std::string firstKey = first->GetItemKey();
    second->Editor()->setText("16");  // the user edits one of them
    manager.ReadBackValues(p.get());
    const std::string secondKey = firstKey == "croptop" ? "cropbottom" : "croptop";
    EXPECT_EQ(Value(*p, secondKey), "16");
    EXPECT_EQ(Value(*p, firstKey), firstKey == "croptop" ? "4" : "8");
    EXPECT_EQ(Value(*p, "b"), "200");
}

TEST_F(PanelFixture, ReadOnlyRules) {
    auto p = Load("r=READONLY,,25.0\nb=readonly,,200\nab=,,64\n");
    manager.BuildPanel(p.get(), true);
    auto rows = Rows();
    EXPECT_TRUE(rows["Video/Frame Rate#0"]->IsReadOnly());
    EXPECT_FALSE(rows["Video/Bit Rate#0"]->IsReadOnly());  // only upper case locks
    EXPECT_FALSE(rows["Audio/Bit Rate#0"]->IsReadOnly());

    manager.BuildPanel(p.get(), false);
    rows = Rows();
    for (auto& [key, row] : rows) {
        if (row->GetItemType() != OT_ITEM_PLAIN) {
            EXPECT_TRUE(row->IsReadOnly()) << key;
        }
    }

    manager.BuildPanel(p.get(), true);
    manager.SetItemsReadOnly(true);
    rows = Rows();
    EXPECT_TRUE(rows["Audio/Bit Rate#0"]->IsReadOnly());
}

TEST_F(PanelFixture, ReadingBackIntoAnotherProfileMatchesByOption) {
    auto shown = Load("b=,,200\nab=,,64\n");
    auto other = Load("b=,,900\nar=,,22050\n", "O");
    manager.BuildPanel(shown.get(), true);
    static_cast<COptionTreeComboRow*>(Rows()["Video/Bit Rate#0"])->Editor()->setEditText("300");
    manager.ReadBackValues(other.get());
    EXPECT_EQ(Value(*other, "b"), "300");
    EXPECT_EQ(Value(*other, "ar"), "22050");
    EXPECT_EQ(Value(*shown, "b"), "200");
}

TEST_F(PanelFixture, SelectProfileReplacesTheOldOneAndShowsTheNew) {
    Load("b=,,200\n");
    Load("ab=,,96\n", "Q");
    Profile* first = nullptr;
    manager.SelectProfile(false, "P", nullptr, &first);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Rows().count("Video/Bit Rate#0"));
    EXPECT_TRUE(Rows()["Video/Bit Rate#0"]->IsReadOnly());
    Profile* second = nullptr;
    manager.SelectProfile(true, "Q", first, &second);  // frees first
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->name, "Q");
    EXPECT_TRUE(Rows().count("Audio/Bit Rate#0"));
    EXPECT_FALSE(Rows()["Audio/Bit Rate#0"]->IsReadOnly());
    Profile* empty = nullptr;
    manager.SelectProfile(true, "", second, &empty);  // nothing loaded: panel stays
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->parameterCount, 0);
    EXPECT_TRUE(Rows().count("Audio/Bit Rate#0"));
    manager.ReadBackValues(empty);  // items of a released profile are never followed
    FreeProfile(std::unique_ptr<Profile>(empty));
}

TEST(PanelCategory, FromTheParentLabel) {
    TestApp();
    COptionTreeRow loose;
    EXPECT_EQ(CategoryOfItem(nullptr), -1);
    EXPECT_EQ(CategoryOfItem(&loose), -1);
    QWidget parent;
    COptionTreeCtrl tree;
    tree.Create(0, QRect(0, 0, 100, 100), &parent, 0x19, 1);
    for (auto [label, category] : std::vector<std::pair<std::string, int>>{
             {"Video", CATEGORY_VIDEO}, {"Audio", CATEGORY_AUDIO}, {"General", CATEGORY_GENERAL}, {"video", -1}}) {
        auto* cat = tree.InsertItem(new COptionTreeRow);
        cat->SetLabel(label);
        auto* item = tree.InsertItem(new COptionTreeEditRow, cat);
        EXPECT_EQ(CategoryOfItem(item), category) << label;
    }
}

// ---------------------------------------------------------------- in the main window

// The real MKV profile (chosen) and another one to switch to; two clips.
struct PanelInDialog : ::testing::Test {
    PanelInDialog() : folder("paneldlg") {
        for (const char* name : {"avi_h264.pf", "mkv_h264.pf"})
            std::filesystem::copy_file(testsupport::SourceDir() + "profiles/" + name,
                                       folder.Path(std::string("profiles/") + name));
        std::filesystem::create_symlink(testsupport::BinDir() + "mavrel", folder.dir / "mavrel");
        output = folder.dir / "out";
        std::filesystem::create_directories(output);
        for (int i = 0; i < 3; ++i) {
            testsupport::ClipSpec spec;
            spec.seconds = 1.0;
            spec.width = 160;
            spec.height = 120;
            const auto path = folder.dir / ("clip" + std::to_string(i) + ".mp4");
            std::filesystem::copy_file(testsupport::MakeClip(spec), path);
            clips.push_back(path.string());
        }
    }

    // The window as the user has it: shown, active, MKV chosen, two rows.
    std::unique_ptr<COstradeDlg> Open() {
        folder.Write("config.ini", "[Config]\nProfileID=1\n");  // the MKV profile
        auto dlg = std::make_unique<COstradeDlg>();
        EXPECT_TRUE(dlg->Create());
        dlg->m_editOutputDir.setText(QString::fromStdString(output.string()));
        dlg->m_chkAutoOpen.setChecked(false);
        dlg->m_chkShutdown.setChecked(false);
        dlg->show();
        dlg->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        EXPECT_EQ(dlg->m_strProfileName, "MKV - Matroska H.264");
        SetFileDialogHook([this](const FileDialogRequest&, std::vector<std::string>* out) {
            *out = chosen;
            return true;
        });
        chosen = {clips[0], clips[1]};
        Menu(*dlg, "&File", "&Add...")->trigger();
        EXPECT_EQ(dlg->m_listFiles.GetItemCount(), 2);
        chosen = {clips[2]};
        return dlg;
    }

    static QAction* Menu(COstradeDlg& dlg, const QString& menu, const QString& text) {
        for (QAction* top : dlg.findChild<QMenuBar*>()->actions()) {
            if (top->text().trimmed() != menu || !top->menu()) continue;
            for (QAction* sub : top->menu()->actions())
                if (sub->text() == text) return sub;
        }
        ADD_FAILURE() << menu.toStdString() << " " << text.toStdString();
        static QAction none;
        return &none;
    }
    static COptionTreeRow* PanelRow(COstradeDlg& dlg, const std::string& label) {
        for (auto& cat : dlg.m_profileManager.Tree().GetRootItem()->Children())
            for (auto& item : cat->Children())
                if (item->GetLabel() == label) return item.get();
        return nullptr;
    }
    static QWidget* EditorOf(COptionTreeRow* row) {
        if (!row) return nullptr;
        if (row->GetItemType() == OT_ITEM_EDIT) return static_cast<COptionTreeEditRow*>(row)->Editor();
        return static_cast<COptionTreeComboRow*>(row)->Editor();
    }
    static Profile* RowProfile(COstradeDlg& dlg, int row) {
        auto* job = static_cast<ConversionJob*>(dlg.m_listFiles.GetItemData(row));
        return job ? job->profile : nullptr;
    }
    static std::string Value(const Profile* p, const std::string& key) {
        if (!p) return "<no profile>";
        for (const auto& r : p->parameters)
            if (r->key == key) return r->value;
        return "<none>";
    }
    // The first video stream's rate as ffprobe gives it ("30/1").
    static std::string FrameRateOf(const std::string& file) {
        std::string probed;
        if (testsupport::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                     "stream=r_frame_rate", "-of", "default=nw=1:nk=1", file},
                                    &probed) != 0)
            return "<ffprobe failed>";
        return probed.substr(0, probed.find_first_of("\r\n"));
    }
    static void ClickRow(COstradeDlg& dlg, int row) {
        CXListCtrl& list = dlg.m_listFiles;
        const QRect cell = list.visualRect(list.model()->index(row, COL_FILE));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    }
    // Lets the event loop run, deferred deletions and layouts included.
    static void Settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Clicks into the field of `label` and, when given, types `text` over
    // its value (a drop-down list: picks that choice from its open list).
    static void EditField(COstradeDlg& dlg, const std::string& label, const QString& text) {
        QWidget* editor = EditorOf(PanelRow(dlg, label));
        ASSERT_NE(editor, nullptr) << label;
        ASSERT_TRUE(editor->isEnabled()) << label;
        auto* combo = qobject_cast<QComboBox*>(editor);
        if (combo && !combo->isEditable()) {
            QTest::mouseClick(combo, Qt::LeftButton, {}, combo->rect().center());
            Settle();
            ASSERT_TRUE(combo->view()->isVisible()) << label;
            if (text.isEmpty()) {
                QTest::keyClick(combo->view(), Qt::Key_Escape);
                Settle();
                ASSERT_FALSE(combo->view()->isVisible());
                return;
            }
            const int index = combo->findText(text);
            ASSERT_GE(index, 0) << text.toStdString();
            // Along the open list with the arrow keys, then Return picks.
            QAbstractItemView* view = combo->view();
            for (int guard = 0; view->currentIndex().row() != index && guard < 20; ++guard)
                QTest::keyClick(view, view->currentIndex().row() < index ? Qt::Key_Down : Qt::Key_Up);
            QTest::keyClick(view, Qt::Key_Return);
            Settle();
            ASSERT_FALSE(view->isVisible());
            ASSERT_EQ(combo->currentText(), text);
            return;
        }
        QWidget* line = combo ? static_cast<QWidget*>(combo->lineEdit()) : editor;
        QTest::mouseClick(line, Qt::LeftButton, {}, line->rect().center());
        ASSERT_TRUE(editor == QApplication::focusWidget() || editor->isAncestorOf(QApplication::focusWidget()))
            << label;
        if (text.isEmpty()) return;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), text);
    }

    ProgramFolder folder;
    std::filesystem::path output;
    std::vector<std::string> clips;
    std::vector<std::string> chosen;
};

// Every way the panel is rebuilt, right after a field of the selected row
// was edited (and committed by Return, or left open), with the user's own
// mouse and keys; the program stays up and the edit stays with its row where
// the row stays.
TEST_F(PanelInDialog, RebuildingWhileAFieldIsEditedKeepsTheProgramUp) {
    struct Field {
        const char* label;
        const char* key;
        QString text;  // empty: only clicked into
        bool pressReturn;
    };
    const std::vector<Field> fields = {
        {"Frame Rate", "r", "30", true},
        {"Frame Rate", "r", "30", false},
        {"Bit Rate", "b", "900", true},
        {"Title", "title", "Row title", false},
        {"Title", "title", "", false},
        {"Video Size", "s", "720x576", false},
        {"Video Size", "s", "", false},
    };
    struct Trigger {
        const char* name;
        int editedRow;
        std::function<void(PanelInDialog&, COstradeDlg&)> act;
        int rowAfter;  // where the edited row's record is afterwards; -1: gone or replaced
    };
    const std::vector<Trigger> triggers = {
        {"click the other row", 1, [](PanelInDialog&, COstradeDlg& d) { ClickRow(d, 0); }, 1},
        {"choose another profile", 1,
         [](PanelInDialog&, COstradeDlg& d) {
             d.m_comboProfile.setFocus(Qt::MouseFocusReason);
             QTest::keyClick(&d.m_comboProfile, Qt::Key_Up);
         },
         -1},
        {"Remove button", 1,
         [](PanelInDialog&, COstradeDlg& d) {
             QTest::mouseClick(&d.m_btnRemove, Qt::LeftButton, {}, d.m_btnRemove.rect().center());
         },
         -1},
        {"File > Remove", 0, [](PanelInDialog&, COstradeDlg& d) { Menu(d, "&File", "&Remove")->trigger(); }, -1},
        {"Edit > Up", 1, [](PanelInDialog&, COstradeDlg& d) { Menu(d, "&Edit", "&Up")->trigger(); }, 0},
        {"Edit > Down", 0, [](PanelInDialog&, COstradeDlg& d) { Menu(d, "&Edit", "&Down")->trigger(); }, 1},
        {"Remove All, then Add", 1,
         [](PanelInDialog& t, COstradeDlg& d) {
             Menu(d, "&File", "&Remove All")->trigger();
             Settle();
             t.chosen = {t.clips[2]};
             Menu(d, "&File", "&Add...")->trigger();
         },
         -1},
        {"files added", 1, [](PanelInDialog&, COstradeDlg& d) { Menu(d, "&File", "&Add...")->trigger(); }, 1},
    };
    for (const Trigger& trigger : triggers) {
        for (const Field& field : fields) {
            SCOPED_TRACE(std::string(trigger.name) + ", " + field.label + " \"" + field.text.toStdString() + "\"" +
                         (field.pressReturn ? " and Return" : ""));
            auto dlg = Open();
            ClickRow(*dlg, trigger.editedRow);
            ASSERT_EQ(dlg->m_nCurrentItem, trigger.editedRow);
            Profile* edited = RowProfile(*dlg, trigger.editedRow);
            EditField(*dlg, field.label, field.text);
            if (field.pressReturn) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            Settle();
            ASSERT_TRUE(dlg->isVisible());

            trigger.act(*this, *dlg);
            Settle();
            // Whatever shows now is drawn and laid out without a released editor.
            dlg->m_profileManager.Tree().TreeWidget()->resize(dlg->m_profileManager.Tree().TreeWidget()->size() +
                                                               QSize(1, 1));
            Settle();
            EXPECT_TRUE(dlg->isVisible());
            for (auto& cat : dlg->m_profileManager.Tree().GetRootItem()->Children())
                for (auto& item : cat->Children())
                    EXPECT_NE(EditorOf(item.get()), nullptr) << item->GetLabel();
            if (trigger.rowAfter >= 0 && !field.text.isEmpty()) {
                ASSERT_EQ(RowProfile(*dlg, trigger.rowAfter), edited);
                EXPECT_EQ(Value(edited, field.key), field.text.toStdString());
            }
            dlg->hide();
        }
    }
}

// Inside a field Enter keeps the typed value and Esc puts back the value the
// edit began with; the window stays. Elsewhere they still end the window.
TEST_F(PanelInDialog, EnterAndEscInsideAFieldBelongToTheField) {
    struct Case {
        const char* label;
        QString typed;
        QString more;
    };
    for (const Case& c : std::vector<Case>{{"Frame Rate", "30", "50"}, {"Title", "Kept", "Dropped"},
                                           {"Bit Rate", "900", "1234"}}) {
        SCOPED_TRACE(c.label);
        auto dlg = Open();
        ClickRow(*dlg, 1);
        const std::string before = PanelRow(*dlg, c.label)->GetWindowText();
        EditField(*dlg, c.label, c.typed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        Settle();
        ASSERT_TRUE(dlg->isVisible());
        EXPECT_EQ(PanelRow(*dlg, c.label)->GetWindowText(), c.typed.toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        ASSERT_TRUE(dlg->isVisible());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), c.more);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        Settle();
        ASSERT_TRUE(dlg->isVisible());
        EXPECT_EQ(PanelRow(*dlg, c.label)->GetWindowText(), c.typed.toStdString());  // the committed value
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(dlg->isVisible());

        // Esc in a fresh edit cancels back to the row's value.
        ClickRow(*dlg, 0);
        ClickRow(*dlg, 1);
        EXPECT_EQ(Value(RowProfile(*dlg, 1), PanelRow(*dlg, c.label)->GetItemKey()), c.typed.toStdString());
        EditField(*dlg, c.label, c.more);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(PanelRow(*dlg, c.label)->GetWindowText(), c.typed.toStdString());
        EXPECT_NE(before, c.typed.toStdString());
        ASSERT_TRUE(dlg->isVisible());
    }
    // A drop-down list: Esc takes back a choice made with the keys.
    {
        auto dlg = Open();
        ClickRow(*dlg, 1);
        auto* size = qobject_cast<QComboBox*>(EditorOf(PanelRow(*dlg, "Video Size")));
        ASSERT_NE(size, nullptr);
        size->setFocus(Qt::MouseFocusReason);
        const QString before = size->currentText();
        QTest::keyClick(size, Qt::Key_Down);
        EXPECT_NE(size->currentText(), before);
        QTest::keyClick(size, Qt::Key_Escape);
        EXPECT_EQ(size->currentText(), before);
        QTest::keyClick(size, Qt::Key_Down);
        QTest::keyClick(size, Qt::Key_Return);
        QTest::keyClick(size, Qt::Key_Escape);
        EXPECT_NE(size->currentText(), before);
        EXPECT_TRUE(dlg->isVisible());
    }
    // Outside the panel Enter and Esc still end the window.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        auto dlg = Open();
        ClickRow(*dlg, 1);
        EditField(*dlg, "Title", "x");
        ClickRow(*dlg, 0);
        ASSERT_EQ(QApplication::focusWidget(), &dlg->m_listFiles);
        QTest::keyClick(&dlg->m_listFiles, key);
        EXPECT_FALSE(dlg->isVisible()) << key;
    }
}

// Row 2 is edited to 30 frames a second, row 1 keeps the profile's 25; both
// convert for real and each output has its own row's rate.
TEST_F(PanelInDialog, EachRowConvertsAtItsOwnFrameRate) {
    auto dlg = Open();
    ClickRow(*dlg, 1);
    EditField(*dlg, "Frame Rate", "30");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ClickRow(*dlg, 0);
    Settle();
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(Value(RowProfile(*dlg, 1), "r"), "30");
    EXPECT_EQ(Value(RowProfile(*dlg, 0), "r"), "25");
    EXPECT_EQ(PanelRow(*dlg, "Frame Rate")->GetWindowText(), "25");

    dlg->StartConversion();
    QElapsedTimer timer;
    timer.start();
    while (dlg->IsRunInProgress() && timer.elapsed() < 240000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    ASSERT_FALSE(dlg->IsRunInProgress());
    for (auto [row, rate] : std::vector<std::pair<int, std::string>>{{0, "25/1"}, {1, "30/1"}}) {
        EXPECT_EQ(dlg->m_listFiles.GetItemText(row, COL_STATUS), "Completed") << row;
        auto* job = static_cast<ConversionJob*>(dlg->m_listFiles.GetItemData(row));
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(FrameRateOf(job->outputPath), rate) << job->outputPath;
    }
}

// While row 1 converts, row 2 is selected, its Frame Rate set to 30 and
// committed, and the row stays selected: what the panel shows for row 2 when
// its turn comes is what its conversion uses.
TEST_F(PanelInDialog, AnEditDuringTheRunReachesARowNotYetConverted) {
    auto dlg = Open();
    ClickRow(*dlg, 0);
    g_convertItem = -1;
    dlg->StartConversion();
    // One pass of the event loop at a time, until row 1's turn has begun: the
    // worker then waits on this thread before it can take up row 2, and the
    // mouse and keys below are sent straight to the widgets.
    QElapsedTimer timer;
    timer.start();
    while (g_convertItem != 0 && timer.elapsed() < 120000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_EQ(g_convertItem, 0) << "the run never began row 1";
    ClickRow(*dlg, 1);
    EditField(*dlg, "Frame Rate", "30");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(g_convertItem, 0) << "row 2's turn came before the edit";

    while (dlg->IsRunInProgress() && timer.elapsed() < 240000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    ASSERT_FALSE(dlg->IsRunInProgress()) << "the run never ended";
    EXPECT_EQ(dlg->m_listFiles.GetItemText(1, COL_STATUS), "Completed");
    EXPECT_EQ(PanelRow(*dlg, "Frame Rate")->GetWindowText(), "30");
    auto* job = static_cast<ConversionJob*>(dlg->m_listFiles.GetItemData(1));
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(FrameRateOf(job->outputPath), "30/1") << job->outputPath;
}

}  // namespace
