#include "PropertyTree.h"
#include "QtApp.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace {

struct Fixture : ::testing::Test {
    void SetUp() override {
        TestApp();
        parent = std::make_unique<QWidget>();
        parent->resize(300, 300);
        ASSERT_TRUE(tree.Create(0, QRect(10, 10, 200, 250), parent.get(), 0x19, 10000001));
    }
    std::unique_ptr<QWidget> parent;
    COptionTreeCtrl tree;
};

bool Collect(COptionTreeCtrl*, COptionTreeRow* item, void* user) {
    auto* out = static_cast<std::vector<std::string>*>(user);
    out->push_back(item->GetLabel());
    return item->GetLabel() != "Skip";
}

TEST_F(Fixture, EnumeratesDepthFirstParentsFirstAndSkipsOnFalse) {
    auto* general = tree.InsertItem(new COptionTreeRow);
    general->SetLabel("General");
    auto* skip = tree.InsertItem(new COptionTreeRow);
    skip->SetLabel("Skip");
    auto* a = tree.InsertItem(new COptionTreeEditRow, general);
    a->SetLabel("A");
    auto* hidden = tree.InsertItem(new COptionTreeEditRow, skip);
    hidden->SetLabel("Hidden");
    auto* b = tree.InsertItem(new COptionTreeComboRow, general);
    b->SetLabel("B");

    std::vector<std::string> seen;
    tree.EnumItems(Collect, &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"General", "A", "B", "Skip"}));
    EXPECT_EQ(a->GetParentItem(), general);
    EXPECT_EQ(general->GetParentItem(), tree.GetRootItem());
    EXPECT_EQ(general->GetItemType(), OT_ITEM_PLAIN);
    EXPECT_EQ(a->GetItemType(), OT_ITEM_EDIT);
    EXPECT_EQ(b->GetItemType(), OT_ITEM_COMBO);

    tree.DeleteAllItems();
    seen.clear();
    tree.EnumItems(Collect, &seen);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(tree.TreeWidget()->topLevelItemCount(), 0);
}

TEST_F(Fixture, EditRowValueReadOnlyAndDescription) {
    auto* cat = tree.InsertItem(new COptionTreeRow);
    cat->SetLabel("Video");
    auto* row = static_cast<COptionTreeEditRow*>(tree.InsertItem(new COptionTreeEditRow, cat));
    row->SetLabel("Bit Rate");
    row->SetDescription("set video bitrate (in kbit/s)");
    ASSERT_TRUE(row->CreateEditWindow(0, 0));
    row->SetWindowText("1200");
    EXPECT_EQ(row->GetWindowText(), "1200");
    row->Editor()->setText("800");  // the user types
    EXPECT_EQ(row->GetWindowText(), "800");

    row->SetReadOnly(true);
    EXPECT_FALSE(row->Editor()->isEnabled());
    row->SetReadOnly(false);
    EXPECT_TRUE(row->Editor()->isEnabled());

    tree.SelectItem(row);
    EXPECT_NE(tree.DescriptionText().find("set video bitrate (in kbit/s)"), std::string::npos);
    EXPECT_NE(tree.DescriptionText().find("Bit Rate"), std::string::npos);
}

TEST_F(Fixture, ComboRowsSearchAndText) {
    auto* cat = tree.InsertItem(new COptionTreeRow);
    auto* edit = static_cast<COptionTreeComboRow*>(tree.InsertItem(new COptionTreeComboRow, cat));
    ASSERT_TRUE(edit->CreateComboWindow(CBS_DROPDOWN));
    for (const char* c : {"128", "2000", "200"}) edit->AddString(c);
    EXPECT_EQ(edit->GetWindowText(), "");  // adding picks nothing
    // Prefix search, any case, from the entry after start.
    EXPECT_EQ(edit->SelectString(-1, "20"), 1);
    EXPECT_EQ(edit->FindStringExact(-1, "200"), 2);
    EXPECT_EQ(edit->FindStringExact(-1, "20"), -1);
    edit->SetWindowText("321");
    EXPECT_EQ(edit->GetWindowText(), "321");

    auto* list = static_cast<COptionTreeComboRow*>(tree.InsertItem(new COptionTreeComboRow, cat));
    ASSERT_TRUE(list->CreateComboWindow(CBS_DROPDOWNLIST));
    EXPECT_TRUE(list->IsDropList());
    list->AddString("False");
    list->AddString("True");
    EXPECT_EQ(list->GetWindowText(), "");
    EXPECT_EQ(list->SelectString(-1, "t"), 1);
    EXPECT_EQ(list->GetWindowText(), "True");
    list->SetWindowText("nothing like it");  // a list takes no free text
    EXPECT_EQ(list->GetWindowText(), "");
}

TEST(PropertyTreeLifetime, RowsMayOutliveTheWindowAndTheWindowTheRows) {
    TestApp();
    {
        auto parent = std::make_unique<QWidget>();
        COptionTreeCtrl tree;
        ASSERT_TRUE(tree.Create(0, QRect(0, 0, 100, 100), parent.get(), 0x19, 1));
        auto* row = static_cast<COptionTreeEditRow*>(tree.InsertItem(new COptionTreeEditRow));
        ASSERT_TRUE(row->CreateEditWindow(0, 0));
        parent.reset();  // window goes first
    }
    {
        auto parent = std::make_unique<QWidget>();
        {
            COptionTreeCtrl tree;
            ASSERT_TRUE(tree.Create(0, QRect(0, 0, 100, 100), parent.get(), 0x19, 1));
            auto* row = static_cast<COptionTreeComboRow*>(tree.InsertItem(new COptionTreeComboRow));
            ASSERT_TRUE(row->CreateComboWindow(CBS_DROPDOWN));
        }  // tree goes first
        EXPECT_EQ(parent->findChildren<QComboBox*>().size(), 0);
    }
    COptionTreeEditRow loose;  // in no tree: no editor
    EXPECT_FALSE(loose.CreateEditWindow(0, 0));
}

}  // namespace
