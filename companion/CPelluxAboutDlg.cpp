/*
 * Builds Pellux's About box from its dialog template, without a parent window.
 */
#include "CPelluxAboutDlg.h"

#include "PelluxTemplates.h"

CPelluxAboutDlg::CPelluxAboutDlg() : CDialog(PelluxAboutTemplate(), nullptr) {}
