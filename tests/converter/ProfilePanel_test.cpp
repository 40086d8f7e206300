// The profile panel shows a profile's parameters and writes back exactly
// what the user edited, nothing else.
#include "CProfileManager.h"
#include "OstradeTestEnv.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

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

}  // namespace
