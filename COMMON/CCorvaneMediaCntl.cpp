/*
 * Holds one current encoder and at most one parked encoder behind m_encoderLock, and passes
 * probing, conversion, stop and AviSynth calls on to the current one. Init installs a new encoder,
 * and SwitchEncoder parks the current one and installs another. RestoreEncoder brings the parked
 * one back, and Release tears both down. Pointers are swapped under the lock, while deletes and
 * Setup calls happen after it is released. Stop raises a flag that lasts until ClearStop, and
 * bDoConvert passes it to the encoder after Prepare.
 */
#include "CCorvaneMediaCntl.h"

#include "CFfmpegEncoder.h"
#include "EventLog.h"

namespace {
constexpr const char* kModule = "COMMON\\CCorvaneMediaCntl";
}

CCorvaneMediaCntl::~CCorvaneMediaCntl()
{
    // Deletes without calling Teardown; only Release tears encoders down before deleting them.
    delete m_pEncoder;
    delete m_pKeptEncoder;
}

void CCorvaneMediaCntl::SetEncoderFactory(EncoderFactory factory)
{
    m_factory = std::move(factory);
}

CMediaEncoder* CCorvaneMediaCntl::CreateEncoder(int type)
{
    // A factory that has been set takes every request, even for a type it cannot make. Without
    // one, only the two known types give an encoder and any other type gives null.
    if (m_factory)
        return m_factory(type);
    if (type == ENCODER_FFMPEG)
        return new CFfmpegEncoder;
    if (type == ENCODER_REALMEDIA)
        return CreateRealMediaEncoder();
    return nullptr;
}

CMediaEncoder* CCorvaneMediaCntl::Current()
{
    // The lock guards only the read; the caller uses the pointer after the lock is released.
    std::lock_guard guard(m_encoderLock);
    return m_pEncoder;
}

int CCorvaneMediaCntl::Init(EncoderSetup* setup)
{
    if (!setup)
        return 0;
    try {
        // The type is recorded before the check, so a rejected type still changes what Convert
        // accepts. Only ENCODER_FFMPEG is built here.
        m_nEncoderType = setup->encoderType;
        if (m_nEncoderType != ENCODER_FFMPEG)
            return 0;
        CMediaEncoder* encoder = CreateEncoder(ENCODER_FFMPEG);
        if (!encoder)
            return 0;
        CMediaEncoder* old;
        {
            std::lock_guard guard(m_encoderLock);
            old = m_pEncoder;
            m_pEncoder = encoder;
        }
        // The replaced encoder is deleted outside the lock, so Stop on the UI thread never waits
        // on a destructor.
        delete old;
        // The new encoder stays installed even when Setup fails; Setup's result is returned.
        return encoder->Setup(setup);
    } catch (...) {
        return 0;
    }
}

int CCorvaneMediaCntl::Release()
{
    CMediaEncoder* current;
    CMediaEncoder* kept;
    {
        std::lock_guard guard(m_encoderLock);
        current = m_pEncoder;
        kept = m_pKeptEncoder;
        m_pEncoder = nullptr;
        m_pKeptEncoder = nullptr;
    }
    // Both pointers were cleared under the lock first, so Stop finds no encoder while these are
    // torn down. A Teardown that throws still lets the delete happen. Always returns 1.
    for (CMediaEncoder* encoder : {current, kept}) {
        if (!encoder)
            continue;
        try {
            encoder->Teardown();
        } catch (...) {
        }
        delete encoder;
    }
    return 1;
}

int CCorvaneMediaCntl::GetMediaInfo(const char* path, ConversionJob* job)
{
    // A null or empty path, or a null job, gives 0 without probing.
    if (!path || !*path || !job)
        return 0;
    // Held while probing: the worker cannot delete the encoder meanwhile.
    std::lock_guard guard(m_encoderLock);
    if (!m_pEncoder)
        return 0;
    try {
        return m_pEncoder->bGetMediaFileContent(path, job);
    } catch (...) {
        return 0;
    }
}

int CCorvaneMediaCntl::Convert(ConversionJob* job)
{
    if (!job) {
        std::string text = FormatEventText("Module:%s,Line:%d,pointer is NULL ", kModule, 113);
        LogEvent(EVENTLOG_ERROR_TYPE, 1, text.c_str());
        return 0;
    }
    // Any other recorded type gives 0.
    if (m_nEncoderType == ENCODER_FFMPEG || m_nEncoderType == ENCODER_REALMEDIA)
        return bDoConvert(job);
    return 0;
}

int CCorvaneMediaCntl::bDoConvert(ConversionJob* job)
{
    // Only this (worker) thread switches or deletes encoders during a run, so
    // the pointer stays valid without holding the lock across the conversion.
    CMediaEncoder* encoder = Current();
    if (!encoder)
        return 0;
    try {
        // Prepare clears the encoder's own stop flag, which is why the controller's flag is read
        // only after Prepare.
        if (encoder->Prepare(job) != 1)
            return 0;
        bool stopped;
        {
            std::lock_guard guard(m_encoderLock);
            stopped = m_bStopRequested;
        }
        // A stop that came before the encoder was prepared reaches it now, so
        // that its conversion does not start.
        if (stopped)
            encoder->Stop();
        return encoder->Run(job->outputPath.c_str(), job->formatCode);
    } catch (...) {
        std::string text = FormatEventText("Module:%s,Line:%d,bDoConvert raise exception", kModule, 179);
        LogEvent(EVENTLOG_ERROR_TYPE, 1, text.c_str());
        LogEvent(EVENTLOG_ERROR_TYPE, 1, "");
        return 0;
    }
}

void CCorvaneMediaCntl::Stop()
{
    std::lock_guard guard(m_encoderLock);
    // The flag is set even when there is no encoder. The encoder's Stop is called while the lock
    // is held so it cannot be deleted meanwhile, and its exceptions are swallowed.
    m_bStopRequested = true;
    if (!m_pEncoder)
        return;
    try {
        m_pEncoder->Stop();
    } catch (...) {
    }
}

void CCorvaneMediaCntl::ClearStop()
{
    std::lock_guard guard(m_encoderLock);
    m_bStopRequested = false;
}

int CCorvaneMediaCntl::SetUseAviSynth(int flag)
{
    std::lock_guard guard(m_encoderLock);
    if (!m_pEncoder)
        return 0;
    m_pEncoder->SetUseAviSynth(flag);
    return 1;
}

int CCorvaneMediaCntl::SwitchEncoder(EncoderSetup* setup)
{
    if (!setup)
        return 0;
    const int type = setup->encoderType;
    {
        std::lock_guard guard(m_encoderLock);
        if (!m_pEncoder)
            return 0;
        // A missing encoder, an unknown type or an encoder already kept aside gives 0 with nothing
        // changed.
        if (type != ENCODER_FFMPEG && type != ENCODER_REALMEDIA)
            return 0;
        // Only one encoder is ever kept aside; a second switch keeps the first.
        if (m_pKeptEncoder)
            return 0;
        // The current encoder and its type are parked and the slot is emptied before the new
        // encoder is built, so a Stop in between finds no encoder.
        m_pKeptEncoder = m_pEncoder;
        m_nKeptEncoderType = m_nEncoderType;
        m_pEncoder = nullptr;
        m_nEncoderType = type;
    }
    try {
        CMediaEncoder* encoder = CreateEncoder(type);
        // If no encoder can be made, the slot stays empty with the new type recorded; the parked
        // encoder remains for RestoreEncoder.
        if (!encoder)
            return 0;
        {
            std::lock_guard guard(m_encoderLock);
            m_pEncoder = encoder;
        }
        return encoder->Setup(setup);
    } catch (...) {
        return 0;
    }
}

int CCorvaneMediaCntl::RestoreEncoder()
{
    CMediaEncoder* old;
    int result = 0;
    {
        std::lock_guard guard(m_encoderLock);
        old = m_pEncoder;
        m_pEncoder = nullptr;
        // The current encoder is removed either way. Without a kept encoder the slot stays empty
        // and 0 is returned.
        if (m_pKeptEncoder) {
            m_pEncoder = m_pKeptEncoder;
            m_nEncoderType = m_nKeptEncoderType;
            m_pKeptEncoder = nullptr;
            result = 1;
        }
    }
    delete old;
    return result;
}
