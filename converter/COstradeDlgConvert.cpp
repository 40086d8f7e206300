// The batch run: converting the ticked rows one after another on a worker
// thread, stopping a run, and the close guard.
//
// The worker never touches a widget or a row's records itself. Every step
// that reads or writes the dialog runs on the UI thread through
// RunOnUiThread, with the steps that belong together in one call, and the
// encoder converts a private copy of the row's job and profile, so that the
// user may go on editing the panel and selecting rows during a run.
#include "COstradeDlg.h"

#include <QAction>
#include <QMenuBar>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <strings.h>
#include <system_error>
#include <vector>

#include "MessageBox.h"
#include "OstradeGlobals.h"
#include "Power.h"
#include "ProfileString.h"
#include "Settings.h"
#include "WinStyles.h"

namespace pf = platform;

namespace {

// A profile of its own for the encoder, with the display order kept.
std::unique_ptr<Profile> CloneProfile(const Profile& source) {
    auto copy = std::make_unique<Profile>();
    copy->path = source.path;
    copy->mainValues = source.mainValues;
    copy->parameterValues = source.parameterValues;
    copy->videoCount = source.videoCount;
    copy->audioCount = source.audioCount;
    copy->generalCount = source.generalCount;
    copy->parameterCount = source.parameterCount;
    copy->name = source.name;
    copy->shortName = source.shortName;
    copy->format = source.format;
    copy->extName = source.extName;
    copy->mediaType = source.mediaType;
    copy->qaLevel = source.qaLevel;

    auto twin = [&](const ProfileParameter* p) -> ProfileParameter* {
        for (size_t i = 0; i < source.parameters.size(); ++i)
            if (source.parameters[i].get() == p) return copy->parameters[i].get();
        return nullptr;
    };
    copy->parameters.reserve(source.parameters.size());
    for (const auto& p : source.parameters) {
        auto q = std::make_unique<ProfileParameter>(*p);
        q->next = nullptr;
        copy->parameters.push_back(std::move(q));
    }
    for (size_t i = 0; i < source.parameters.size(); ++i)
        copy->parameters[i]->next = twin(source.parameters[i]->next);
    copy->firstParameter = twin(source.firstParameter);
    return copy;
}

std::string FailureText() {
    std::string text = "Convert fail! Please send the trace file \"" + GetModuleDir() + "trace.flt\"";
    const std::string address = OSTRADE_SUPPORT_EMAIL;
    if (!address.empty()) text += " to " + address;
    return text;
}

// The output check of the external encoder: the file exists and is not empty.
bool OutputFileWritten(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size > 0;
}

bool IsTicked(const CXListCtrl& list, int row) { return list.GetCellCheck(row, COL_CHECK) > 0; }

// The length the row's conversion produces: a trimmed row (a later start or
// an earlier end than the whole file) runs from its start to its end; any
// other row is measured against the probed length.
double ProgressLength(const ConversionJob& job) {
    int start = 0, end = 0;
    if (HmsToSeconds(&start, job.startTime.c_str()) != 1) start = 0;
    const int whole = WholeSeconds(job.duration);
    if (HmsToSeconds(&end, job.endTime.c_str()) != 1) end = whole;
    const bool trimmed = start > 0 || end < whole;
    const double length = std::min<double>(end, job.duration) - start;
    return trimmed && length > 0 ? length : job.duration;
}

}  // namespace

void COstradeDlg::StartConversion() {
    if (IsRunInProgress()) return;
    if (m_listFiles.GetItemCount() == 0) return;

    bool anyTicked = false;
    for (int row = 0; row < m_listFiles.GetItemCount() && !anyTicked; ++row) anyTicked = IsTicked(m_listFiles, row);
    if (!anyTicked) {
        pf::MessageBox(this, "There is no selected file in list! ", "Warning", pf::MB_OK | pf::MB_ICONEXCLAMATION);
        return;
    }

    // The run is in progress from here until the worker has returned.
    m_bRunInProgress = true;
    // Sleep stays held off for the whole batch, not only while it starts.
    m_powerBlocker = std::make_unique<CPowerSaveBlocker>();

    QThread* worker = QThread::create([this] { ConvertThreadProc(this); });
    m_worker = worker;
    connect(worker, &QThread::finished, this, [this, worker] {
        worker->wait();
        if (m_worker == worker) m_worker = nullptr;
        worker->deleteLater();
        m_powerBlocker.reset();
        m_bRunInProgress = false;
    });
    worker->start(QThread::IdlePriority);
}

void COstradeDlg::EnableControls(bool enable) {
    m_btnStartConvert.setEnabled(enable);
    m_btnRemove.setEnabled(enable);
    m_btnBrowse.setEnabled(enable);
    m_btnAdd.setEnabled(enable);
    m_editOutputDir.setEnabled(enable);
    m_comboProfile.setEnabled(enable);
    if (pf::CMenu* popup = m_menuList.GetSubMenu(0)) {
        const unsigned flags = pf::MF_BYCOMMAND | (enable ? pf::MF_ENABLED : pf::MF_GRAYED);
        for (unsigned id : {ID_LIST_ADD, ID_LIST_REMOVE, ID_LIST_REMOVE_ALL, ID_LIST_SPLIT, ID_LIST_PLAY})
            popup->EnableMenuItem(id, flags);
    }
    // The menu bar's items follow their twins; Up and Down, like the moves
    // they stand for, are not available during a run either.
    if (auto* bar = findChild<QMenuBar*>(QStringLiteral("MainMenuBar"))) {
        static const unsigned kRunLocked[] = {ID_FILE_ADD, ID_FILE_REMOVE, ID_FILE_REMOVE_ALL, ID_EDIT_UP, ID_EDIT_DOWN};
        for (QAction* action : bar->findChildren<QAction*>()) {
            bool ok = false;
            const unsigned id = action->data().toUInt(&ok);
            if (ok && std::find(std::begin(kRunLocked), std::end(kRunLocked), id) != std::end(kRunLocked))
                action->setEnabled(enable);
        }
    }
}

void COstradeDlg::RunConversion() {
    m_bStopConvert = 0;

    std::string outputDir;
    RunOnUiThread([&] {
        StopPreview();
        QString text = m_editOutputDir.text();
        if (text.isEmpty()) {
            text = QString::fromStdString(EmptyOutputFallbackDir());
            m_editOutputDir.setText(text);
        }
        // Output names are absolute, so nothing depends on the current directory.
        m_strOutputDir = AbsoluteOutputDir(text.toStdString());
        outputDir = m_strOutputDir;
    });
    EnsureFolder(outputDir);
    std::error_code ec;
    if (!std::filesystem::is_directory(outputDir, ec)) {
        // Every row would fail to write its file; say why once, convert nothing.
        RunOnUiThread([&] {
            pf::MessageBox(this, "The output folder \"" + outputDir + "\" can not be created.", "Error",
                           pf::MB_OK | pf::MB_ICONERROR);
        });
        return;
    }

    RunOnUiThread([&] {
        EnableControls(false);
        const int current = m_nCurrentItem;
        if (current >= 0 && current < m_listFiles.GetItemCount()) {
            auto* job = static_cast<ConversionJob*>(m_listFiles.GetItemData(current));
            if (job && job->profile) m_profileManager.ReadBackValues(job->profile);
        }
    });
    const int useAviSynth = ReadForceAvs(g_configPath) ? 1 : 0;
    m_nConvertState = CONVERT_RUNNING;

    bool failed = false;
    // Outputs of this run, which no later row may overwrite.
    std::vector<std::string> written;
    for (int row = 0;; ++row) {
        enum class Step { End, Skip, Abort, Convert } step = Step::End;
        ConversionJob work;
        std::unique_ptr<Profile> workProfile;
        enum class Switch { None, ToRealMedia, ToExternal } change = Switch::None;
        bool external = true;

        // The row's job is filled from its profile and columns in one piece,
        // so that nothing the user does half-way reaches the conversion.
        RunOnUiThread([&] {
            if (row >= m_listFiles.GetItemCount()) return;
            g_convertItem = row;
            if (!IsTicked(m_listFiles, row)) {
                step = Step::Skip;
                return;
            }
            if (m_bStopConvert == 1) {
                m_listFiles.HideProgress(row, COL_STATUS);
                m_listFiles.SetItemText(row, COL_STATUS, "Abort");
                step = Step::Abort;
                return;
            }
            // Only a stop from here on concerns this row.
            m_mediaCntl.ClearStop();
            m_listFiles.ShowProgress(row, COL_STATUS, true, std::string());
            m_listFiles.SetProgressPercent(row, COL_STATUS, 0);

            auto* job = static_cast<ConversionJob*>(m_listFiles.GetItemData(row));
            Profile* profile = job->profile;
            // The panel may have been edited for this row during the run.
            if (row == m_nCurrentItem) m_profileManager.ReadBackValues(profile);
            ClearJobTarget(job);
            SetJobDefaults(job);
            ApplyFormatCode(job, profile->mediaType);
            job->startTime = m_listFiles.GetItemText(row, COL_START).substr(0, 15);
            job->endTime = m_listFiles.GetItemText(row, COL_END).substr(0, 19);
            job->outputPath = MakeOutputBase(job->sourcePath, outputDir);
            job->progressDuration = ProgressLength(*job);
            ApplyProfileToJob(profile, job);
            job->avsScriptPath = ProcessScriptPath();
            // Neither a file of this run nor a source still in the list is overwritten.
            job->outputsToAvoid = written;
            for (int other = 0; other < m_listFiles.GetItemCount(); ++other)
                if (auto* listed = static_cast<ConversionJob*>(m_listFiles.GetItemData(other)))
                    job->outputsToAvoid.push_back(listed->sourcePath);

            workProfile = CloneProfile(*profile);
            work = *job;
            work.profile = workProfile.get();

            const bool realMedia = strcasecmp(profile->format.c_str(), "rm") == 0;
            if (realMedia && m_encoderSetup.encoderType != ENCODER_REALMEDIA) {
                m_encoderSetup.encoderType = ENCODER_REALMEDIA;
                change = Switch::ToRealMedia;
            } else if (!realMedia && m_encoderSetup.encoderType == ENCODER_REALMEDIA) {
                m_encoderSetup.encoderType = ENCODER_FFMPEG;
                change = Switch::ToExternal;
            }
            external = m_encoderSetup.encoderType == ENCODER_FFMPEG;
            step = Step::Convert;
        });
        if (step == Step::End || step == Step::Abort) break;
        if (step == Step::Skip) continue;

        m_mediaCntl.SetUseAviSynth(useAviSynth);
        bool switched = true;
        if (change == Switch::ToRealMedia)
            switched = m_mediaCntl.SwitchEncoder(&m_encoderSetup) == 1;
        else if (change == Switch::ToExternal)
            switched = m_mediaCntl.RestoreEncoder() == 1;
        if (!switched) {
            RunOnUiThread([&] {
                m_listFiles.HideProgress(row, COL_STATUS);
                m_listFiles.SetItemText(row, COL_STATUS, "Fail");
                pf::MessageBox(this, "Encounter a problem,please Restart !!!", "Error", pf::MB_OK | pf::MB_ICONERROR);
            });
            // The run ends here: the controls stay disabled, closing is allowed.
            m_nConvertState = CONVERT_FINISHED;
            return;
        }

        bool converted = m_mediaCntl.Convert(&work) == 1;
        // A stop that came before the conversion could start leaves nothing
        // converted and nothing written: the row is aborted, not failed.
        const bool aborted = !converted && m_bStopConvert == 1;
        // The producer library's outputs are not checked here; it reports
        // failure itself and leaves no partial file.
        if (converted && external) converted = OutputFileWritten(work.outputPath);
        if (!work.outputPath.empty()) written.push_back(work.outputPath);
        work.outputsToAvoid.clear();

        RunOnUiThread([&] {
            // Rows are neither removed nor moved during a run, so the row is
            // still the one that was converted.
            auto* job = static_cast<ConversionJob*>(m_listFiles.GetItemData(row));
            if (job) {
                Profile* own = job->profile;
                *job = work;
                job->profile = own;
            }
            m_listFiles.HideProgress(row, COL_STATUS);
            if (converted) {
                m_listFiles.SetItemText(row, COL_STATUS, "Completed");
                m_listFiles.SetCellCheck(row, COL_CHECK, 0);
            } else if (aborted) {
                m_listFiles.SetItemText(row, COL_STATUS, "Abort");
            } else {
                m_listFiles.SetItemText(row, COL_STATUS, "Fail");
            }
        });
        if (aborted) break;
        if (!converted) {
            failed = true;
            break;
        }
    }

    m_nConvertState = CONVERT_FINISHED;
    RunOnUiThread([&] {
        m_btnStartConvert.setEnabled(true);
        g_shutdownWhenDone = m_chkShutdown.isChecked() ? 1 : 0;
        // The shutdown is asked for before any box, so that an unattended
        // batch is not held up by a message nobody answers.
        if (g_shutdownWhenDone) ShutDownWindows();
        if (failed)
            pf::MessageBox(this, FailureText(), "Error", pf::MB_OK | pf::MB_ICONERROR);
        else
            pf::MessageBox(this, "    Mission accomplished!        ", "", pf::MB_OK | pf::MB_ICONINFORMATION);
        if (m_chkAutoOpen.isChecked()) OpenOutputFolder();
        EnableControls(true);
    });
}

void COstradeDlg::StopConversion() {
    if (m_nConvertState != CONVERT_RUNNING) return;
    const int answer = pf::MessageBox(this, "  Stop the video convert operation?   ", "Warning",
                                      pf::MB_YESNO | pf::MB_ICONEXCLAMATION);
    if (answer != pf::IDYES) return;
    m_bStopConvert = 1;
    m_mediaCntl.Stop();
}

void COstradeDlg::OnClose() {
    if (IsRunInProgress()) {
        pf::MessageBox(this, "The convert is running, please stop convert and then exit.", "Warning",
                       pf::MB_OK | pf::MB_ICONEXCLAMATION);
        return;
    }
    StopPreview();
    pf::CDialog::OnCancel();
}
