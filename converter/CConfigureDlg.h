// The Configure dialog: the number of simultaneous processes and "Shutdown PC
// when finished.", kept for the rest of the process.
#pragma once

#include <QCheckBox>
#include <QLineEdit>

#include "DialogTemplate.h"
#include "UpDownCtrl.h"

enum : int {
    IDD_CONFIGURE = 181,
    IDC_CFG_SHUTDOWN = 1039,
    IDC_CFG_PROCESSES = 1040,
    IDC_CFG_SPIN = 1041,
};

platform::DialogTemplate ConfigureDialogTemplate();

class CConfigureDlg : public platform::CDialog {
    Q_OBJECT
public:
    explicit CConfigureDlg(QWidget* parent = nullptr);
    ~CConfigureDlg() override;

    platform::CSpinButtonCtrl m_spinProcesses;
    QLineEdit m_editProcesses;
    QCheckBox m_chkShutdown;

protected:
    void DoDataExchange(bool saveAndValidate) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
};
