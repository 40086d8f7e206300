// Message boxes: one function for both programs. It always runs on the UI
// thread: called from another thread it blocks until the user answered there.
// Tests install a handler that answers in place of the user.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace platform {

// Buttons (low four bits) and icon (next four bits), combined with |.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONHAND = MB_ICONERROR;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_ICONASTERISK = MB_ICONINFORMATION;

// Shows the box modally over `owner` (may be null) and returns the button
// chosen: IDOK, IDCANCEL, IDYES, IDNO, ... (WinStyles.h). Closing the box
// without a button counts as Cancel, or as the only button of an OK box.
int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned type);

// The alert sound of a box with this icon (MessageBeep).
void MessageBeep(unsigned type);

// What tests put in place of the user: called on the UI thread with the same
// arguments, returns the answer. An empty function restores the real boxes.
using MessageBoxHandler =
    std::function<int(QWidget* owner, const std::string& text, const std::string& caption, unsigned type)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
void SetMessageBeepHandler(std::function<void(unsigned type)> handler);

}  // namespace platform
