// The encoder that converts by running the encoder program `mavrel` through
// the process runner, probes files, and builds the program's command lines.
#pragma once

#include <atomic>
#include <string>

#include "CMediaEncoder.h"

class CFfmpegEncoder : public CMediaEncoder {
public:
    CFfmpegEncoder();
    ~CFfmpegEncoder() override;

    CFfmpegEncoder(const CFfmpegEncoder&) = delete;
    CFfmpegEncoder& operator=(const CFfmpegEncoder&) = delete;

    int ReservedA(int, int, int) override { return 1; }
    int ReservedB(int, int) override { return 1; }
    void ReservedC(int) override {}
    int Prepare(ConversionJob* job) override;
    int ReservedD(int, int) override { return 1; }
    int Stop() override;
    int Run(const char* outputPath, int formatCode) override;
    int Setup(EncoderSetup* setup) override;
    int Teardown() override { return 1; }
    int bGetMediaFileContent(const char* path, ConversionJob* job) override;
    int OnRunnerEvent(int code, std::intptr_t param, void* user) override;
    void SetWaitHandle(ProcessHandle process) override { m_hWaitProcess = process; }
    void SetUseAviSynth(int flag) override { m_bUseAviSynth = flag; }

    // Asks `mavrel -info` about a file; 1 when the duration is known.
    int ProbeWithInfo(const char* path, int* seconds, int* width, int* height,
                      int* hasVideo, int* hasAudio);

    // Writes the AviSynth script for a source when its kind wants one; 1 when
    // the script is to be the input, 0 when the source is read directly.
    static int WriteAvsScript(const char* scriptPath, const char* sourcePath);

    // Option appenders and format builders: each appends to *command and
    // returns 1, or 0 (nothing changed) when a pointer is null. The builders
    // complete job->outputPath with the format's suffix.
    static int AppendVideoOptions(ConversionJob* job, std::string* command);
    static int AppendAudioOptions(ConversionJob* job, std::string* command);
    static int AppendTrimAndVolume(ConversionJob* job, std::string* command);
    static int BuildAviArgs(ConversionJob* job, std::string* command);
    static int BuildMpegArgs(ConversionJob* job, std::string* command);
    static int BuildWmvArgs(ConversionJob* job, std::string* command);
    static int BuildMovArgs(ConversionJob* job, std::string* command);
    static int BuildFlvArgs(ConversionJob* job, std::string* command);
    static int BuildIpodArgs(ConversionJob* job, std::string* command);
    static int BuildPspArgs(ConversionJob* job, std::string* command);
    static int BuildMobileArgs(ConversionJob* job, std::string* command);
    static int BuildWmaArgs(ConversionJob* job, std::string* command);
    static int BuildMp3Args(ConversionJob* job, std::string* command);
    static int BuildAacArgs(ConversionJob* job, std::string* command);
    static int AppendGenericParameters(ConversionJob* job, std::string* command);

    // The command line built by the last Prepare.
    const std::string& Command() const { return m_strCommand; }

private:
    int BuildCommand(ConversionJob* job);
    // Removes the script the last preparation wrote: only its child reads it.
    void RemoveScript();

    ConversionJob m_job;  // copy taken by Prepare, without the profile
    std::string m_strCommand;
    ProcessHandle m_hProcess = 0;
    std::atomic<int> m_bError{0};
    ProcessHandle m_hWaitProcess = 0;
    int m_bUseAviSynth = 1;
    std::string m_szProgramDir;
    ProgressCallback m_pfnProgress = nullptr;
    void* m_pProgressUser = nullptr;
    // Set by Stop, cleared by Prepare: a stop that comes before the child
    // started keeps it from starting.
    std::atomic<bool> m_bStopRequested{false};
    std::string m_strScriptPath;  // the script the last preparation wrote, if any
    // The encoder program said it would not convert, or that its conversion
    // failed; cleared by Prepare.
    std::atomic<bool> m_bRefused{false};
    // The encoder program wrote the earlier output's own file; cleared by Run.
    std::atomic<bool> m_bWrittenInPlace{false};
};
