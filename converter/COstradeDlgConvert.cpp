// The batch run's handlers. This file holds stand-ins until the batch run
// itself is in place: nothing is converted yet.
#include "COstradeDlg.h"

#include "MessageBox.h"

namespace pf = platform;

void COstradeDlg::StartConversion() {}

void COstradeDlg::StopConversion() {}

void COstradeDlg::RunConversion() {}

void COstradeDlg::EnableControls(bool) {}

void COstradeDlg::OnClose() {
    if (IsRunInProgress()) {
        pf::MessageBox(this, "The convert is running, please stop convert and then exit.", "Warning",
                       pf::MB_OK | pf::MB_ICONEXCLAMATION);
        return;
    }
    StopPreview();
    pf::CDialog::OnCancel();
}
