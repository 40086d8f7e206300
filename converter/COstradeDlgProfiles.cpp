// The profile combo box and the binding of the profile panel to the selected
// file-list row.
#include "COstradeDlg.h"

#include <QDir>

#include <algorithm>
#include <cstdlib>

#include "OstradeGlobals.h"
#include "ProfileString.h"
#include "Settings.h"

namespace {

// The Target cell of a row: the short name, else the format in upper case.
std::string TargetText(const Profile* profile) {
    // A null profile gives an empty cell.
    if (!profile) return {};
    if (!profile->shortName.empty()) return profile->shortName;
    std::string t = profile->format;
    // Goes through unsigned char so that toupper receives a valid value; "mp4" becomes "MP4".
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return t;
}

}  // namespace

// Gives the file-list code access to the Target text, which lives in an anonymous namespace here.
std::string RowTargetText(const Profile* profile) { return TargetText(profile); }

// Maps each profile's Name to its file path and appends that name to the combo. A file with an
// empty Name is skipped and gets no entry.
void COstradeDlg::LoadProfileList(const std::string& folder) {
    m_profileManager.m_profileFiles.clear();

    // Sorted by file name, so that a stored index keeps naming the same
    // profile from one start to the next.
    const QDir dir(QString::fromStdString(folder));
    const QStringList files =
        dir.entryList({QStringLiteral("*.pf")}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QString& file : files) {
        const std::string path = dir.filePath(file).toStdString();
        const std::string name = GetProfileString("Main", "Name", "", 300, path);
        if (name.empty()) continue;
        // If two files share a name, the later path wins in the map, but the combo gets an entry
        // for each.
        m_profileManager.m_profileFiles[name] = path;
        m_comboProfile.insertItem(m_comboProfile.count(), QString::fromStdString(name));
    }

    const std::string stored = GetProfileString("Config", "ProfileID", "0", 8, g_configPath);
    // Text that is not a number reads as 0. An out-of-range index, such as 5 with 3 entries or a
    // negative one, leaves no selection and an empty name.
    const int index = std::atoi(stored.c_str());
    if (index >= 0 && index < m_comboProfile.count()) {
        m_comboProfile.setCurrentIndex(index);
        m_strProfileName = m_comboProfile.itemText(index).toStdString();
    } else {
        m_comboProfile.setCurrentIndex(-1);
        m_strProfileName.clear();
    }

    Profile* shown = nullptr;
    // With false, the panel shows the unbound profile, used while no row is selected. The pointer
    // is replaced by whatever SelectProfile returns.
    m_profileManager.SelectProfile(false, m_strProfileName, m_pUnboundProfile, &shown);
    m_pUnboundProfile = shown;
}

void COstradeDlg::OnProfileChanged() {
    const int index = m_comboProfile.currentIndex();
    m_strProfileName = (index >= 0 && index < m_comboProfile.count())
                           ? m_comboProfile.itemText(index).toStdString()
                           : std::string();
    // The index is stored even when it is -1.
    WritePrivateProfileStringA("Config", "ProfileID", std::to_string(index).c_str(), g_configPath.c_str());

    if (m_nCurrentItem < 0) {
        Profile* shown = nullptr;
        m_profileManager.SelectProfile(false, m_strProfileName, m_pUnboundProfile, &shown);
        m_pUnboundProfile = shown;
        return;
    }
    auto* job = static_cast<ConversionJob*>(m_listFiles.GetItemData(m_nCurrentItem));
    if (!job) return;
    // The row's old profile goes, with any edit that was not read back.
    Profile* fresh = nullptr;
    // With true, the row's profile is replaced by a fresh one of the new name, and the Target cell
    // is refreshed to match.
    m_profileManager.SelectProfile(true, m_strProfileName, job->profile, &fresh);
    job->profile = fresh;
    m_listFiles.SetItemText(m_nCurrentItem, COL_TARGET, TargetText(fresh));
}

// When a row gains the selection, the combo and panel are bound to that row's profile. When a row
// loses it, the panel's values are read back into its profile and the panel turns read-only.
void COstradeDlg::OnItemChanged(const NMLISTVIEW& change, long* result) {
    if (result) *result = 0;
    const bool wasSelected = (change.uOldState & LVIS_SELECTED) != 0;
    const bool isSelected = (change.uNewState & LVIS_SELECTED) != 0;

    if (!wasSelected && isSelected) {
        m_nCurrentItem = m_listFiles.GetSelectedRow();
        if (m_nCurrentItem < 0) return;
        auto* job = static_cast<ConversionJob*>(m_listFiles.GetItemData(m_nCurrentItem));
        if (!job || !job->profile) return;
        // The entry that is this profile's name, else the first that begins
        // with it.
        const QString name = QString::fromStdString(job->profile->name);
        int found = m_comboProfile.findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found < 0) {
            const int n = m_comboProfile.count();
            // Tries entries 1 to n-1 and then 0 last; with n = 3 the order is 1, 2, 0. With no
            // entries the loop does not run, so there is no modulo by zero.
            for (int k = 1; k <= n && found < 0; ++k) {
                const int i = k % n;
                if (m_comboProfile.itemText(i).startsWith(name, Qt::CaseInsensitive)) found = i;
            }
        }
        if (found >= 0) m_comboProfile.setCurrentIndex(found);
        // The name comes from the profile even when no combo entry matched.
        m_strProfileName = job->profile->name;
        m_profileManager.BuildPanel(job->profile, true);
        return;
    }
    if (wasSelected && !isSelected) {
        // Uses the notified row, because the row losing the selection need not be m_nCurrentItem.
        auto* job = static_cast<ConversionJob*>(m_listFiles.GetItemData(change.iItem));
        if (!job || !job->profile) return;
        m_profileManager.ReadBackValues(job->profile);
        m_profileManager.SetItemsReadOnly(true);
        m_nCurrentItem = -1;
    }
}
