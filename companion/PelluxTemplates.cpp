/*
 * Builds the companion program's two dialog layouts, its one resource string and a fixed table of
 * six codec packs. Each pack ties a check box and a link label in the main dialog to a home page
 * and an installer address. The table is built once, from build-time base addresses joined with
 * fixed paths. The two lookups scan it to map a control id back to its pack, and throw when the id
 * is not in the table.
 */
#include "PelluxTemplates.h"

#include <stdexcept>

using namespace platform;

namespace {

// Joins a configured base ("scheme://host" or "scheme://host/dir/") and a path.
std::string Join(const char* base, const char* path)
{
    std::string b = base;
    // Every trailing slash is dropped because each path starts with '/'; e.g. base "h/d//" and
    // path "/p" give "h/d/p" rather than a doubled slash.
    while (!b.empty() && b.back() == '/')
        b.pop_back();
    return b + path;
}

}  // namespace

DialogTemplate PelluxDialogTemplate()
{
    // The main dialog is a visible modal popup with a caption and system menu, and WS_EX_APPWINDOW
    // gives it its own taskbar entry.
    DialogTemplate t;
    t.resourceId = IDD_PELLUX_DIALOG;
    t.caption = "Pellux";
    t.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.exStyle = WS_EX_APPWINDOW;
    t.fontFamily = "Arial";
    t.pointSize = 10;
    t.cx = 235;
    t.cy = 195;
    const std::uint32_t label = SS_LEFT | WS_GROUP;
    const std::uint32_t check = BS_AUTOCHECKBOX | WS_TABSTOP;
    // There are six rows, one per pack: a check box at x 14, a description label indented below it
    // at x 25 and a link label at x 106 on about the same row. Each link id is its check box id
    // plus one, the same pairs CodecPacks lists.
    t.controls = {
        {IDOK, ControlKind::PushButton, "&Download", WS_TABSTOP, 114, 169, 36, 14},
        {IDCANCEL, ControlKind::PushButton, "&Cancel", WS_TABSTOP, 167, 169, 33, 14},
        {IDC_STATIC, ControlKind::Static, "The following codec is helpful to make Ostrade work fine. ", label, 6, 8,
         216, 8},
        {IDC_STATIC, ControlKind::Static, "You can visit the codec coffical website for more information. ", label, 6,
         18, 212, 8},
        {1000, ControlKind::CheckBox, "WMV Codec", check, 14, 40, 54, 8},
        {IDC_STATIC, ControlKind::Static, "Window Media Format Codec", label, 25, 48, 77, 8},
        {1001, ControlKind::Static, "HomePage", SS_SIMPLE, 106, 40, 41, 8},
        {1002, ControlKind::CheckBox, "QuickTime Codec", check, 14, 60, 83, 8},
        {IDC_STATIC, ControlKind::Static, "QuickTime Alternative", label, 25, 68, 75, 8},
        {1003, ControlKind::Static, "HomePage", label, 106, 60, 52, 8},
        {1004, ControlKind::CheckBox, "Real Media Codec", check, 14, 81, 72, 8},
        {IDC_STATIC, ControlKind::Static, "Real Alternative", label, 25, 89, 76, 8},
        {1005, ControlKind::Static, "HomePage", label, 106, 81, 40, 8},
        {1006, ControlKind::CheckBox, "Ogg/OGM Codec", check, 14, 103, 72, 8},
        {IDC_STATIC, ControlKind::Static, "Ogg DirectShow Filter", label, 25, 111, 76, 8},
        {1007, ControlKind::Static, "HomePage", label, 106, 102, 52, 8},
        {1008, ControlKind::CheckBox, "MKV Codec", check, 14, 123, 72, 8},
        {IDC_STATIC, ControlKind::Static, "Combined Cummunity Pack", label, 25, 130, 105, 10},
        {1009, ControlKind::Static, "HomePage", label, 106, 122, 52, 8},
        {1010, ControlKind::CheckBox, "K-Lite Codec", check, 14, 145, 72, 8},
        {IDC_STATIC, ControlKind::Static, "K-Lite Codec Pack", label, 25, 153, 68, 8},
        {1011, ControlKind::Static, "HomePage", label, 106, 145, 52, 8},
        {IDC_STATIC, ControlKind::Static, "We suggest you should download and install it.", label, 7, 27, 157, 8},
    };
    return t;
}

DialogTemplate PelluxAboutTemplate()
{
    // Unlike the main dialog, the style has no WS_VISIBLE and no extended style. The icon control
    // gets its image path after construction and is then copied in as the first control.
    DialogTemplate t;
    t.resourceId = IDD_ABOUTBOX;
    t.caption = "关于 Pellux";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.fontFamily = "宋体";
    t.pointSize = 9;
    t.cx = 235;
    t.cy = 55;
    DialogControl icon{IDC_STATIC, ControlKind::StaticIcon, "", SS_ICON, 11, 17, 20, 20};
    icon.image = ":/images/pellux/128.png";
    t.controls = {
        icon,
        {IDC_STATIC, ControlKind::Static, "Pellux 1.0 版", SS_LEFT | SS_NOPREFIX | WS_GROUP, 40, 10, 119, 8},
        {IDC_STATIC, ControlKind::Static, "Ostrade 解码器助手", SS_LEFT, 40, 25, 119, 8},
        {IDOK, ControlKind::PushButton, "确定", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 178, 7, 50, 14},
    };
    return t;
}

QString LoadPelluxString(int id)
{
    // Only the about-box id is known; any other id gives an empty QString.
    if (id == IDS_ABOUTBOX)
        return QStringLiteral("关于 Pellux(&A)...");
    return {};
}

const std::array<CodecPack, 6>& CodecPacks()
{
    // The table is built once, on the first call, and kept for the program's life, so the
    // references CodecPackByCheck and CodecPackByLink return stay valid. Each home page is joined
    // from one of the site settings and each installer from the installer base.
    static const std::array<CodecPack, 6> packs = {{
        {"WMV", 1000, 1001, Join(PELLUX_VENDOR_SITE, "/downloads/Browse.aspx?displaylang=en&categoryid=4"),
         Join(PELLUX_INSTALLER_BASE, "/Codec/wmfdist.exe")},
        {"Real Media", 1004, 1005, Join(PELLUX_CODEC_SITE, "/download/Real_Alternative.htm"),
         Join(PELLUX_INSTALLER_BASE, "/Codec/realalt.exe")},
        {"QuickTime", 1002, 1003, Join(PELLUX_CODEC_SITE, "/download/QuickTime_Alternative.htm"),
         Join(PELLUX_INSTALLER_BASE, "/Codec/quicktimealt.exe")},
        {"Ogg/OGM", 1006, 1007, Join(PELLUX_CODEC_SITE, "/download/Ogg_DirectShow_Filters.htm"),
         Join(PELLUX_INSTALLER_BASE, "/Codec/OggDS.exe")},
        {"MKV", 1008, 1009, Join(PELLUX_CCCP_SITE, "/"),
         Join(PELLUX_INSTALLER_BASE, "/Codec/Combined-Community-Codec-Pack.exe")},
        {"K-Lite", 1010, 1011, Join(PELLUX_CODEC_SITE, "/download/K_Lite_Codec_Pack.htm"),
         Join(PELLUX_INSTALLER_BASE, "/Codec/klcodec335f.exe")},
    }};
    return packs;
}

const CodecPack& CodecPackByCheck(int checkId)
{
    // This is a linear scan in which the first pack with a matching check id wins; e.g. 1004 gives
    // the second entry. Any id not in the table throws std::out_of_range, so callers must pass one
    // of the six check box ids.
    for (const CodecPack& p : CodecPacks())
        if (p.checkId == checkId)
            return p;
    throw std::out_of_range("no codec pack with that check box");
}

const CodecPack& CodecPackByLink(int linkId)
{
    // The same scan keyed on the link label id; e.g. 1005 gives the second entry, and any other id
    // throws std::out_of_range.
    for (const CodecPack& p : CodecPacks())
        if (p.linkId == linkId)
            return p;
    throw std::out_of_range("no codec pack with that link");
}
