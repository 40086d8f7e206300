// Pellux's dialogs, strings and the codec pack table.
#pragma once

#include "DialogTemplate.h"

#include <QString>

#include <array>
#include <string>

constexpr int IDD_PELLUX_DIALOG = 102;
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDR_MAINFRAME = 128;
constexpr unsigned IDM_ABOUTBOX = 0x0010;

platform::DialogTemplate PelluxDialogTemplate();
platform::DialogTemplate PelluxAboutTemplate();
QString LoadPelluxString(int id);

struct CodecPack {
    const char* name;
    int checkId;
    int linkId;
    std::string homePage;   // site and path
    std::string installer;  // InstallerBaseAddress and path
};

// In the order of the dialog's members: WMV, Real Media, QuickTime, Ogg/OGM,
// MKV, K-Lite.
const std::array<CodecPack, 6>& CodecPacks();
const CodecPack& CodecPackByCheck(int checkId);
const CodecPack& CodecPackByLink(int linkId);
