// The main dialog's profile store: profile names to .pf files, and loading a
// profile by name. The profile panel's operations live in their own source.
#pragma once

#include <map>
#include <string>

#include "Profile.h"
#include "PropertyTree.h"

class QWidget;

class CProfileManager {
public:
    CProfileManager() = default;
    virtual ~CProfileManager() = default;
    CProfileManager(const CProfileManager&) = delete;
    CProfileManager& operator=(const CProfileManager&) = delete;

    // Reads the file that m_profileFiles gives for `name` into `profile`.
    // 1 when read (an unknown name loads an empty profile); 0 for an empty
    // name, a null profile or when the records cannot be allocated.
    int LoadProfile(const std::string& name, Profile* profile);

    // Profile name (Main Name) to the full path of its .pf file; filled by
    // the main dialog's profile list.
    std::map<std::string, std::string> m_profileFiles;

    // The profile panel (CProfileManagerPanel.cpp).
    void CreatePanel(int left, int top, int right, int bottom, QWidget* parent);
    // Frees old, loads `name` into a new profile stored in *out (owned by the
    // caller) and shows it.
    void SelectProfile(bool editable, const std::string& name, Profile* old, Profile** out);
    void BuildPanel(Profile* profile, bool editable);
    void AddParameterItem(COptionTreeRow* category, ProfileParameter* parameter, const std::string& key,
                          bool editable);
    int ReadBackValues(Profile* profile);
    void SetItemsReadOnly(bool readOnly);
    COptionTreeCtrl& Tree() { return m_tree; }

private:
    COptionTreeCtrl m_tree;
};

// CATEGORY_VIDEO, CATEGORY_AUDIO or CATEGORY_GENERAL from the label of the
// item's category row; -1 otherwise.
int CategoryOfItem(COptionTreeRow* item);
bool ReadBackItemCallback(COptionTreeCtrl* tree, COptionTreeRow* item, void* user);
bool SetItemReadOnlyCallback(COptionTreeCtrl* tree, COptionTreeRow* item, void* user);
