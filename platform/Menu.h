// Menus: menu resources as item tables, shown with QMenu (popups) and
// QMenuBar (a dialog's menu bar). Tests choose popup items through a handler
// in place of the user.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QMenuBar;
class QWidget;

namespace platform {

struct MenuItemTemplate {
    unsigned id = 0;
    std::string text;  // '&' marks the mnemonic
    bool separator = false;
    std::vector<MenuItemTemplate> popup;  // a popup item when not empty
};

struct MenuTemplate {
    int resourceId = 0;
    std::vector<MenuItemTemplate> items;
};

// AppendMenu and EnableMenuItem flags.
constexpr unsigned MF_STRING = 0x0;
constexpr unsigned MF_ENABLED = 0x0;
constexpr unsigned MF_GRAYED = 0x1;
constexpr unsigned MF_DISABLED = 0x2;
constexpr unsigned MF_SEPARATOR = 0x800;
constexpr unsigned MF_BYCOMMAND = 0x0;
constexpr unsigned MF_BYPOSITION = 0x400;
// TrackPopupMenu flags.
constexpr unsigned TPM_LEFTALIGN = 0x0;
constexpr unsigned TPM_RIGHTBUTTON = 0x2;
constexpr unsigned TPM_NONOTIFY = 0x80;
constexpr unsigned TPM_RETURNCMD = 0x100;

class CMenu {
public:
    CMenu();
    virtual ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // Holds the template's top-level items (popups become sub-menus).
    bool LoadMenu(const MenuTemplate& tmpl);
    bool CreatePopupMenu();
    bool DestroyMenu();
    bool HasMenu() const { return m_exists; }

    bool AppendMenu(unsigned flags, unsigned id = 0, const QString& text = {});
    int GetMenuItemCount() const;
    // The id of the item at pos; 0 for a separator, -1 (as unsigned) for a popup.
    unsigned GetMenuItemID(int pos) const;
    QString GetMenuString(int pos) const;
    // The popup at pos, or nullptr. Owned by this menu.
    CMenu* GetSubMenu(int pos) const;
    // MF_BYCOMMAND or MF_BYPOSITION with MF_GRAYED/MF_ENABLED; the previous
    // state, or -1 when there is no such item.
    int EnableMenuItem(unsigned item, unsigned flags);
    bool IsItemEnabled(unsigned id) const;

    // Shows the menu at the screen point; with TPM_RETURNCMD returns the chosen
    // id (0 when none), otherwise hands the chosen id to onCommand and returns
    // nonzero when an item was chosen.
    unsigned TrackPopupMenu(unsigned flags, int x, int y, QWidget* owner,
                            const std::function<void(unsigned id)>& onCommand = {});

    // A menu bar of this menu's items for `parent`; chosen ids go to onCommand.
    QMenuBar* CreateMenuBar(QWidget* parent, std::function<void(unsigned id)> onCommand) const;
    // A QMenu of this menu's items (for owners that show it themselves).
    QMenu* CreateQMenu(QWidget* parent, std::function<void(unsigned id)> onCommand) const;

private:
    struct Item {
        unsigned id = 0;
        QString text;
        bool separator = false;
        bool enabled = true;
        std::unique_ptr<CMenu> popup;
    };
    void Fill(QMenu* menu, const std::function<void(unsigned)>& onCommand) const;
    void FromTemplate(const std::vector<MenuItemTemplate>& items);
    Item* FindItem(unsigned id);

    std::vector<Item> m_items;
    bool m_exists = false;
};

// The owner-drawn menu kit's menu: the same menu, with the kit's lookups.
class BCMenu : public CMenu {
public:
    bool HasSubMenu() const { return GetSubMenu(0) != nullptr; }
};

// Seam for tests: called in place of showing a popup; returns the chosen id
// (0 for none). Empty restores the real popup.
using PopupMenuHandler = std::function<unsigned(const CMenu& menu, int x, int y)>;
void SetPopupMenuHandler(PopupMenuHandler handler);

}  // namespace platform
