// The preview controls' handlers and Split file. This file holds stand-ins
// until the preview itself is in place.
#include "COstradeDlg.h"

void COstradeDlg::PlayPreview() {}

void COstradeDlg::PausePreview() {}

void COstradeDlg::StopPreview() {}

void COstradeDlg::StepBackward() {}

void COstradeDlg::StepForward() {}

void COstradeDlg::OnTimer(unsigned) {}

void COstradeDlg::SplitFile() {}
