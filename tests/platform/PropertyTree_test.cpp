/*
 * Exercises COptionTreeCtrl, a tree of option rows on a Qt tree widget. Plain rows act as
 * categories; edit and combo rows get a line edit or combo box from CreateEditWindow or
 * CreateComboWindow once inserted. Fixtures build the tree in a parent widget with Create and
 * insert rows with InsertItem under an optional parent row. They then check enumeration order,
 * values read and set through GetWindowText and SetWindowText, combo searches, and that tree, rows
 * and editors may be destroyed in either order. The editing tests show an active window, give
 * editors real focus and use Settle to run posted events and deferred deletes so editor deletion
 * can be seen.
 */
#include "PropertyTree.h"
#include "QtApp.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QSet>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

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

// Every label it is called for is recorded, and false is returned for the row labelled Skip, which
// the enumeration test expects to keep that row's children from being visited.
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
    // Hidden is missing because Collect returned false for Skip; parents come before their
    // children and siblings keep insertion order.
    EXPECT_EQ(seen, (std::vector<std::string>{"General", "A", "B", "Skip"}));
    EXPECT_EQ(a->GetParentItem(), general);
    // Top-level rows hang under GetRootItem rather than having no parent.
    EXPECT_EQ(general->GetParentItem(), tree.GetRootItem());
    EXPECT_EQ(general->GetItemType(), OT_ITEM_PLAIN);
    EXPECT_EQ(a->GetItemType(), OT_ITEM_EDIT);
    EXPECT_EQ(b->GetItemType(), OT_ITEM_COMBO);

    tree.DeleteAllItems();
    seen.clear();
    tree.EnumItems(Collect, &seen);
    EXPECT_TRUE(seen.empty());
    // DeleteAllItems also empties the underlying Qt tree widget.
    EXPECT_EQ(tree.TreeWidget()->topLevelItemCount(), 0);
}

TEST_F(Fixture, EditRowValueReadOnlyAndDescription) {
    auto* cat = tree.InsertItem(new COptionTreeRow);
    cat->SetLabel("Video");
    auto* row = static_cast<COptionTreeEditRow*>(tree.InsertItem(new COptionTreeEditRow, cat));
    row->SetLabel("Bit Rate");
    row->SetDescription("set video bitrate (in kbit/s)");
    // The row is inserted before CreateEditWindow is called; the lifetime test shows that a row in
    // no tree gets no editor.
    ASSERT_TRUE(row->CreateEditWindow(0, 0));
    row->SetWindowText("1200");
    EXPECT_EQ(row->GetWindowText(), "1200");
    row->Editor()->setText("800");  // the user types
    // GetWindowText reads the live editor, so text the user types is seen without any separate
    // commit.
    EXPECT_EQ(row->GetWindowText(), "800");

    row->SetReadOnly(true);
    // Read-only shows as the editor being disabled, and clearing it enables the editor again.
    EXPECT_FALSE(row->Editor()->isEnabled());
    row->SetReadOnly(false);
    EXPECT_TRUE(row->Editor()->isEnabled());

    tree.SelectItem(row);
    // Selecting a row puts both its label and its description into the description text.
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
    // A drop-down list holds no text outside its entries, so unmatched text leaves it empty.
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
        // The parent widget goes while tree and row still exist, and the tree's destructor then
        // runs with its window already gone.
        parent.reset();  // window goes first
    }
    {
        auto parent = std::make_unique<QWidget>();
        {
            COptionTreeCtrl tree;
            ASSERT_TRUE(tree.Create(0, QRect(0, 0, 100, 100), parent.get(), 0x19, 1));
            auto* row = static_cast<COptionTreeComboRow*>(tree.InsertItem(new COptionTreeComboRow));
            ASSERT_TRUE(row->CreateComboWindow(CBS_DROPDOWN));
        }  // tree goes first; its editors go with the event loop
        // The tree's editors are released through deferred deletion, so posted DeferredDelete
        // events are flushed before checking that no combo box is left under parent.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(parent->findChildren<QComboBox*>().size(), 0);
    }
    COptionTreeEditRow loose;  // in no tree: no editor
    EXPECT_FALSE(loose.CreateEditWindow(0, 0));
}

// A window around the tree that counts the keys reaching it (the Control key
// of a shortcut aside).
class KeyCounter : public QWidget {
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Control is not counted because Ctrl+A in the Enter and Esc test presses it on its own.
        if (event->key() != Qt::Key_Control) ++keys;
        event->accept();
    }
};

struct EditingFixture : ::testing::Test {
    void SetUp() override {
        TestApp();
        window = std::make_unique<KeyCounter>();
        window->resize(300, 300);
        ASSERT_TRUE(tree.Create(0, QRect(10, 10, 200, 250), window.get(), 0x19, 1));
        window->show();
        window->activateWindow();
        // Focus only really moves inside an active window; without one the focus-out cases would
        // not see editingFinished.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        Build();
    }
    // Build also runs from inside editor signals to rebuild the rows, and each run points edit,
    // combo and list at the new rows.
    void Build() {
        auto* cat = tree.InsertItem(new COptionTreeRow);
        cat->SetLabel("Video");
        edit = static_cast<COptionTreeEditRow*>(tree.InsertItem(new COptionTreeEditRow, cat));
        edit->CreateEditWindow(0, 0);
        edit->SetWindowText("25");
        combo = static_cast<COptionTreeComboRow*>(tree.InsertItem(new COptionTreeComboRow, cat));
        combo->CreateComboWindow(CBS_DROPDOWN);
        for (const char* c : {"25", "30"}) combo->AddString(c);
        combo->SetWindowText("25");
        list = static_cast<COptionTreeComboRow*>(tree.InsertItem(new COptionTreeComboRow, cat));
        list->CreateComboWindow(CBS_DROPDOWNLIST);
        for (const char* c : {"320x240", "640x480"}) list->AddString(c);
        list->SetCurSel(0);
        tree.ExpandAllItems();
    }
    // Three rounds let deletions scheduled while earlier events were handled run as well.
    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    std::unique_ptr<KeyCounter> window;
    COptionTreeCtrl tree;
    COptionTreeEditRow* edit = nullptr;
    COptionTreeComboRow* combo = nullptr;
    COptionTreeComboRow* list = nullptr;
};

// The rows go while Qt is still inside an editor's own key, text or focus
// handling; the editor must outlive that handling, and nothing later may
// reach it once it is gone.
TEST_F(EditingFixture, RebuildingFromInsideAnEditorsOwnHandling) {
    struct Case {
        const char* name;
        std::function<QWidget*(EditingFixture&)> editor;
        std::function<void(QWidget*, std::function<void()>)> hook;  // runs the rebuild from the editor
        std::function<void(QWidget*)> act;
    };
    auto rebuildOnText = [](QWidget* w, std::function<void()> f) {
        if (auto* e = qobject_cast<QLineEdit*>(w)) QObject::connect(e, &QLineEdit::textEdited, e, f);
        if (auto* c = qobject_cast<QComboBox*>(w)) QObject::connect(c, &QComboBox::currentTextChanged, c, f);
    };
    auto rebuildOnFocusOut = [](QWidget* w, std::function<void()> f) {
        if (auto* e = qobject_cast<QLineEdit*>(w)) QObject::connect(e, &QLineEdit::editingFinished, e, f);
        // For a combo box, focus leaving is seen through its inner line edit's editingFinished.
        if (auto* c = qobject_cast<QComboBox*>(w))
            QObject::connect(c->lineEdit(), &QLineEdit::editingFinished, c, f);
    };
    auto type = [](QWidget* w) { QTest::keyClicks(w, "3"); };
    auto leave = [this](QWidget* w) {
        QTest::keyClicks(w, "3");
        // Moving focus to the window ends the edit and fires editingFinished.
        window->setFocus(Qt::MouseFocusReason);
    };
    // Down picks the next entry, changing the list's current text.
    auto pick = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Down); };
    const std::vector<Case> cases = {
        {"edit, typing", [](EditingFixture& f) -> QWidget* { return f.edit->Editor(); }, rebuildOnText, type},
        {"edit, focus out", [](EditingFixture& f) -> QWidget* { return f.edit->Editor(); }, rebuildOnFocusOut,
         leave},
        {"combo, typing", [](EditingFixture& f) -> QWidget* { return f.combo->Editor(); }, rebuildOnText, type},
        {"combo, focus out", [](EditingFixture& f) -> QWidget* { return f.combo->Editor(); }, rebuildOnFocusOut,
         leave},
        {"drop-down list, choice", [](EditingFixture& f) -> QWidget* { return f.list->Editor(); }, rebuildOnText,
         pick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* editor = c.editor(*this);
        ASSERT_NE(editor, nullptr);
        // The QPointer turns null once the old editor is destroyed, which is checked after Settle.
        QPointer<QWidget> watch = editor;
        int rebuilds = 0;
        c.hook(editor, [&] {
            // Only the first signal rebuilds; a later one from the same action, such as a
            // focus-out after typing, must not, and the count must be exactly 1.
            if (rebuilds++) return;
            tree.DeleteAllItems();
            Build();
        });
        editor->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(editor->hasFocus());
        c.act(editor);
        EXPECT_EQ(rebuilds, 1);
        Settle();
        // The new rows' editors are laid out and shown; the old one is gone.
        tree.TreeWidget()->resize(tree.TreeWidget()->size() + QSize(1, 1));
        Settle();
        EXPECT_TRUE(watch.isNull());
        EXPECT_TRUE(edit->Editor()->isVisible());
    }
    // A rebuild with a field open moves the focus out of it first.
    edit->Editor()->setFocus(Qt::MouseFocusReason);
    tree.DeleteAllItems();
    // Focus has already moved to the tree widget when DeleteAllItems returns.
    EXPECT_EQ(QApplication::focusWidget(), tree.TreeWidget());
    Build();
}

// Enter and Esc stay with the editor: Enter keeps the text, Esc puts back
// the text the edit began with; the window around never sees them.
TEST_F(EditingFixture, EnterCommitsAndEscCancelsInsideTheEditor) {
    struct Case {
        const char* name;
        std::function<QWidget*(EditingFixture&)> editor;
        std::function<void(QWidget*)> change;
        std::function<std::string(EditingFixture&)> value;
    };
    const std::vector<Case> cases = {
        {"edit", [](EditingFixture& f) -> QWidget* { return f.edit->Editor(); },
         [](QWidget* w) {
             // Ctrl+A selects all, so the typed "50" replaces the text.
             QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(w, "50");
         },
         [](EditingFixture& f) { return f.edit->GetWindowText(); }},
        {"combo", [](EditingFixture& f) -> QWidget* { return f.combo->Editor(); },
         [](QWidget* w) {
             QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(w, "50");
         },
         [](EditingFixture& f) { return f.combo->GetWindowText(); }},
        {"drop-down list", [](EditingFixture& f) -> QWidget* { return f.list->Editor(); },
         [](QWidget* w) { QTest::keyClick(w, static_cast<QComboBox*>(w)->currentIndex() ? Qt::Key_Up : Qt::Key_Down); },
         [](EditingFixture& f) { return f.list->GetWindowText(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* editor = c.editor(*this);
        editor->setFocus(Qt::MouseFocusReason);
        const std::string start = c.value(*this);
        c.change(editor);
        const std::string typed = c.value(*this);
        ASSERT_NE(typed, start);
        // Esc brings back the text from when editing began.
        QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_EQ(c.value(*this), start);
        c.change(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(c.value(*this), typed);
        // Keypad Enter is a separate key code and must commit as Return does; the Esc after it has
        // nothing left to undo.
        QTest::keyClick(editor, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(editor, Qt::Key_Escape);  // nothing since the commit to take back
        EXPECT_EQ(c.value(*this), typed);
        // None of these keys, the A of Ctrl+A included, reached the window.
        EXPECT_EQ(window->keys, 0);
        EXPECT_TRUE(editor->hasFocus());
        // Other keys still reach the window as before.
        QTest::keyClick(editor, Qt::Key_F5);
        EXPECT_EQ(window->keys, 1);
        window->keys = 0;
    }
}

}  // namespace

// Releasing an editor schedules only the editor (and the panel's own filter)
// for deletion; the parts Qt builds inside it go with it, never on their own
// before it, while the view may still reach them.
TEST_F(EditingFixture, ReleasingAnEditorLeavesItsOwnPartsToIt) {
    struct DeleteWatch : QObject {
        QSet<QObject*> early;
        // Any watched object that receives DeferredDelete is recorded; returning false lets the
        // deletion go ahead.
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::DeferredDelete) early.insert(o);
            return false;
        }
    } watch;
    std::vector<std::pair<std::string, QObject*>> parts;
    auto add = [&](const char* name, QObject* o) {
        ASSERT_NE(o, nullptr) << name;
        parts.emplace_back(name, o);
        o->installEventFilter(&watch);
    };
    QObject* control = nullptr;  // the line edit's own text control, not the panel's plain filter
    for (QObject* c : edit->Editor()->children())
        if (!control && c->metaObject() != &QObject::staticMetaObject) control = c;
    add("edit's control", control);
    add("combo's line edit", combo->Editor()->lineEdit());
    add("combo's model", combo->Editor()->model());
    add("list's model", list->Editor()->model());
    // The list's popup is the parent widget of its view.
    add("list's popup", list->Editor()->view()->parentWidget());
    tree.DeleteAllItems();
    Settle();
    // No watched part may have received its own DeferredDelete; each must go together with its
    // editor.
    for (const auto& [name, o] : parts) EXPECT_FALSE(watch.early.contains(o)) << name << " was deleted on its own";
    Build();
}
