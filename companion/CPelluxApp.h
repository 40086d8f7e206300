// Pellux's application: starts the skin, runs the codec dialog modally and
// ends when it closes.
#pragma once

class CPelluxDlg;

class CPelluxApp {
public:
    CPelluxApp();
    // Runs the program; returns false so that it ends after the dialog.
    bool InitInstance();
    int ExitInstance();

    CPelluxDlg* MainWindow() const { return m_pMainWnd; }

private:
    CPelluxDlg* m_pMainWnd = nullptr;
};
