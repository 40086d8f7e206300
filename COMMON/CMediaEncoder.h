// The interface both encoders implement: the external encoder program and the
// RealMedia producer. The media control holds the current encoder through it
// and the process runner delivers its events to it.
#pragma once

#include <cstdint>

#include "ConversionJob.h"  // ConversionJob, EncoderSetup, ProgressCallback

// A started child process as the runner hands it out (its process id).
typedef std::intptr_t ProcessHandle;

// Runner events may carry a heap string or a process handle in `param`, so it
// is pointer-sized.
class CMediaEncoder {
public:
    virtual ~CMediaEncoder() {}
    virtual int ReservedA(int, int, int) = 0;
    virtual int ReservedB(int, int) = 0;
    virtual void ReservedC(int) = 0;
    virtual int Prepare(ConversionJob* job) = 0;
    virtual int ReservedD(int, int) = 0;
    virtual int Stop() = 0;
    virtual int Run(const char* outputPath, int formatCode) = 0;
    virtual int Setup(EncoderSetup* setup) = 0;
    virtual int Teardown() = 0;
    virtual int bGetMediaFileContent(const char* path, ConversionJob* job) = 0;
    virtual int OnRunnerEvent(int code, std::intptr_t param, void* user) = 0;
    virtual void SetWaitHandle(ProcessHandle process) = 0;
    virtual void SetUseAviSynth(int flag) = 0;
};

// Creates the RealMedia encoder; nullptr when it cannot be made.
CMediaEncoder* CreateRealMediaEncoder();
