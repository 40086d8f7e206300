// The skin kit: one look for both programs, from the skin file x-plus.smf (a
// Qt style sheet of our own). Dialogs created after SkinKitUseDialogSkin carry
// the dialog skin name as their style class ("Dialog", "Dialog_child"); a
// detached window keeps its own painting. A missing or broken skin file
// changes nothing.
#pragma once

#include <string>

class QWidget;

namespace platform {

// Starts the kit for the calling thread; 1 on success.
int SkinKitStartup();
// Loads the skin file; 1 when it was read and applied, 0 otherwise (nothing
// changes then).
int SkinKitOpenSkin(const std::string& path);
// The skin name for dialogs created from now on; 0 (and no change) for a name
// longer than 50 characters.
int SkinKitUseDialogSkin(const std::string& name);
// The window is no longer skinned and paints itself; 1 on success.
int SkinKitDetachWindow(QWidget* window);
// Releases what the kit holds for the calling thread.
void SkinKitShutdown();

// Used by the dialog layer on every dialog it creates: gives it the current
// dialog skin name as its style class.
void SkinKitApplyToDialog(QWidget* dialog);
// The current dialog skin name (empty before SkinKitUseDialogSkin).
std::string SkinKitDialogSkin();
bool SkinKitIsDetached(const QWidget* window);

}  // namespace platform
