// Pellux's codec dialog: six codec packs with check boxes and home-page
// links; Download hands the ticked packs' installers to the desktop and
// closes, Cancel closes.
#pragma once

#include "CUrlLink.h"
#include "DialogTemplate.h"

#include <QCheckBox>
#include <QIcon>

class CPelluxDlg : public platform::CDialog {
    Q_OBJECT
public:
    explicit CPelluxDlg(QWidget* parent = nullptr);

    // The About box runs here; tests replace it.
    std::function<void()> showAbout;

protected:
    void DoDataExchange(bool saveAndValidate) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnSysCommand(unsigned command) override;

private:
    QCheckBox* CheckBox(int id);
    CUrlLink* Link(int id);

    // Links and check boxes in the order WMV, Real Media, QuickTime, Ogg/OGM, MKV, K-Lite.
    CUrlLink m_links[6];
    QCheckBox m_checks[6];
    QIcon m_hIcon;
};
