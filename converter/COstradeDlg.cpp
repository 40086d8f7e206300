/*
 * The main window of the converter. MainDialogTemplate and the menu templates describe its
 * controls and menus. DoDataExchange binds each template id to a member, and OnInitDialog wires
 * the menu bar, the hover buttons, the list handlers, the settings, the encoder setup, the preview
 * and the profile panel. Buttons, the menu bar and the popup menus all go through OnCommand, where
 * a button id and its menu twins share one handler. The conversion worker and the encoder report
 * back through RunOnUiThread and PostToUiThread, which guard against the dialog being gone.
 */
#include "COstradeDlg.h"

#include <QCoreApplication>
#include <QMenuBar>
#include <QMetaObject>
#include <QShortcut>
#include <QPointer>
#include <QThread>

#include "CAboutDlg.h"
#include "ImageResources.h"
#include "ResourceImages.h"
#include "OstradeGlobals.h"
#include "Power.h"
#include "UiThread.h"
#include "Settings.h"
#include "SkinKit.h"
#include "Trace.h"
#include "WinStyles.h"

namespace pf = platform;

namespace {
// Declared here because the constructor calls it before its definition further down.
void MapDialogImages();
}  // namespace

// Pairs of description and pattern, all separated by '|', with '||' ending the list; several
// patterns in one entry are separated by ';'.
const char* const kAddFilesFilter =
    "All Files (*.*)|*.*|QuickTime (*.mov) | *.mov|VCD Video file (*.dat) | *.dat|"
    "Real Media File (*.rm;*.rmvb) | *.rm;*.rmvb|MP4 (*.mp4) | *.mp4|3GP (*.3gp) | *.3gp|"
    "mpg (*.mpg) | *.mpg;*.mpeg|Flash Video Format (*.flv) | *.flv|avi (*.avi) | *.avi|"
    "wmv (*.wmv)| *.wmv|asf (*.asf) | *.asf |JPEG (*.jpg)|*.jpg|Bitmap (*.bmp)|*.bmp|Gif (*.gif)|*.gif||";

// Template coordinates and sizes are those of the dialog template. The add lambda appends one
// control, with no extended style and no image unless given; only the preview static passes an
// image path. Both labels share pf::IDC_STATIC because nothing looks them up by id.
pf::DialogTemplate MainDialogTemplate() {
    using pf::ControlKind;
    pf::DialogTemplate t;
    t.resourceId = IDD_OSTRADE_DIALOG;
    t.caption = "Ostrade";
    t.fontFamily = "Arial";
    t.pointSize = 9;
    t.cx = 430;
    t.cy = 258;
    t.style = pf::WS_POPUP | pf::WS_CAPTION | pf::WS_SYSMENU | pf::WS_MINIMIZEBOX | pf::DS_MODALFRAME |
              pf::DS_SETFONT;
    t.exStyle = pf::WS_EX_APPWINDOW;
    const std::uint32_t tab = pf::WS_TABSTOP | pf::WS_VISIBLE;
    // Every owner-drawn button is visible and a tab stop; these are the buttons that CHoverButton
    // members take over.
    const std::uint32_t owner = pf::BS_OWNERDRAW | tab;
    auto add = [&t](int id, ControlKind kind, const char* text, std::uint32_t style, int x, int y, int cx, int cy,
                    std::uint32_t ex = 0, const char* image = "") {
        pf::DialogControl c;
        c.id = id;
        c.kind = kind;
        c.text = text;
        c.style = style;
        c.x = x;
        c.y = y;
        c.cx = cx;
        c.cy = cy;
        c.exStyle = ex;
        c.image = image;
        t.controls.push_back(c);
    };
    add(IDC_BTN_START, ControlKind::OwnerDrawButton, "", owner, 135, 8, 24, 23);
    add(IDC_LIST_FILES, ControlKind::ListControl, "",
        pf::LVS_REPORT | pf::LVS_SINGLESEL | pf::LVS_SHOWSELALWAYS | pf::WS_BORDER | tab, 6, 39, 283, 152,
        pf::WS_EX_CLIENTEDGE);
    add(pf::IDC_STATIC, ControlKind::Static, "Profile:", pf::WS_VISIBLE, 10, 197, 23, 10);
    add(IDC_COMBO_PROFILE, ControlKind::ComboBox, "", pf::CBS_DROPDOWNLIST | pf::WS_VSCROLL | tab, 36, 194, 248,
        191);
    add(IDC_EDIT_OUTPUT, ControlKind::Edit, "", pf::ES_AUTOHSCROLL | pf::WS_BORDER | tab, 37, 211, 149, 12);
    add(pf::IDC_STATIC, ControlKind::Static, "Output:", pf::WS_VISIBLE, 10, 213, 25, 10);
    add(IDC_BTN_ADD, ControlKind::OwnerDrawButton, "", owner, 12, 8, 24, 23);
    add(IDC_BTN_REMOVE, ControlKind::OwnerDrawButton, "", owner, 53, 8, 24, 23);
    add(IDC_BTN_SPLIT, ControlKind::OwnerDrawButton, "", owner, 94, 8, 24, 23);
    add(IDC_BTN_BROWSE, ControlKind::PushButton, "&Browse...", pf::BS_CENTER | tab, 195, 209, 44, 17);
    add(IDC_BTN_STOP, ControlKind::OwnerDrawButton, "", owner, 178, 8, 24, 23);
    add(IDC_BTN_OPEN, ControlKind::PushButton, "&Open", pf::BS_CENTER | tab, 246, 209, 41, 17);
    // BS_CENTER is added here only, on the More button.
    add(IDC_BTN_MORE, ControlKind::OwnerDrawButton, "", owner | pf::BS_CENTER, 262, 8, 24, 23);
    add(IDC_PROFILE_FRAME, ControlKind::GroupBox, "", pf::BS_GROUPBOX | pf::WS_VISIBLE, 302, 2, 128, 136,
        pf::WS_EX_TRANSPARENT);
    add(IDC_CHK_SHUTDOWN, ControlKind::CheckBox, "Shutdown PC when finished.", pf::BS_AUTOCHECKBOX | tab, 9, 235,
        106, 8);
    add(IDC_CHK_AUTOOPEN, ControlKind::CheckBox, "Auto open the output folder when finished.",
        pf::BS_AUTOCHECKBOX | tab, 142, 235, 145, 8);
    add(IDC_STATIC_PREVIEW, ControlKind::StaticBitmap, "", pf::SS_BITMAP | pf::WS_VISIBLE, 302, 141, 128, 88, 0,
        ":/images/ostrade/preview_idle.svg");
    add(IDC_SLIDER_POSITION, ControlKind::Trackbar, "", pf::TBS_BOTH | pf::TBS_NOTICKS | pf::TBS_ENABLESELRANGE | tab,
        302, 234, 126, 10);
    add(IDC_BTN_REWIND, ControlKind::OwnerDrawButton, "", owner, 317, 246, 18, 11);
    add(IDC_BTN_PLAY, ControlKind::OwnerDrawButton, "", owner, 339, 246, 18, 11);
    add(IDC_BTN_PAUSE, ControlKind::OwnerDrawButton, "", owner, 359, 246, 18, 11);
    add(IDC_BTN_STOP_PREVIEW, ControlKind::OwnerDrawButton, "", owner, 378, 246, 19, 11);
    add(IDC_BTN_FAST_FORWARD, ControlKind::OwnerDrawButton, "", owner, 398, 246, 19, 11);
    return t;
}

// Each entry is {id, text, separator flag, children}, and {0, "", true} is a separator. " &Config
// " has an id and no children, so it is a top-level command item, which AddMenuBar keeps inert.
pf::MenuTemplate MainMenuTemplate() {
    pf::MenuTemplate m;
    m.resourceId = 129;
    pf::MenuItemTemplate file{0, "  &File  ", false,
                              {{ID_FILE_ADD, "&Add..."},
                               {ID_FILE_REMOVE, "&Remove"},
                               {ID_FILE_REMOVE_ALL, "&Remove All"},
                               {0, "", true},
                               {ID_FILE_EXIT, "&Exit"}}};
    pf::MenuItemTemplate edit{0, "  &Edit  ", false,
                              {{ID_EDIT_CHECK_ALL, "&Check All"},
                               {ID_EDIT_UNCHECK_ALL, "&UnCheck All"},
                               {0, "", true},
                               {ID_EDIT_UP, "&Up"},
                               {ID_EDIT_DOWN, "&Down"}}};
    pf::MenuItemTemplate config{ID_MENU_CONFIG, " &Config "};
    pf::MenuItemTemplate help{0, "  &Help  ", false,
                              {{ID_HELP_ABOUT, "&About"}, {0, "", true}, {ID_HELP_HELP, "&Help"}}};
    m.items = {file, edit, config, help};
    return m;
}

// The single "List" item only holds the popup; its children are the commands that OnCommand
// routes.
pf::MenuTemplate ListMenuTemplate() {
    pf::MenuTemplate m;
    m.resourceId = 190;
    m.items = {pf::MenuItemTemplate{0, "List", false,
                                    {{ID_LIST_ADD, "&Add"},
                                     {0, "", true},
                                     {ID_LIST_REMOVE, "&Remove "},
                                     {ID_LIST_REMOVE_ALL, "&Remove all"},
                                     {0, "", true},
                                     {ID_LIST_SPLIT, "&Split file"},
                                     {ID_LIST_PLAY, "&Play"}}}};
    return m;
}

pf::MenuTemplate MoreMenuTemplate() {
    pf::MenuTemplate m;
    m.resourceId = 133;
    m.items = {pf::MenuItemTemplate{
        0, "More", false, {{ID_MORE_HELP, "&Help"}, {0, "", true}, {ID_MORE_ABOUT, "&About"}}}};
    return m;
}

// The comma expression registers the image resources and maps their ids before the template is
// built and passed to the base class, so they exist when the base constructs the controls. Icon
// 128 is mapped to "ostrade" in MapDialogImages.
COstradeDlg::COstradeDlg(QWidget* parent) : pf::CDialog((InitImageResources(), MapDialogImages(), MainDialogTemplate()), parent) {
    m_hIcon = QIcon(pf::LoadIconResource(128));
    // The application's own main window for the window manager, not a
    // dialog kept above the program's other windows.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
}

// WA_ShowModal is cleared on every show, so it also holds when DoModal sets it again.
void COstradeDlg::setVisible(bool visible) {
    // The main window has no owner, so its modal loop has nothing to block:
    // windows without an owner, such as the help, stay usable beside it.
    if (visible && testAttribute(Qt::WA_ShowModal)) setAttribute(Qt::WA_ShowModal, false);
    pf::CDialog::setVisible(visible);
}

COstradeDlg::~COstradeDlg() {
    // The dialog outlives its worker: closing is refused during a run, so a
    // worker still here has returned from the run and is only winding down.
    if (m_worker) {
        // Waits until the worker thread has finished before deleting its object.
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
    }
    m_powerBlocker.reset();
    m_mediaCntl.Release();
    // The list's notifications must not reach a half-destroyed dialog.
    m_listFiles.SetItemChangedHandler(nullptr);
    m_listFiles.SetRightClickHandler(nullptr);
    m_listFiles.SetDropFilesHandler(nullptr, nullptr);
    // FreeProfile takes ownership through the unique_ptr, and the raw pointer is cleared so it is
    // not freed twice.
    FreeProfile(std::unique_ptr<Profile>(m_pUnboundProfile));
    m_pUnboundProfile = nullptr;
    // The process ends right after; the rows still free what they own so
    // that nothing is left behind for leak checks.
    for (int row = m_listFiles.GetItemCount() - 1; row >= 0; --row) ReleaseRow(row);
}

// Each DDX_Control call binds the control built from the template id to the member that handles
// it, including the CHoverButton members for the owner-drawn ids.
void COstradeDlg::DoDataExchange(bool saveAndValidate) {
    pf::CDialog::DoDataExchange(saveAndValidate);
    DDX_Control(IDC_SLIDER_POSITION, m_sliderPosition);
    DDX_Control(IDC_STATIC_PREVIEW, m_staticPreview);
    DDX_Control(IDC_BTN_FAST_FORWARD, m_btnFastForward);
    DDX_Control(IDC_BTN_STOP_PREVIEW, m_btnStopPreview);
    DDX_Control(IDC_BTN_PAUSE, m_btnPause);
    DDX_Control(IDC_BTN_PLAY, m_btnPlay);
    DDX_Control(IDC_BTN_REWIND, m_btnRewind);
    DDX_Control(IDC_CHK_AUTOOPEN, m_chkAutoOpen);
    DDX_Control(IDC_CHK_SHUTDOWN, m_chkShutdown);
    DDX_Control(IDC_PROFILE_FRAME, m_staticProfileFrame);
    DDX_Control(IDC_BTN_REMOVE, m_btnRemove);
    DDX_Control(IDC_BTN_SPLIT, m_btnSplit);
    DDX_Control(IDC_BTN_OPEN, m_btnOpen);
    DDX_Control(IDC_BTN_BROWSE, m_btnBrowse);
    DDX_Control(IDC_BTN_MORE, m_btnMore);
    DDX_Control(IDC_BTN_ADD, m_btnAdd);
    DDX_Control(IDC_BTN_START, m_btnStartConvert);
    DDX_Control(IDC_BTN_STOP, m_btnStopConvert);
    DDX_Control(IDC_EDIT_OUTPUT, m_editOutputDir);
    DDX_Control(IDC_COMBO_PROFILE, m_comboProfile);
    DDX_Control(IDC_LIST_FILES, m_listFiles);
}

// Order matters here: AddMenuBar shifts the controls the base class has already created, and the
// handlers are set before LoadSettings fills the list and the preview. The application selected
// the "Dialog" skin before running this dialog, and switching to "Dialog_child" comes last so it
// applies to what opens afterwards.
bool COstradeDlg::OnInitDialog() {
    pf::CDialog::OnInitDialog();
    setWindowIcon(m_hIcon);
    AddMenuBar();

    // No push button is a default button: Enter means IDOK, as Esc IDCANCEL.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // F1 works anywhere in this window and opens the same help as the menu.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, [this] { OnHelpInfo(); });

    // QComboBox::activated fires only on a user choice, not when the code sets the index.
    connect(&m_comboProfile, &QComboBox::activated, this, [this](int) { OnProfileChanged(); });
    // The result value required by OnItemChanged's signature is discarded.
    m_listFiles.SetItemChangedHandler([this](const NMLISTVIEW& n) {
        long result = 0;
        OnItemChanged(n, &result);
    });
    m_listFiles.SetRightClickHandler([this] { ShowListMenu(); });
    m_listFiles.setAcceptDrops(true);

    SetupButtons();
    ShowListBackground(&m_listFiles);
    LoadSettings();
    TraceOpen();
    pf::SkinKitUseDialogSkin("Dialog_child");
    return true;
}

// The menu bar sits on top of the client area. Example: with a bar 21 high, a control at y 8 moves
// to 29 and the window grows by 21 pixels. The size is then fixed, so the user cannot resize the
// window.
void COstradeDlg::AddMenuBar() {
    pf::CMenu menu;
    menu.LoadMenu(MainMenuTemplate());
    // Each item does what its button or popup twin does. " &Config " stays
    // inert: nothing reads the Configure dialog's values.
    QMenuBar* bar = menu.CreateMenuBar(this, [this](unsigned id) {
        if (id != ID_MENU_CONFIG) OnCommand(static_cast<int>(id));
    });
    bar->setObjectName(QStringLiteral("MainMenuBar"));
    const int h = bar->sizeHint().height();
    // The template's rectangles are client coordinates below the menu bar.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The bar itself and any top-level windows parented here are not moved.
        if (child != bar && !child->isWindow()) child->move(child->x(), child->y() + h);
    }
    bar->setGeometry(0, 0, width(), h);
    const QSize size(width(), height() + h);
    setFixedSize(size);
}

namespace {

// One hover button's look: the member to set up, its hover, normal and pressed bitmap resource
// ids, and its tooltip.
struct ButtonLook {
    CHoverButton COstradeDlg::*member;
    unsigned hover, normal, pressed;
    const char* tooltip;
};

// Our pictures for the dialog's bitmap and icon resources.
void MapDialogImages() {
    // Maps each resource id to a file base name under :/images/ostrade. Example: 153 becomes
    // ":/images/ostrade/add.svg", the Add button's normal bitmap.
    static const struct {
        unsigned id;
        const char* file;
    } images[] = {
        {128, "ostrade"}, {130, "list_header"}, {184, "preview_idle"}, {199, "list_background"},
        {152, "add_hover"}, {153, "add"}, {154, "add_pressed"},
        {164, "remove_hover"}, {158, "remove"}, {166, "remove_pressed"},
        {195, "split_hover"}, {196, "split"}, {197, "split_pressed"},
        {176, "more_hover"}, {177, "more"}, {178, "more_pressed"},
        {167, "start_hover"}, {168, "start"}, {169, "start_pressed"},
        {170, "stop_hover"}, {171, "stop"}, {172, "stop_pressed"},
        {201, "rewind_hover"}, {200, "rewind"}, {202, "rewind_pressed"},
        {204, "play_hover"}, {203, "play"}, {205, "play_pressed"},
        {207, "pause_hover"}, {206, "pause"}, {208, "pause_pressed"},
        {210, "stop_preview_hover"}, {209, "stop_preview"}, {211, "stop_preview_pressed"},
        {213, "fast_forward_hover"}, {212, "fast_forward"}, {214, "fast_forward_pressed"},
    };
    for (const auto& image : images)
        pf::MapImageResource(image.id, QStringLiteral(":/images/ostrade/%1.svg").arg(image.file));
}

// The same key colour 0 serves all three states. The setters' result codes are ignored, so a
// failed image leaves the button without that picture.
void SetupHoverButton(CHoverButton& button, const ButtonLook& look) {
    // Black is the key colour: those pixels show the dialog behind.
    button.SetStateBitmaps(look.hover, 0, look.normal, 0, look.pressed, 0);
    button.SetContentAlign(HOVER_ALIGN_CORNER, true);
    button.SetTooltip(look.tooltip, true);
}

}  // namespace

// Each ButtonLook's ids match MapDialogImages; Add, for example, uses 152 add_hover, 153 add and
// 154 add_pressed. The list popup is loaded between the two loops.
void COstradeDlg::SetupButtons() {
    static const ButtonLook preview[] = {
        {&COstradeDlg::m_btnRewind, 201, 200, 202, "Rewind"},
        {&COstradeDlg::m_btnPlay, 204, 203, 205, "Play"},
        {&COstradeDlg::m_btnPause, 207, 206, 208, "Pause"},
        {&COstradeDlg::m_btnStopPreview, 210, 209, 211, "Stop"},
        {&COstradeDlg::m_btnFastForward, 213, 212, 214, "Fast forward"},
    };
    static const ButtonLook main[] = {
        {&COstradeDlg::m_btnAdd, 152, 153, 154, "Add media file to control list"},
        {&COstradeDlg::m_btnRemove, 164, 158, 166, "Remove file from control list"},
        {&COstradeDlg::m_btnSplit, 195, 196, 197, "Split the media file"},
        {&COstradeDlg::m_btnMore, 176, 177, 178, "More..."},
        {&COstradeDlg::m_btnStartConvert, 167, 168, 169, "Start convert"},
        {&COstradeDlg::m_btnStopConvert, 170, 171, 172, "Stop convert"},
    };
    for (const ButtonLook& b : preview) SetupHoverButton(this->*(b.member), b);
    m_menuList.LoadMenu(ListMenuTemplate());
    for (const ButtonLook& b : main) SetupHoverButton(this->*(b.member), b);
}

// A null list is ignored. The tiled background is resource 199, mapped to "list_background".
void COstradeDlg::ShowListBackground(CXListCtrl* list) {
    if (!list) return;
    list->SetView(LVS_SMALLICON);
    list->SetExtendedStyle(LVS_EX_REGIONAL);
    list->SetBkImageTiled(QPixmap::fromImage(pf::LoadBitmapResource(199)));
}

// The config file sits in the instance directory. The shutdown box follows the saved setting,
// while the auto-open box is always checked at start.
void COstradeDlg::LoadSettings() {
    g_configPath = GetInstanceDir() + "config.ini";
    ReadConfigBasics(g_configPath);
    setWindowTitle(QString::fromStdString(g_softName + " " + g_version));
    m_strOutputDir = g_outputDir;
    m_editOutputDir.setText(QString::fromStdString(m_strOutputDir));
    m_chkShutdown.setChecked(g_shutdownWhenDone != 0);
    m_chkAutoOpen.setChecked(true);

    // The setup is reset, then filled in. OnConvertProgress gets this dialog as its user pointer
    // and posts each percentage to the UI thread. Init is given the member's address, not a copy.
    m_encoderSetup = EncoderSetup();
    m_encoderSetup.progressCallback = OnConvertProgress;
    m_encoderSetup.callbackUser = this;
    m_encoderSetup.encoderType = ENCODER_FFMPEG;
    m_encoderSetup.useAviSynth = 0;
    m_encoderSetup.programDir = GetInstanceDir();
    m_mediaCntl.Init(&m_encoderSetup);

    m_listFiles.SetDropFilesHandler(DropFilesCallback, this);

    m_staticPreview.setScaledContents(true);
    m_staticPreview.setPixmap(QPixmap::fromImage(pf::LoadBitmapResource(184)));
    m_sliderPosition.setOrientation(Qt::Horizontal);
    m_nPreviewState = PREVIEW_STOPPED;
    m_nPreviewTimer = 0;
    m_sliderPosition.setRange(0, 100);
    m_sliderPosition.setValue(0);
    SetupPreview();

    // QRect::right() is left + width - 1, hence the + 1: a frame at left 302, 128 wide, has
    // right() 429, and 430 is passed. The panel is raised above the group box that marks its
    // place.
    const QRect frame = m_staticProfileFrame.geometry();
    m_profileManager.CreatePanel(frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1, this);
    if (QWidget* panel = m_profileManager.Tree().GetSafeHwnd()) panel->raise();

    // Profiles load after the panel exists, from the profiles folder in the instance directory.
    LoadProfileList(GetInstanceDir() + "profiles/");
}

// The low four bits are masked off, and the command equal to 0x10 opens About; every other command
// goes to the base class.
void COstradeDlg::OnSysCommand(unsigned command) {
    if ((command & 0xFFF0) == 0x10) {
        ShowAbout();
        return;
    }
    pf::CDialog::OnSysCommand(command);
}

// Only forwards to the base class.
void COstradeDlg::changeEvent(QEvent* event) {
    pf::CDialog::changeEvent(event);
}

// Button ids and their menu twins share one case. ID_MENU_CONFIG never arrives from the menu bar,
// and any id not listed goes to the base class.
void COstradeDlg::OnCommand(int id) {
    switch (id) {
    case IDC_BTN_ADD:
    case ID_FILE_ADD:
    case ID_LIST_ADD: AddFiles(); break;
    case IDC_BTN_START: StartConversion(); break;
    case IDC_BTN_STOP: StopConversion(); break;
    case IDC_BTN_REMOVE:
    case ID_FILE_REMOVE:
    case ID_LIST_REMOVE: RemoveItem(); break;
    case ID_FILE_EXIT: OnClose(); break;
    case ID_EDIT_CHECK_ALL: m_listFiles.SetAllChecks(true); break;
    case ID_EDIT_UNCHECK_ALL: m_listFiles.SetAllChecks(false); break;
    case IDC_MOVE_UP:
    case ID_EDIT_UP: MoveItemUp(); break;
    case IDC_MOVE_DOWN:
    case ID_EDIT_DOWN: MoveItemDown(); break;
    case IDC_BTN_MORE: ShowMoreMenu(); break;
    case IDC_BTN_BROWSE: BrowseOutputFolder(); break;
    case ID_HELP_ABOUT:
    case ID_MORE_ABOUT: ShowAbout(); break;
    case ID_HELP_HELP:
    case ID_MORE_HELP: ShowHelp(); break;
    case ID_CONFIGURE: ShowConfigure(); break;
    case IDC_BTN_SPLIT:
    case ID_LIST_SPLIT: SplitFile(); break;
    case IDC_BTN_OPEN: OpenOutputFolder(); break;
    case ID_FILE_REMOVE_ALL:
    case ID_LIST_REMOVE_ALL: RemoveAllItems(); break;
    case IDC_BTN_PLAY:
    case ID_LIST_PLAY: PlayPreview(); break;
    case IDC_BTN_PAUSE: PausePreview(); break;
    case IDC_BTN_STOP_PREVIEW: StopPreview(); break;
    case IDC_BTN_REWIND: StepBackward(); break;
    case IDC_BTN_FAST_FORWARD: StepForward(); break;
    default: pf::CDialog::OnCommand(id); break;
    }
}

// Enter and Esc end the dialog like its close box, under the same guard.
void COstradeDlg::OnOK() { OnClose(); }
// Enter and Esc come here as IDOK and IDCANCEL.
void COstradeDlg::OnCancel() { OnClose(); }

// An empty function is ignored. On the dialog's own thread f runs at once; from any other thread
// it is handed to platform::RunOnUiThread.
void COstradeDlg::RunOnUiThread(const std::function<void()>& f) {
    if (!f) return;
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    platform::RunOnUiThread(f);
}

// The QPointer turns null when the dialog is destroyed, so a late task is dropped rather than run
// on freed memory. f is moved into the posted task, not copied.
void COstradeDlg::PostToUiThread(std::function<void()> f) {
    if (!f) return;
    // The dialog may be gone by the time the UI thread gets to it.
    QPointer<COstradeDlg> self(this);
    platform::PostToUiThread([self, f = std::move(f)] {
        if (self) f();
    });
}
