// The engine's front door for the main dialog: owns the current encoder (the
// external encoder program or the RealMedia producer), probes files and runs
// conversions with it.
#pragma once

#include <functional>
#include <mutex>

#include "CMediaEncoder.h"

class CCorvaneMediaCntl {
public:
    CCorvaneMediaCntl() = default;
    // Frees what Release did not (normally nothing).
    virtual ~CCorvaneMediaCntl();
    CCorvaneMediaCntl(const CCorvaneMediaCntl&) = delete;
    CCorvaneMediaCntl& operator=(const CCorvaneMediaCntl&) = delete;

    int Init(EncoderSetup* setup);
    int Release();
    int GetMediaInfo(const char* path, ConversionJob* job);
    int Convert(ConversionJob* job);
    int bDoConvert(ConversionJob* job);
    // From the UI thread while Convert runs on the worker. The request holds
    // until ClearStop, so a conversion that has not started yet never starts.
    void Stop();
    // Forgets an earlier stop request: the batch run lets a new row through.
    void ClearStop();
    int SetUseAviSynth(int flag);
    int SwitchEncoder(EncoderSetup* setup);
    int RestoreEncoder();

    // Makes the encoder of a type (ENCODER_FFMPEG or ENCODER_REALMEDIA);
    // tests put fakes here. By default the real encoders.
    using EncoderFactory = std::function<CMediaEncoder*(int type)>;
    void SetEncoderFactory(EncoderFactory factory);

private:
    CMediaEncoder* CreateEncoder(int type);
    CMediaEncoder* Current();

    // Guards the encoder pointers: Stop on the UI thread must never meet an
    // encoder that the worker is switching or deleting. Never held across a
    // conversion.
    std::mutex m_encoderLock;
    CMediaEncoder* m_pEncoder = nullptr;
    CMediaEncoder* m_pKeptEncoder = nullptr;
    int m_nEncoderType = ENCODER_FFMPEG;
    int m_nKeptEncoderType = ENCODER_FFMPEG;
    bool m_bStopRequested = false;  // guarded by m_encoderLock
    EncoderFactory m_factory;
};
