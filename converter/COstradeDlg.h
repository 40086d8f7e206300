// Ostrade's main window: the file list, the profile combo box and panel, the
// output folder, the end-of-run check boxes, the preview area and the buttons
// that add, remove, split, convert and stop.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "CCorvaneMediaCntl.h"
#include "CPreviewPlayer.h"
#include "CHoverButton.h"
#include "CProfileManager.h"
#include "ConversionJob.h"
#include "DialogTemplate.h"
#include "ListCtrl.h"
#include "Menu.h"

// Control ids of the main dialog.
enum : int {
    IDD_OSTRADE_DIALOG = 102,
    IDC_BTN_ADD = 1006,
    IDC_BTN_REMOVE = 1007,
    IDC_MOVE_UP = 1009,
    IDC_MOVE_DOWN = 1011,
    IDC_BTN_SPLIT = 1012,
    IDC_BTN_BROWSE = 1014,
    IDC_BTN_START = 1015,
    IDC_BTN_STOP = 1018,
    IDC_BTN_OPEN = 1019,
    IDC_PROFILE_FRAME = 1020,
    IDC_BTN_MORE = 1022,
    IDC_LIST_FILES = 1001,
    IDC_COMBO_PROFILE = 1004,
    IDC_EDIT_OUTPUT = 1005,
    IDC_CHK_SHUTDOWN = 1039,
    IDC_CHK_AUTOOPEN = 1040,
    IDC_BTN_PLAY = 1046,
    IDC_SLIDER_POSITION = 1077,
    IDC_BTN_REWIND = 1078,
    IDC_STATIC_PREVIEW = 1079,
    IDC_BTN_PAUSE = 1080,
    IDC_BTN_STOP_PREVIEW = 1081,
    IDC_BTN_FAST_FORWARD = 1082,
};

// Menu commands.
enum : unsigned {
    ID_FILE_ADD = 32771,
    ID_FILE_REMOVE = 32772,
    ID_FILE_REMOVE_ALL = 32773,
    ID_FILE_EXIT = 32774,
    ID_EDIT_CHECK_ALL = 32775,
    ID_EDIT_UNCHECK_ALL = 32776,
    ID_EDIT_UP = 32777,
    ID_EDIT_DOWN = 32778,
    ID_HELP_ABOUT = 32779,
    ID_HELP_HELP = 32781,
    ID_MORE_HELP = 32782,
    ID_MORE_ABOUT = 32783,
    ID_CONFIGURE = 32784,
    ID_LIST_ADD = 32785,
    ID_LIST_REMOVE = 32787,
    ID_LIST_REMOVE_ALL = 32788,
    ID_LIST_SPLIT = 32789,
    ID_LIST_PLAY = 32790,
    ID_MENU_CONFIG = 65535,
};

// File-list columns.
enum : int {
    COL_CHECK = 0,
    COL_FILE = 1,
    COL_TARGET = 2,
    COL_START = 3,
    COL_END = 4,
    COL_STATUS = 5,
};

enum : int {
    CONVERT_IDLE = 0,
    CONVERT_RUNNING = 1,
    CONVERT_FINISHED = 4,
};

// The dialog's templates and menus, also used by tests.
platform::DialogTemplate MainDialogTemplate();
platform::MenuTemplate MainMenuTemplate();   // menu bar 129
platform::MenuTemplate ListMenuTemplate();   // list popup 190
platform::MenuTemplate MoreMenuTemplate();   // More... popup 133

// The open-file dialog's filter text.
extern const char* const kAddFilesFilter;

// Drop callback registered with the file list: each dropped file to AddFile.
int DropFilesCallback(HDROP drop, void* user);

class CPowerSaveBlocker;
class QThread;

class COstradeDlg : public platform::CDialog {
    Q_OBJECT
public:
    explicit COstradeDlg(QWidget* parent = nullptr);
    ~COstradeDlg() override;
    void setVisible(bool visible) override;

    // ---- set-up (COstradeDlg.cpp)
    void SetupButtons();
    void ShowListBackground(CXListCtrl* list);
    void LoadSettings();

    // ---- profiles (COstradeDlgProfiles.cpp)
    void LoadProfileList(const std::string& folder);
    void OnProfileChanged();
    void OnItemChanged(const NMLISTVIEW& change, long* result);

    // ---- file list (COstradeDlgFiles.cpp)
    void SetupListColumns(CXListCtrl* list);
    void AddFiles();
    void AddFile(const std::string& path);
    void RemoveItem();
    void RemoveAllItems();
    void MoveItemUp();
    void MoveItemDown();
    void ShowListMenu();

    // ---- commands (COstradeDlgCommands.cpp)
    void ShowMoreMenu();
    int ShowHelp();
    bool OnHelpInfo();
    int BrowseOutputFolder();
    void OpenOutputFolder();
    void ShowAbout();
    void ShowConfigure();

    // ---- batch run (COstradeDlgConvert.cpp)
    void StartConversion();
    void StopConversion();
    void RunConversion();
    void EnableControls(bool enable);
    void OnClose();

    // ---- preview and splitter (COstradeDlgPreview.cpp)
    void PlayPreview();
    void PausePreview();
    void StopPreview();
    void StepBackward();
    void StepForward();
    void OnTimer(unsigned id);
    void SplitFile();
    // Connects the position slider and the graph's notifications.
    void SetupPreview();
    // WM_GRAPH_EVENT from the preview graph.
    long OnGraphEvent(uintptr_t wParam, intptr_t lParam);
    // A user move of the position slider (WM_HSCROLL).
    void OnPreviewSliderScroll();

    // A run is in progress from the start of its worker until the worker has
    // returned; the batch run sets m_bRunInProgress around its worker.
    bool IsRunInProgress() const { return m_bRunInProgress.load() || m_nConvertState.load() == CONVERT_RUNNING; }

    // Runs f on the UI thread: directly when called there, else as a queued
    // call that this call waits for. The worker reaches widgets only this way.
    void RunOnUiThread(const std::function<void()>& f);
    // Posts f to the UI thread without waiting (progress updates).
    void PostToUiThread(std::function<void()> f);

    // Members, in the order the dialog declares them.
    CCorvaneMediaCntl m_mediaCntl;
    CProfileManager m_profileManager;
    int m_nCurrentItem = -1;
    std::string m_strProfileName;
    QSlider m_sliderPosition;
    QLabel m_staticPreview;
    CHoverButton m_btnFastForward;
    CHoverButton m_btnStopPreview;
    CHoverButton m_btnPause;
    CHoverButton m_btnPlay;
    CHoverButton m_btnRewind;
    QCheckBox m_chkAutoOpen;
    QCheckBox m_chkShutdown;
    QGroupBox m_staticProfileFrame;
    CHoverButton m_btnRemove;
    CHoverButton m_btnSplit;
    QPushButton m_btnOpen;
    QPushButton m_btnBrowse;
    CHoverButton m_btnMore;
    CHoverButton m_btnAdd;
    CHoverButton m_btnStartConvert;
    CHoverButton m_btnStopConvert;
    QLineEdit m_editOutputDir;
    QComboBox m_comboProfile;
    CXListCtrl m_listFiles;
    QIcon m_hIcon;
    EncoderSetup m_encoderSetup;
    std::string m_strOutputDir;
    std::atomic<int> m_bStopConvert{0};
    platform::CMenu m_menuList;
    int m_bListEmpty = 1;
    CPreviewPlayer m_previewPlayer;
    double m_dPreviewDuration = 0.0;
    int m_nPreviewState = PREVIEW_STOPPED;
    unsigned m_nPreviewTimer = 0;
    std::string m_strPreviewFile;
    std::atomic<int> m_nConvertState{CONVERT_IDLE};
    std::atomic<bool> m_bRunInProgress{false};
    // The running batch worker, and the sleep guard held while it runs.
    QThread* m_worker = nullptr;
    std::unique_ptr<CPowerSaveBlocker> m_powerBlocker;

    // The profile the panel shows while no row is selected; no row owns it.
    Profile* m_pUnboundProfile = nullptr;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(bool saveAndValidate) override;
    void OnCommand(int id) override;
    void OnOK() override;
    void OnCancel() override;
    void OnSysCommand(unsigned command) override;
    void changeEvent(QEvent* event) override;

private:
    // The per-file steps of adding: probe, refuse with a message or append a
    // row. True when a row was added.
    bool AddOneFile(const std::string& path);
    // Brings the external encoder back when a run left the other one current;
    // false (after the message) when that failed.
    bool RestoreExternalEncoder();
    // Frees a row's job and profile after clearing its item data.
    void ReleaseRow(int row);
    void SelectRow(int row);
    void AddMenuBar();
};
