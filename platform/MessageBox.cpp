/*
 * Shows modal message boxes built from the type bits and turns the clicked Qt button back into an
 * ID code. MessageBox sends each call to the UI thread. There ShowOnUiThread first asks an
 * installed handler, and only when none is set does it build a real QMessageBox. MessageBeep
 * likewise prefers an installed beep handler over the application's beep. Both handlers sit in
 * globals behind one mutex; each call copies the handler under the lock and runs the copy after
 * releasing it, so a handler may call the setters itself without deadlocking on that mutex.
 */
#include "MessageBox.h"
#include "UiThread.h"

#include "WinStyles.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QMutex>
#include <QPointer>
#include <QThread>

namespace platform {

namespace {

QMutex g_handlerMutex;
MessageBoxHandler g_handler;
std::function<void(unsigned)> g_beepHandler;

// The icon and buttons of a window manager's title bar, with their margins.
constexpr int kTitleBarAllowance = 160;

struct ButtonSet {
    QMessageBox::StandardButton button;
    int id;
};

// The low four bits pick the button row; any other value, MB_OK included, gives a single OK. The
// first entry of each row is both the default button and the fallback answer. For example,
// MB_YESNO | MB_ICONQUESTION is 0x24, which masks to 0x4 and gives Yes, then No.
std::vector<ButtonSet> ButtonsFor(unsigned type)
{
    switch (type & 0xF) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconFor(unsigned type)
{
    // Bits four to seven pick the icon; 0x24 masks to 0x20 and gives Question, and unlisted values
    // show no icon.
    switch (type & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int ShowOnUiThread(QWidget* owner, const std::string& text, const std::string& caption, unsigned type)
{
    MessageBoxHandler handler;
    {
        QMutexLocker lock(&g_handlerMutex);
        handler = g_handler;
    }
    if (handler)
        return handler(owner, text, caption, type);

    QMessageBox box(IconFor(type), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton, owner);
    const std::vector<ButtonSet> buttons = ButtonsFor(type);
    QMessageBox::StandardButtons set;
    for (const ButtonSet& b : buttons)
        set |= b.button;
    box.setStandardButtons(set);
    // Window managers cut a title wider than its window, and a short text
    // makes a narrow box: keep room for the caption beside the title bar's
    // buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        QFont title = box.font();
        title.setBold(true);
        // The spacer is as wide as the title in bold plus the allowance, so a 200-pixel title asks
        // for 360 pixels; it spans the whole new bottom row.
        const int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + kTitleBarAllowance;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    box.setDefaultButton(buttons.front().button);
    bool hasCancel = false;
    for (const ButtonSet& b : buttons)
        hasCancel = hasCancel || b.id == IDCANCEL;
    // Escape gives Cancel whenever the row has one, or the only button of a one-button box; Yes/No
    // and Abort/Retry/Ignore get no escape button here.
    if (hasCancel)
        box.setEscapeButton(QMessageBox::Cancel);
    else if (buttons.size() == 1)
        box.setEscapeButton(buttons.front().button);
    const int chosen = box.exec();
    for (const ButtonSet& b : buttons)
        if (chosen == b.button)
            return b.id;
    // Reached when exec returns no listed button: the answer is Cancel when offered, otherwise the
    // first button's ID.
    return hasCancel ? IDCANCEL : buttons.front().id;
}

}  // namespace

int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned type)
{
    // Without an application no box can be shown, and the answer is 0.
    if (!qApp)
        return 0;
    if (QThread::currentThread() == qApp->thread())
        return ShowOnUiThread(owner, text, caption, type);
    // Another thread waits for the answer; the owner may go away meanwhile.
    QPointer<QWidget> guardedOwner(owner);
    int result = 0;
    // The lambda captures result and the arguments by reference, and the answer is read once
    // RunOnUiThread has returned. A destroyed owner reads as null, and the box then shows without
    // one.
    RunOnUiThread([&] { result = ShowOnUiThread(guardedOwner.data(), text, caption, type); });
    return result;
}

void MessageBeep(unsigned type)
{
    std::function<void(unsigned)> handler;
    {
        QMutexLocker lock(&g_handlerMutex);
        handler = g_beepHandler;
    }
    if (handler)
        handler(type);
    else if (qApp)
        QApplication::beep();
}

void SetMessageBoxHandler(MessageBoxHandler handler)
{
    QMutexLocker lock(&g_handlerMutex);
    // Set under the same mutex the readers copy under, so a setter on another thread never races a
    // copy.
    g_handler = std::move(handler);
}

void SetMessageBeepHandler(std::function<void(unsigned type)> handler)
{
    QMutexLocker lock(&g_handlerMutex);
    g_beepHandler = std::move(handler);
}

}  // namespace platform
