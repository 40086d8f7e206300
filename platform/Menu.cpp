/*
 * Keeps a menu as an in-memory tree of items (id, text, separator and enabled flags, owned
 * submenu) and turns it into Qt widgets only when shown. A menu exists only after LoadMenu or
 * CreatePopupMenu; before that, AppendMenu and TrackPopupMenu refuse and GetMenuItemCount gives
 * -1, and DestroyMenu empties it again. Lookups by id search the whole tree, so enabling by id
 * reaches nested items. TrackPopupMenu either passes the menu to the handler set with
 * SetPopupMenuHandler or builds a QMenu with Fill and runs it modally.
 */
#include "Menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMutex>
#include <QPointer>

namespace platform {

namespace {
// Guards g_popupHandler. TrackPopupMenu copies the handler under the lock and calls the copy after
// releasing it, so a handler may itself call SetPopupMenuHandler without blocking on this
// non-recursive mutex.
QMutex g_mutex;
PopupMenuHandler g_popupHandler;
}  // namespace

CMenu::CMenu() = default;
CMenu::~CMenu() = default;

bool CMenu::LoadMenu(const MenuTemplate& tmpl)
{
    if (m_exists)
        return false;
    FromTemplate(tmpl.items);
    m_exists = true;
    return true;
}

void CMenu::FromTemplate(const std::vector<MenuItemTemplate>& items)
{
    for (const MenuItemTemplate& t : items) {
        Item item;
        item.id = t.id;
        item.text = QString::fromStdString(t.text);
        item.separator = t.separator;
        // Submenus are marked as existing here because they are never loaded on their own. An
        // empty popup list gives a plain item, not an empty submenu.
        if (!t.popup.empty()) {
            item.popup = std::make_unique<CMenu>();
            item.popup->m_exists = true;
            item.popup->FromTemplate(t.popup);
        }
        m_items.push_back(std::move(item));
    }
}

bool CMenu::CreatePopupMenu()
{
    if (m_exists)
        return false;
    m_exists = true;
    return true;
}

bool CMenu::DestroyMenu()
{
    const bool had = m_exists;
    m_items.clear();
    m_exists = false;
    return had;
}

bool CMenu::AppendMenu(unsigned flags, unsigned id, const QString& text)
{
    if (!m_exists)
        return false;
    Item item;
    item.separator = (flags & MF_SEPARATOR) != 0;
    item.id = item.separator ? 0 : id;
    item.text = text;
    // Both MF_GRAYED and MF_DISABLED clear enabled; no other flag is kept.
    item.enabled = !(flags & (MF_GRAYED | MF_DISABLED));
    m_items.push_back(std::move(item));
    return true;
}

int CMenu::GetMenuItemCount() const
{
    return m_exists ? static_cast<int>(m_items.size()) : -1;
}

unsigned CMenu::GetMenuItemID(int pos) const
{
    if (pos < 0 || pos >= static_cast<int>(m_items.size()))
        return 0;
    // A submenu entry reports all bits set instead of an id. An out-of-range position gives 0.
    return m_items[pos].popup ? static_cast<unsigned>(-1) : m_items[pos].id;
}

QString CMenu::GetMenuString(int pos) const
{
    if (pos < 0 || pos >= static_cast<int>(m_items.size()))
        return {};
    return m_items[pos].text;
}

CMenu* CMenu::GetSubMenu(int pos) const
{
    if (pos < 0 || pos >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[pos].popup.get();
}

CMenu::Item* CMenu::FindItem(unsigned id)
{
    for (Item& item : m_items) {
        // The search is depth-first and the first match wins, so with duplicate ids a nested item
        // listed earlier shadows a later top-level one. Submenu entries themselves never match.
        if (!item.separator && !item.popup && item.id == id)
            return &item;
        if (item.popup)
            if (Item* found = item.popup->FindItem(id))
                return found;
    }
    return nullptr;
}

int CMenu::EnableMenuItem(unsigned item, unsigned flags)
{
    Item* target = nullptr;
    if (flags & MF_BYPOSITION) {
        if (item < m_items.size())
            target = &m_items[item];
    } else {
        target = FindItem(item);
    }
    if (!target)
        return -1;
    // Returns the old state as MF_ENABLED or MF_GRAYED, never MF_DISABLED, or -1 when nothing
    // matched. By position, only this level's items count.
    const int previous = target->enabled ? MF_ENABLED : MF_GRAYED;
    target->enabled = !(flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

bool CMenu::IsItemEnabled(unsigned id) const
{
    Item* item = const_cast<CMenu*>(this)->FindItem(id);
    return item && item->enabled;
}

void CMenu::Fill(QMenu* menu, const std::function<void(unsigned)>& onCommand) const
{
    for (const Item& item : m_items) {
        if (item.separator) {
            menu->addSeparator();
        } else if (item.popup) {
            QMenu* sub = menu->addMenu(item.text);
            sub->setEnabled(item.enabled);
            item.popup->Fill(sub, onCommand);
        } else {
            QAction* a = menu->addAction(item.text);
            a->setEnabled(item.enabled);
            a->setData(item.id);
            const unsigned id = item.id;
            // The lambda copies onCommand and id because the action outlives this call. The menu
            // is the context object, so the connection ends with the menu.
            QObject::connect(a, &QAction::triggered, menu, [onCommand, id] {
                if (onCommand)
                    onCommand(id);
            });
        }
    }
}

unsigned CMenu::TrackPopupMenu(unsigned flags, int x, int y, QWidget* owner,
                               const std::function<void(unsigned)>& onCommand)
{
    if (!m_exists)
        return 0;
    PopupMenuHandler handler;
    {
        QMutexLocker lock(&g_mutex);
        handler = g_popupHandler;
    }
    unsigned chosen = 0;
    if (handler) {
        chosen = handler(*this, x, y);
    } else {
        QMenu menu(owner);
        // chosen stays 0 when the menu is dismissed, so an item with id 0 cannot be told apart
        // from no choice.
        Fill(&menu, [&chosen](unsigned id) { chosen = id; });
        menu.exec(QPoint(x, y));
    }
    // With TPM_RETURNCMD the id is returned and onCommand is not called. Otherwise onCommand gets
    // the id and the result is 1 or 0. Picking id 42 returns 42 in the first case and 1 in the
    // second.
    if (flags & TPM_RETURNCMD)
        return chosen;
    if (chosen && onCommand)
        onCommand(chosen);
    return chosen != 0;
}

QMenuBar* CMenu::CreateMenuBar(QWidget* parent, std::function<void(unsigned)> onCommand) const
{
    auto* bar = new QMenuBar(parent);
    for (const Item& item : m_items) {
        // The menu bar shows no separators, and a plain item becomes an action on the bar itself.
        if (item.separator)
            continue;
        if (item.popup) {
            QMenu* sub = bar->addMenu(item.text);
            sub->setEnabled(item.enabled);
            item.popup->Fill(sub, onCommand);
        } else {
            QAction* a = bar->addAction(item.text);
            a->setEnabled(item.enabled);
            a->setData(item.id);
            const unsigned id = item.id;
            QObject::connect(a, &QAction::triggered, bar, [onCommand, id] {
                if (onCommand)
                    onCommand(id);
            });
        }
    }
    return bar;
}

QMenu* CMenu::CreateQMenu(QWidget* parent, std::function<void(unsigned)> onCommand) const
{
    auto* menu = new QMenu(parent);
    Fill(menu, onCommand);
    return menu;
}

void SetPopupMenuHandler(PopupMenuHandler handler)
{
    QMutexLocker lock(&g_mutex);
    g_popupHandler = std::move(handler);
}

}  // namespace platform
