/*
 * Checks that a menu template loads into a menu object that can be queried, changed, shown as a
 * popup and turned into Qt menus. ListMenu gives a single popup with separators.
 * SetPopupMenuHandler replaces interactive display for the popup test and is cleared at its end.
 * CreateMenuBar and CreateQMenu are expected to route each triggered action's id to the callback
 * they are given.
 */
#include "Menu.h"
#include "QtTestApp.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>

using namespace platform;

namespace {
// Resource 190 holds one popup with seven items. Separators have id 0, an empty text and the third
// field set to true.
MenuTemplate ListMenu()
{
    return {190,
            {{0, "popup", false,
              {{32785, "&Add"}, {0, "", true}, {32787, "&Remove "}, {32788, "&Remove all"}, {0, "", true},
               {32789, "&Split file"}, {32790, "&Play"}}}}};
}
}  // namespace

TEST(Menu, LoadsItemsAndPopups)
{
    TestApp();
    CMenu menu;
    EXPECT_FALSE(menu.HasMenu());
    ASSERT_TRUE(menu.LoadMenu(ListMenu()));
    EXPECT_EQ(menu.GetMenuItemCount(), 1);
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetMenuItemCount(), 7);
    EXPECT_EQ(popup->GetMenuItemID(0), 32785u);
    EXPECT_EQ(popup->GetMenuItemID(1), 0u);
    EXPECT_EQ(popup->GetMenuString(2), "&Remove ");
    EXPECT_EQ(menu.GetSubMenu(1), nullptr);
    // EnableMenuItem returns the item's previous state, here MF_ENABLED. IsItemEnabled, called on
    // the top-level menu, finds an item inside the popup.
    EXPECT_EQ(popup->EnableMenuItem(32790, MF_BYCOMMAND | MF_GRAYED), int(MF_ENABLED));
    EXPECT_FALSE(menu.IsItemEnabled(32790));
    // An id found in no item returns -1.
    EXPECT_EQ(popup->EnableMenuItem(4711, MF_GRAYED), -1);
    EXPECT_TRUE(menu.DestroyMenu());
    EXPECT_FALSE(menu.HasMenu());
}

TEST(Menu, PopupChoiceReturnsOrSendsTheCommand)
{
    TestApp();
    CMenu menu;
    menu.LoadMenu(ListMenu());
    int shown = 0;
    // The handler replaces interactive display: it receives the menu and position and returns the
    // chosen id as if the user had picked it.
    SetPopupMenuHandler([&](const CMenu& m, int x, int y) {
        ++shown;
        EXPECT_EQ(m.GetMenuItemID(0), 32785u);
        EXPECT_EQ(x, 10);
        EXPECT_EQ(y, 20);
        return 32789u;
    });
    // With TPM_RETURNCMD the chosen id is returned. Without it, the next call sends the id to the
    // callback and returns 1 instead.
    EXPECT_EQ(menu.GetSubMenu(0)->TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, 10, 20, nullptr), 32789u);
    unsigned sent = 0;
    EXPECT_EQ(menu.GetSubMenu(0)->TrackPopupMenu(TPM_LEFTALIGN, 10, 20, nullptr, [&](unsigned id) { sent = id; }), 1u);
    EXPECT_EQ(sent, 32789u);
    EXPECT_EQ(shown, 2);
    // Clears the handler so later tests do not get the fixed choice.
    SetPopupMenuHandler({});
}

TEST(Menu, MenuBarAndQMenuCarryTheItems)
{
    TestApp();
    CMenu bar;
    // " &Config " has no items, so it becomes a bar action that sends its own id, 65535, when
    // triggered.
    bar.LoadMenu({129,
                  {{0, "  &File  ", false, {{32771, "&Add..."}, {0, "", true}, {32774, "&Exit"}}},
                   {65535, " &Config "}}});
    QWidget owner;
    unsigned chosen = 0;
    QMenuBar* qbar = bar.CreateMenuBar(&owner, [&](unsigned id) { chosen = id; });
    ASSERT_EQ(qbar->actions().size(), 2);
    EXPECT_EQ(qbar->actions()[0]->text(), "  &File  ");
    QMenu* file = qbar->actions()[0]->menu();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->actions().size(), 3);
    EXPECT_TRUE(file->actions()[1]->isSeparator());
    file->actions()[2]->trigger();
    EXPECT_EQ(chosen, 32774u);
    qbar->actions()[1]->trigger();
    EXPECT_EQ(chosen, 65535u);

    // A lone popup can also become a QMenu, with its actions keeping the template order.
    QMenu* q = bar.GetSubMenu(0)->CreateQMenu(&owner, [&](unsigned id) { chosen = id; });
    q->actions()[0]->trigger();
    EXPECT_EQ(chosen, 32771u);
}
