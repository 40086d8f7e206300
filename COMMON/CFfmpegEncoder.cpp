/*
 * Converts by building a command line for the encoder program in Prepare and handing it to the
 * shared process runner in Run, which reports back through OnRunnerEvent. Prepare copies the job,
 * writes an AviSynth script when the source calls for one and leaves the command in m_strCommand.
 * Run starts the child unless a stop came first. It then judges success by refusal lines, the
 * error flag and whether a new file appeared at the output name. Output lines carry the elapsed
 * time, which becomes a progress percent. Probing tries ProbeMediaFile first and falls back to
 * asking the program itself with -info.
 */
#include "CFfmpegEncoder.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>
#include <unistd.h>

#include "CPipeProcess.h"
#include "CommandLine.h"
#include "ConverterMode.h"
#include "EventLog.h"
#include "MediaProbe.h"
#include "OutputFile.h"
#include "OutputIdentity.h"
#include "ProcessSpawn.h"
#include "Settings.h"

namespace {

constexpr const char* kProgramName = "mavrel";
constexpr size_t kLineMax = 511;
constexpr size_t kInfoReadSize = 100;

// Logs an output line of the encoder program as an error event. It is used for lines without a
// readable time and for the line that reaches full length.
void LogLineError(const std::string& line)
{
    std::string text = FormatEventText("Module:%x,Line:%s,Error Info :%s", 0xFFFF01u, "PostMessage", line.c_str());
    LogEvent(EVENTLOG_ERROR_TYPE, 1, text.c_str());
}

// Whole percent of the probed length, truncated; 0 when the length is unknown.
int PercentOf(int seconds, double duration)
{
    // The negated test also sends NaN to 0. Example: 30 s of a 120 s probe gives 25; 119 s of 120
    // gives 99.17, truncated to 99; 130 s gives 100.
    if (!(duration > 0.0))
        return 0;
    const double percent = double(seconds) / duration * 100.0;
    if (percent >= 100.0)
        return 100;
    if (!(percent > 0.0))
        return 0;
    return int(percent);
}

}  // namespace

CFfmpegEncoder::CFfmpegEncoder() = default;

CFfmpegEncoder::~CFfmpegEncoder()
{
    // Detaches this object from the shared runner, which was given it as sink in Run, then removes
    // any script still on disk.
    g_pipeProcess.DetachSink(this);
    RemoveScript();
}

void CFfmpegEncoder::RemoveScript()
{
    if (!m_strScriptPath.empty())
        unlink(m_strScriptPath.c_str());
    m_strScriptPath.clear();
}

int CFfmpegEncoder::Setup(EncoderSetup* setup)
{
    // A setup without a progress callback is refused. The program folder kept here is where the
    // non-generic command looks for the encoder program.
    if (!setup || !setup->progressCallback)
        return 0;
    m_pfnProgress = setup->progressCallback;
    m_pProgressUser = setup->callbackUser;
    m_bUseAviSynth = setup->useAviSynth;
    m_szProgramDir = setup->programDir;
    return 1;
}

int CFfmpegEncoder::Prepare(ConversionJob* job)
{
    RemoveScript();  // of an earlier preparation that was never run
    // The refusal flag is reset here rather than in Run, so lines from an earlier run cannot fail
    // this one. A failed build also removes any script it wrote.
    m_bRefused = false;
    const int result = BuildCommand(job);
    if (result != 1)
        RemoveScript();
    return result;
}

int CFfmpegEncoder::BuildCommand(ConversionJob* job)
{
    if (!job)
        return 0;
    try {
        // The copy is taken before the builders complete job->outputPath and before
        // directShowReadable changes below, so m_job keeps the caller's values. OnRunnerEvent
        // later reads hasVideo and progressDuration from it.
        m_job = *job;
        m_job.profile = nullptr;
        m_hProcess = 0;
        m_bError = 0;
        // Clearing the flag here drops any earlier stop for this encoder; the controller
        // re-applies its own flag after Prepare.
        m_bStopRequested = false;

        std::string& command = m_strCommand;
        size_t inputAt = 0;
        int result;
        // Format 0 is the generic profile form: the program path comes from the module folder and
        // every option comes from the profile. Other codes use the folder given to Setup and the
        // fixed builders.
        if (job->formatCode == 0) {
            const bool useScript = job->directShowReadable == 1 &&
                                   WriteAvsScript(job->avsScriptPath.c_str(), job->sourcePath.c_str()) == 1;
            if (useScript)
                m_strScriptPath = job->avsScriptPath;
            const std::string& input = useScript ? job->avsScriptPath : job->sourcePath;
            command = QuoteIfNeeded(GetModuleDir() + kProgramName) + " " + ConverterModeArgument + " ";
            // inputAt marks where "-i" begins, so the log below shows the command from the input
            // on.
            inputAt = command.size();
            command += "-i " + QuoteArgument(input);
            result = AppendGenericParameters(job, &command);
        } else {
            // The caller's job is changed here. A source marked readable keeps the mark only while
            // AviSynth use is on, and the steps below see the new value.
            if (job->directShowReadable == 1)
                job->directShowReadable = m_bUseAviSynth;
            const bool useScript = job->directShowReadable == 1 &&
                                   WriteAvsScript(job->avsScriptPath.c_str(), job->sourcePath.c_str()) == 1;
            if (useScript)
                m_strScriptPath = job->avsScriptPath;
            const std::string& input = useScript ? job->avsScriptPath : job->sourcePath;
            command = QuoteArgument(m_szProgramDir + kProgramName) + " " + ConverterModeArgument + " " +
                      " -vsync 24 -async 24 ";
            inputAt = command.size();
            command += "-i " + QuoteArgument(input);

            // Any appender that returns something other than 1 ends the build with that value and
            // skips the log.
            if (job->hasVideo == 1 && (result = AppendVideoOptions(job, &command)) != 1)
                return result;
            if (job->hasAudio == 1 && (result = AppendAudioOptions(job, &command)) != 1)
                return result;
            if ((result = AppendTrimAndVolume(job, &command)) != 1)
                return result;

            int (*builder)(ConversionJob*, std::string*) = nullptr;
            // Codes 6 and 12, and any other code not listed, fail the build with 0.
            switch (job->formatCode) {
            case 1: builder = BuildAviArgs; break;
            case 2: builder = BuildMpegArgs; break;
            case 3: builder = BuildWmvArgs; break;
            case 4: builder = BuildMovArgs; break;
            case 5: builder = BuildFlvArgs; break;
            case 7: builder = BuildIpodArgs; break;
            case 8: builder = BuildPspArgs; break;
            case 9: builder = BuildMobileArgs; break;
            case 10: builder = BuildWmaArgs; break;
            case 11: builder = BuildMp3Args; break;
            case 13: builder = BuildAacArgs; break;
            default: return 0;
            }
            // Each builder appends the format's codecs and completes job->outputPath.
            result = builder(job, &command);
        }
        // The input and options, not the program path, go to the log.
        LogEvent(EVENTLOG_INFORMATION_TYPE, 3, command.c_str() + inputAt);
        return result;
    } catch (...) {
        std::string text = FormatEventText("Module:%s,Line:%d,Unable to get output video convert interface",
                                           "COMMON\\CFfmpegEncoder", 641);
        LogEvent(EVENTLOG_ERROR_TYPE, 1, text.c_str());
        return 0;
    }
}

int CFfmpegEncoder::Run(const char* outputPath, int)
{
    // A null path is treated as an empty name.
    const std::string output = outputPath ? outputPath : "";
    // The encoder program moves a new file of its own over the name: a file
    // an earlier run left there is no result of this one.
    const FileIdentity before = IdentityOf(output);
    m_bWrittenInPlace = false;
    // The runner is given this object as sink, so its events arrive in OnRunnerEvent.
    g_pipeProcess.Init(m_strCommand, this, nullptr);
    // A stop that came before the child was started keeps it from starting.
    const int started = m_bStopRequested ? 0 : g_pipeProcess.Start();
    // The script is removed whether or not the child started.
    RemoveScript();
    if (started == 0)
        return 0;
    // A refusal may leave a file at the output name (the source itself):
    // that file is no result.
    if (m_bError || m_bRefused)
        return 0;
    // Success means NewFileAtName finds a new file compared with the identity taken before, or the
    // program reported writing in place and the name now exists.
    return NewFileAtName(before, output) || (m_bWrittenInPlace && IdentityOf(output).exists) ? 1 : 0;
}

int CFfmpegEncoder::Stop()
{
    // The flag is set before the runner is asked, so a Run that has not yet reached Start skips
    // it. Runner exceptions are swallowed and 1 is always returned.
    m_bStopRequested = true;
    try {
        g_pipeProcess.Stop();
    } catch (...) {
    }
    return 1;
}

int CFfmpegEncoder::OnRunnerEvent(int code, std::intptr_t param, void*)
{
    // Only output lines do work below. Stop and unknown codes return 1, STARTED records the child
    // handle, and FINISHED reports failure once any line has failed.
    switch (code) {
    case RUNNER_EVENT_STOP:
        return 1;
    case RUNNER_EVENT_STARTED:
        m_hProcess = param;
        return 1;
    case RUNNER_EVENT_FINISHED:
        return m_bError ? 0 : 1;
    case RUNNER_EVENT_LINE:
        break;
    default:
        return 1;
    }

    // For a line event, param carries a heap string whose ownership passes here, so it is freed on
    // every path, including the empty-line return.
    std::unique_ptr<std::string> owned(reinterpret_cast<std::string*>(param));
    if (!owned || owned->empty())
        return 1;
    std::string line;
    try {
        // At most 511 characters are kept, and the owned string is freed before parsing.
        line = owned->substr(0, kLineMax);
        owned.reset();
        // Any of these prefixes marks the run refused, so Run returns 0 even if a file stands at
        // the output name.
        if (line.rfind("mavrel: refused:", 0) == 0 || line.rfind("mavrel: cannot convert:", 0) == 0 ||
            line.rfind("mavrel: conversion failed:", 0) == 0)
            m_bRefused = true;
        if (line.rfind(WrittenInPlaceReport, 0) == 0)
            m_bWrittenInPlace = true;
        int seconds = 0;
        // With video, the time field is the ninth blank-separated token; without video it is the
        // third. Each %*s skips one token, and "time=" must match the next token exactly. Lines in
        // any other shape are logged and ignored.
        const int read = m_job.hasVideo != 0
                             ? std::sscanf(line.c_str(), "%*s %*s %*s %*s %*s %*s %*s %*s time=%d", &seconds)
                             : std::sscanf(line.c_str(), "%*s %*s time=%d", &seconds);
        if (read != 1) {
            LogLineError(line);
            return m_bError ? 0 : 1;
        }
        const int percent = PercentOf(seconds, m_job.progressDuration);
        if (m_pfnProgress)
            m_pfnProgress(percent >= 1 && percent <= 99 ? percent : 1, m_pProgressUser);
        if (percent >= 100)
            LogLineError(line);
        return m_bError ? 0 : 1;
    } catch (...) {
        // Once set, the error flag makes every later line and the FINISHED event return 0.
        m_bError = 1;
        LogLineError(line);
        return 0;
    }
}

int CFfmpegEncoder::bGetMediaFileContent(const char* path, ConversionJob* job)
{
    if (!path || !job)
        return 0;
    try {
        int audioBitRate = 0;
        int sampleRate = 0;
        ProbeMediaFile(path, &job->duration, &job->hasVideo, &job->hasAudio, &job->sourceFrameRate,
                       &job->sourceWidth, &job->sourceHeight, &job->sourceVideoBitRate, &audioBitRate,
                       &sampleRate, &job->sourceChannels);
        // The probe counts as good only with a positive duration and picture size, so audio-only
        // files always go to the -info fallback. On success one second is added to the duration,
        // and the sampling values are copied only on this path.
        if (job->duration > 0 && job->sourceWidth > 0 && job->sourceHeight > 0) {
            job->directShowReadable = 1;
            job->sourceAudioBitRate = audioBitRate;
            job->sourceSampleRate = sampleRate;
            job->duration += 1.0;
            return 1;
        }
        int seconds = 0;
        const int result = ProbeWithInfo(path, &seconds, &job->sourceWidth, &job->sourceHeight,
                                         &job->hasVideo, &job->hasAudio);
        if (result == 1) {
            job->directShowReadable = 0;
            // The fallback marks the source as not to be read through a script and also adds one
            // second.
            job->duration = seconds + 1.0;
        }
        return result;
    } catch (...) {
        // After an exception the fallback is tried again, this time without the extra second. The
        // exception is logged only when the fallback also fails.
        int seconds = 0;
        if (ProbeWithInfo(path, &seconds, &job->sourceWidth, &job->sourceHeight, &job->hasVideo,
                          &job->hasAudio) == 1) {
            job->directShowReadable = 0;
            job->duration = seconds;
            return 1;
        }
        std::string text = FormatEventText("Module:%x,bGetMediaFileContent raise exception", 0xFFFF01u);
        LogEvent(EVENTLOG_ERROR_TYPE, 1, text.c_str());
        return 0;
    }
}

int CFfmpegEncoder::ProbeWithInfo(const char* path, int* seconds, int* width, int* height,
                                  int* hasVideo, int* hasAudio)
{
    if (!path || !seconds || !width || !height || !hasVideo || !hasAudio)
        return 0;
    try {
        // The program is run from the module folder in converter mode, with -info and the path as
        // separate arguments.
        const std::vector<std::string> argv = {GetModuleDir() + kProgramName, ConverterModeArgument, "-info", path};
        int fds[2];
        if (MakePipe(fds) != 0)
            return 0;
        pid_t pid = 0;
        // The child's output goes to the pipe's write end. The parent closes its own copy at once,
        // so read sees end of file once the child's copy is closed.
        const int error = SpawnProcess(argv, -1, fds[1], &pid);
        close(fds[1]);
        if (error == 0) {
            char buffer[kInfoReadSize + 1];
            for (;;) {
                // Each chunk of up to 100 bytes is parsed on its own from its first byte. Reading
                // stops at end of file, on an error, or once a positive duration is read;
                // interrupted reads are retried.
                ssize_t n = read(fds[0], buffer, kInfoReadSize);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                buffer[n] = '\0';
                // sscanf assigns fields in order until the first mismatch, so a partial report can
                // set the duration alone and leave the other outputs as the caller passed them.
                std::sscanf(buffer, "Duration:%d Width:%d Height:%d Video:%d Audio:%d", seconds, width, height,
                            hasVideo, hasAudio);
                if (*seconds > 0)
                    break;
            }
        }
        close(fds[0]);
        // The probe does not wait for the child, but leaves no zombie.
        if (error == 0)
            ReapInBackground(pid);
        // A video with a known size but no duration is given 300 seconds, so the probe still
        // succeeds.
        if (*seconds == 0 && *hasVideo == 1 && *width > 0 && *height > 0)
            *seconds = 300;
        return *seconds > 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
