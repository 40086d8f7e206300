// The profile panel: one profile's parameters as a property tree of General,
// Video and Audio rows, and the way edited values go back into the profile.
#include "UiThread.h"
#include "CProfileManager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <memory>

namespace {

constexpr unsigned kTreeOptions = 0x19;
constexpr int kTreeId = 10000001;

bool OnUiThread() {
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs f on the UI thread and waits for it: the panel's editors belong there.
template <typename F>
void OnUi(F&& f) {
    if (OnUiThread()) {
        f();
        return;
    }
    platform::RunOnUiThread(std::function<void()>(std::forward<F>(f)));
}

struct ReadBackContext {
    Profile* profile;
};

bool BelongsTo(const Profile* profile, const ProfileParameter* record) {
    return std::any_of(profile->parameters.begin(), profile->parameters.end(),
                       [record](const std::unique_ptr<ProfileParameter>& p) { return p.get() == record; });
}

}  // namespace

void CProfileManager::CreatePanel(int left, int top, int right, int bottom, QWidget* parent) {
    const QRect rect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    if (m_tree.Create(0, rect, parent, kTreeOptions, kTreeId)) m_tree.SetNotify(true, parent);
}

void CProfileManager::SelectProfile(bool editable, const std::string& name, Profile* old, Profile** out) {
    FreeProfile(std::unique_ptr<Profile>(old));
    Profile* fresh = new (std::nothrow) Profile;
    if (out) *out = fresh;
    if (!fresh) return;
    if (LoadProfile(name, fresh) == 1) BuildPanel(fresh, editable);
}

void CProfileManager::BuildPanel(Profile* profile, bool editable) {
    if (!profile) return;
    m_tree.DeleteAllItems();

    auto makeCategory = [this](const char* label, const char* description) {
        auto* row = m_tree.InsertItem(new COptionTreeRow, m_tree.GetRootItem());
        row->SetLabel(label);
        row->SetDescription(description);
        return row;
    };
    COptionTreeRow* general = profile->generalCount > 0 ? makeCategory("General", "General Options") : nullptr;
    COptionTreeRow* video = profile->videoCount > 0 ? makeCategory("Video", "Video Options") : nullptr;
    COptionTreeRow* audio = profile->audioCount > 0 ? makeCategory("Audio", "Audio Options") : nullptr;

    for (ProfileParameter* p = profile->firstParameter; p; p = p->next) {
        COptionTreeRow* category = nullptr;
        switch (p->category) {
        case CATEGORY_VIDEO: category = video; break;
        case CATEGORY_AUDIO: category = audio; break;
        case CATEGORY_GENERAL: category = general; break;
        default: break;
        }
        if (category) AddParameterItem(category, p, p->key, editable);
    }
    m_tree.RefreshItems(video);
    m_tree.RefreshItems(audio);
    m_tree.RefreshItems(general);
    m_tree.ExpandAllItems();
}

void CProfileManager::AddParameterItem(COptionTreeRow* category, ProfileParameter* parameter,
                                       const std::string& key, bool editable) {
    if (!category || !parameter) return;
    const OptionDef* def = FindOptionDef(g_optionDefs, key.c_str());
    const bool readOnly = !editable || parameter->attribute1 == "READONLY";

    COptionTreeRow* item = nullptr;
    switch (parameter->controlType) {
    case CONTROL_EDIT: {
        auto* edit = static_cast<COptionTreeEditRow*>(m_tree.InsertItem(new COptionTreeEditRow, category));
        edit->SetLabel(parameter->displayName);
        edit->SetDescription(parameter->helpText);
        if (edit->CreateEditWindow(0, 0)) {
            edit->SetWindowText(parameter->value);
            if (readOnly) edit->SetReadOnly(true);
        }
        item = edit;
        break;
    }
    case CONTROL_COMBO:
    case CONTROL_DROPLIST: {
        auto* combo = static_cast<COptionTreeComboRow*>(m_tree.InsertItem(new COptionTreeComboRow, category));
        combo->SetLabel(parameter->displayName);
        combo->SetDescription(parameter->helpText);
        const bool dropList = parameter->controlType == CONTROL_DROPLIST;
        if (combo->CreateComboWindow(dropList ? CBS_DROPDOWNLIST : CBS_DROPDOWN)) {
            if (!parameter->choiceText.empty()) {
                for (const std::string& c : parameter->choices) combo->AddString(c);
            } else if (def && def->choices) {
                for (int i = 0; i < def->choiceCount; ++i) combo->AddString(def->choices[i]);
            }
            // The value stays exactly as the profile has it: a choice is
            // selected only when it is that very text, and a value that no
            // choice spells is kept (a drop-down list gets it as a choice of
            // its own) rather than replaced by a choice that merely begins
            // with it.
            const int exact = combo->FindStringExact(-1, parameter->value);
            if (exact >= 0) {
                combo->SetCurSel(exact);
            } else if (dropList) {
                if (!parameter->value.empty()) combo->SetCurSel(combo->AddString(parameter->value));
                else combo->SetCurSel(-1);
            } else {
                combo->SetWindowText(parameter->value);
            }
            if (readOnly) combo->SetReadOnly(true);
        }
        item = combo;
        break;
    }
    default:
        return;
    }
    item->SetItemKey(key);
    item->SetItemData(parameter);
}

int CProfileManager::ReadBackValues(Profile* profile) {
    OnUi([&] {
        ReadBackContext context{profile};
        m_tree.EnumItems(ReadBackItemCallback, &context);
    });
    return 1;
}

bool ReadBackItemCallback(COptionTreeCtrl*, COptionTreeRow* item, void* user) {
    auto* context = static_cast<ReadBackContext*>(user);
    if (!item || !context || !context->profile) return false;
    if (item->GetItemType() != OT_ITEM_EDIT && item->GetItemType() != OT_ITEM_COMBO) return true;
    Profile* profile = context->profile;
    const std::string text = item->GetWindowText();

    // The item writes into the record it was built from. Its pointer is only
    // followed once it is known to be one of this profile's records, so an
    // item built from a profile that has since been released is never read.
    auto* built = static_cast<ProfileParameter*>(item->GetItemData());
    if (built && BelongsTo(profile, built) && built->key == item->GetItemKey()) {
        built->value = text;
        return true;
    }
    // Built from another profile: the record with the same option and category.
    const int category = CategoryOfItem(item);
    for (const auto& record : profile->parameters) {
        if (record->key == item->GetItemKey() && record->category == category) {
            record->value = text;
            break;
        }
    }
    return true;
}

void CProfileManager::SetItemsReadOnly(bool readOnly) {
    OnUi([&] {
        m_tree.EnumItems(SetItemReadOnlyCallback, &readOnly);
        m_tree.RefreshItems(m_tree.GetRootItem());
    });
}

bool SetItemReadOnlyCallback(COptionTreeCtrl*, COptionTreeRow* item, void* user) {
    if (!item || !user) return false;
    if (item->GetItemType() == OT_ITEM_EDIT || item->GetItemType() == OT_ITEM_COMBO)
        item->SetReadOnly(*static_cast<bool*>(user));
    return true;
}

int CategoryOfItem(COptionTreeRow* item) {
    if (!item || !item->GetParentItem()) return -1;
    const std::string label = item->GetParentItem()->GetLabel();
    if (label == "Video") return CATEGORY_VIDEO;
    if (label == "Audio") return CATEGORY_AUDIO;
    if (label == "General") return CATEGORY_GENERAL;
    return -1;
}
