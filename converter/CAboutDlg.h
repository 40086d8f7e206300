// The About box: program icon, product name and version, and three links to
// the product's web site.
#pragma once

#include <QLabel>

#include <string>

#include "DialogTemplate.h"
#include "CUrlLink.h"

enum : int {
    IDD_ABOUTBOX = 100,
    IDC_ABOUT_VERSION = 1030,
    IDC_ABOUT_PRODUCT = 1031,
    IDC_ABOUT_HOMEPAGE = 1059,
    IDC_ABOUT_SUPPORT = 1060,
    IDC_ABOUT_UPDATE = 1061,
};

platform::DialogTemplate AboutDialogTemplate();

// The three link targets on the product's web site (a build setting).
std::string ProductSiteAddress();
std::string SupportPageAddress();
std::string UpdatePageAddress();

class CAboutDlg : public platform::CDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    QLabel m_staticProduct;
    CUrlLink m_linkUpdate;
    CUrlLink m_linkSupport;
    CUrlLink m_linkHomepage;
    QLabel m_staticVersion;

protected:
    void DoDataExchange(bool saveAndValidate) override;
    bool OnInitDialog() override;
    void OnOK() override;
};
