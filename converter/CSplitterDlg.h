// The Video Splitter: chooses the part of a file that a conversion takes, on
// a two-thumb slider, with the frames at the chosen start and end.
#pragma once

#include "CHoverButton.h"
#include "CPreviewPlayer.h"
#include "DialogTemplate.h"
#include "RangeSlider.h"

#include <QLineEdit>
#include <QString>

#include <string>

class QFrame;
class QLabel;

enum : int {
    IDD_SPLITTER = 182,
    IDC_SPLIT_PLAY = 1046,
    IDC_SPLIT_RANGE = 1069,
    IDC_SPLIT_START_FRAME = 1070,
    IDC_SPLIT_END_FRAME = 1071,
    IDC_SPLIT_MIN = 1072,
    IDC_SPLIT_START = 1073,
    IDC_SPLIT_END = 1074,
    IDC_SPLIT_MAX = 1075,
    IDC_SPLIT_LENGTH = 1076,
    IDC_SPLIT_STOP_CLOSE = 1049,
    IDC_SPLIT_STOP_PLAY = 1018,
    IDI_SPLIT_PAUSE = 185,
    IDI_SPLIT_PLAY = 186,
};

platform::DialogTemplate SplitterDialogTemplate();

class CSplitterDlg : public platform::CDialog {
    Q_OBJECT
public:
    explicit CSplitterDlg(QWidget* parent = nullptr);
    ~CSplitterDlg() override;

    void SetFile(std::string file) { m_strFile = std::move(file); }
    void SetTimes(int min, int start, int end, int max);
    void GetTimes(int* min, int* start, int* end, int* max) const;

    // Handlers, public for the dialog's owner and tests.
    void OnPlayPause();
    long OnRangeChanged(int which);
    void OnStartSetFocus();
    void OnStartKillFocus();
    void OnEndSetFocus();
    void OnEndKillFocus();
    void OnStopAndClose();
    void OnStopPlay();

    CRangeSlider m_rangeSlider;
    QLineEdit m_editEnd, m_editStart, m_editMax, m_editMin;
    QLabel* m_staticLength = nullptr;
    QFrame* m_staticEndFrame = nullptr;
    QFrame* m_staticStartFrame = nullptr;
    CHoverButton m_btnPlay;
    CPreviewPlayer m_startPlayer;
    CPreviewPlayer m_endPlayer;
    int m_nPlayState = PREVIEW_STOPPED;
    std::string m_strFile;
    int m_nMin = 0, m_nMax = 0, m_nStart = 0, m_nEnd = 0;
    // The range as the dialog showed it first: taking it back unchanged is no trim.
    int m_nShownStart = 0, m_nShownEnd = 0;
    QString m_strOldStart, m_strOldEnd;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(bool saveAndValidate) override;
    void OnCommand(int id) override;
    void OnOK() override;
    void OnCancel() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void StopPlayers();
    void OnGraphEvent();
    void SetTimeText(QWidget* control, int seconds);
    // Takes a typed time; false (after the message) when it is refused.
    void AcceptTypedTime(QLineEdit& edit, const QString& oldText, bool isStart);
    void ShowPlayState(bool playing);
};
