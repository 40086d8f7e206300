// The main dialog's profile store: profile names to .pf files, and loading a
// profile by name. The profile panel's operations live in their own source.
#pragma once

#include <map>
#include <string>

#include "Profile.h"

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
};
