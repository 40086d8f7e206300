// The RealMedia encoder: converts one job by driving the producer library
// tools/encsession.so, loaded at run time from the program folder.
#pragma once

#include <atomic>
#include <string>

#include "../encsession/EncSession.h"
#include "CMediaEncoder.h"
#include "ConversionJob.h"

// Receives the library's encoding events and turns them into progress.
class CRealMediaEventSink final : public encsession::IEventSink {
public:
    CRealMediaEventSink(ProgressCallback progress, void* user);

    encsession::Result QueryInterface(const encsession::Guid& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    // Started: 1; finished: 100; percentage: the value. Always S_OK.
    encsession::Result OnEvent(std::uint32_t kind, const std::uint32_t* value, std::uint32_t,
                               std::uint32_t) override;

private:
    ~CRealMediaEventSink() = default;

    std::atomic<long> m_nRefCount{0};
    ProgressCallback m_pfnProgress;
    void* m_pProgressUser;
};

class CRealMediaEncoder final : public CMediaEncoder {
public:
    CRealMediaEncoder();
    ~CRealMediaEncoder() override;
    CRealMediaEncoder(const CRealMediaEncoder&) = delete;
    CRealMediaEncoder& operator=(const CRealMediaEncoder&) = delete;

    int ReservedA(int, int, int) override { return 1; }
    int ReservedB(int, int) override { return 1; }
    void ReservedC(int) override {}
    int Prepare(ConversionJob* job) override;
    int ReservedD(int, int) override { return 1; }
    // A RealMedia encoding cannot be stopped.
    int Stop() override { return 1; }
    int Run(const char* outputPath, int formatCode) override;
    int Setup(EncoderSetup* setup) override;
    int Teardown() override { return 1; }
    int bGetMediaFileContent(const char*, ConversionJob*) override { return 1; }
    int OnRunnerEvent(int, std::intptr_t, void*) override { return 1; }
    void SetWaitHandle(ProcessHandle) override {}
    void SetUseAviSynth(int) override {}

    // The audience names in the order of their numbers; a name not in the
    // list gives 0.
    static int AudienceNumber(const std::string& name);

    // Larger pictures than the library takes are refused before it sees
    // them; it scales what its codec cannot write.
    static constexpr int kMaxPictureSide = int(encsession::kMaxOutputSide);

private:
    encsession::Result LoadSdk();
    encsession::Result CreateJob();
    encsession::Result StartLog();
    encsession::Result SetInput(const char* path);
    encsession::Result AddPrefilters();
    encsession::Result SetDestination(const char* path);
    encsession::Result ConfigureOutput();
    encsession::Result ConfigureAudience(int number);
    encsession::Result Encode();
    void ReleaseSdk();

    std::string m_szAccessPaths;  // NUL-separated, ended by a second NUL
    void* m_hLibrary = nullptr;
    encsession::IJobFactory* m_pJobFactory = nullptr;
    CRealMediaEventSink* m_pEventSink = nullptr;
    encsession::IEncodingJob* m_pJob = nullptr;
    encsession::ILogSystem* m_pLogSystem = nullptr;
    encsession::ILogObserver* m_pLogObserver = nullptr;
    ProgressCallback m_pfnProgress = nullptr;
    void* m_pProgressUser = nullptr;
    std::string m_szProgramDir;  // with its trailing '/'
    ConversionJob m_job;         // the prepared job, without its profile
};
