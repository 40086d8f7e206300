// Pellux's About box.
#pragma once

#include "DialogTemplate.h"

class CPelluxAboutDlg : public platform::CDialog {
    Q_OBJECT
public:
    CPelluxAboutDlg();
};
