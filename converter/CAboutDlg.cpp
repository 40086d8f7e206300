/*
 * Describes the About dialog's layout and fills it in at start-up. The product name and version
 * come from globals, and three clickable labels get addresses built from a compile-time site
 * setting. The constructor builds the template and hands it to the base dialog. DoDataExchange
 * binds the member widgets to their control ids, and OnInitDialog then sets their targets and
 * text.
 */
#include "CAboutDlg.h"

#include "ImageResources.h"
#include "Settings.h"
#include "SkinKit.h"
#include "WinStyles.h"

namespace pf = platform;

#ifndef OSTRADE_PRODUCT_SITE
#define OSTRADE_PRODUCT_SITE "https://www.corvane.example/ostrade/"
#endif

namespace {
// The site's address without a trailing '/', so that pages join cleanly.
std::string SiteBase() {
    // Trailing slashes go; e.g. a setting ending in "x/" becomes "x", so the support page is
    // "x/support.htm".
    std::string site = OSTRADE_PRODUCT_SITE;
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site;
}
}  // namespace

// The home page link keeps the setting exactly as given, trailing slash included.
std::string ProductSiteAddress() { return OSTRADE_PRODUCT_SITE; }
std::string SupportPageAddress() { return SiteBase() + "/support.htm"; }
std::string UpdatePageAddress() { return SiteBase() + "/download.htm"; }

pf::DialogTemplate AboutDialogTemplate() {
    using pf::ControlKind;
    pf::DialogTemplate t;
    t.resourceId = IDD_ABOUTBOX;
    t.caption = "About";
    t.fontFamily = "MS Sans Serif";
    t.pointSize = 8;
    t.cx = 242;
    t.cy = 179;
    t.style = pf::WS_POPUP | pf::WS_CAPTION | pf::WS_SYSMENU | pf::DS_MODALFRAME | pf::DS_SETFONT;
    // Every control added here gets WS_VISIBLE; the image argument is only given for the icon.
    auto add = [&t](int id, ControlKind kind, const char* text, std::uint32_t style, int x, int y, int cx, int cy,
                    const char* image = "") {
        pf::DialogControl c;
        c.id = id;
        c.kind = kind;
        c.text = text;
        c.style = style | pf::WS_VISIBLE;
        c.x = x;
        c.y = y;
        c.cx = cx;
        c.cy = cy;
        c.image = image;
        t.controls.push_back(c);
    };
    add(pf::IDC_STATIC, ControlKind::StaticIcon, "", pf::SS_ICON, 15, 15, 21, 23, ":/images/ostrade/ostrade_32.svg");
    add(pf::IDOK, ControlKind::PushButton, "OK", pf::BS_DEFPUSHBUTTON | pf::WS_TABSTOP, 178, 36, 50, 14);
    add(IDC_ABOUT_PRODUCT, ControlKind::Static, "Zantrel Ostrade", pf::SS_LEFT, 52, 13, 163, 8);
    add(IDC_ABOUT_VERSION, ControlKind::Static, "Version", pf::SS_LEFT, 53, 38, 74, 8);
    add(pf::IDC_STATIC, ControlKind::GroupBox, "", pf::BS_GROUPBOX, 11, 51, 218, 103);
    add(IDC_ABOUT_HOMEPAGE, ControlKind::Static, "Zantrel Software Homepage", pf::SS_SIMPLE | pf::SS_NOTIFY, 52, 65, 96,
        8);
    add(IDC_ABOUT_SUPPORT, ControlKind::Static, "Technical Support", pf::SS_SIMPLE | pf::SS_NOTIFY, 52, 82, 68, 8);
    add(IDC_ABOUT_UPDATE, ControlKind::Static, "Check Update", pf::SS_SIMPLE | pf::SS_NOTIFY, 52, 100, 47, 8);
    return t;
}

// The comma operator runs InitImageResources first; the template is built after that and passed to
// CDialog.
CAboutDlg::CAboutDlg(QWidget* parent) : pf::CDialog((InitImageResources(), AboutDialogTemplate()), parent) {}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(bool saveAndValidate) {
    pf::CDialog::DoDataExchange(saveAndValidate);
    // Each member widget is bound to the template control with the same id, after the base
    // dialog's own exchange.
    DDX_Control(IDC_ABOUT_PRODUCT, m_staticProduct);
    DDX_Control(IDC_ABOUT_UPDATE, m_linkUpdate);
    DDX_Control(IDC_ABOUT_SUPPORT, m_linkSupport);
    DDX_Control(IDC_ABOUT_HOMEPAGE, m_linkHomepage);
    DDX_Control(IDC_ABOUT_VERSION, m_staticVersion);
}

bool CAboutDlg::OnInitDialog() {
    pf::CDialog::OnInitDialog();
    // The links take their targets from the site setting. All three then get underline style 1 and
    // are passed to SkinKitDetachWindow.
    m_linkHomepage.SetLinkTarget(ProductSiteAddress());
    m_linkSupport.SetLinkTarget(SupportPageAddress());
    m_linkUpdate.SetLinkTarget(UpdatePageAddress());
    for (CUrlLink* link : {&m_linkHomepage, &m_linkSupport, &m_linkUpdate}) {
        link->SetUnderlineStyle(1);
        pf::SkinKitDetachWindow(link);
    }
    // The name comes from g_softName, and the version from g_version with "Version " before it.
    m_staticProduct.setText(QString::fromStdString(g_softName));
    m_staticVersion.setText(QString::fromStdString("Version " + g_version));
    return true;
}

void CAboutDlg::OnOK() { pf::CDialog::OnOK(); }
