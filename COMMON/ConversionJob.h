// The record that carries one list row's conversion through the engine, the
// encoder set-up record, and the tables and defaults that fill them.
#pragma once

#include <string>
#include <vector>

struct Profile;

#ifndef OSTRADE_PROGRESS_CALLBACK_DEFINED
#define OSTRADE_PROGRESS_CALLBACK_DEFINED
// Progress of a conversion, called on the thread that runs it.
typedef void (*ProgressCallback)(int percent, void* user);
#endif

enum : int {
    ENCODER_FFMPEG = 0,     // the external encoder program
    ENCODER_REALMEDIA = 1,  // the RealMedia producer library
};

// Texts copied from a profile are cut to these many characters.
constexpr size_t JOB_SHORT_TEXT_MAX = 255;
constexpr size_t JOB_LONG_TEXT_MAX = 1024;

// The settings of the file to produce. Cleared before every conversion of a
// row (ClearJobTarget), then SetJobDefaults and ApplyProfileToJob fill it.
struct ConversionTarget {
    // video
    std::string videoCodec;        // "vcodec", at most 1024 characters
    std::string title;             // "title", at most 1024 characters
    int videoBitRate = 0;          // kbit/s ("b")
    double frameRate = 0.0;        // frames per second ("r")
    double progressDuration = 0.0; // seconds that progress is measured against
    std::string aspect;            // "aspect", at most 255 characters
    int width = 0;                 // "s"
    int height = 0;                // "s"
    int qaLevel = 0;               // the profile's QALevel (-1: none)
    // audio
    std::string audioCodec;        // "acodec", at most 1024 characters
    double audioBitRate = 0.0;     // kbit/s ("ab")
    double sampleRate = 0.0;       // Hz ("ar")
    int channels = 0;              // "ac"
    int volume = 0;                // 256 = unchanged ("vol")
    std::string author;            // at most 255 characters each
    std::string album;
    std::string copyright;
    std::string comment;
};

// One per row of the file list. The target fields are inherited so that they
// keep their plain names (job.videoBitRate).
struct ConversionJob : ConversionTarget {
    // What the probe found out about the source (the other slots of the
    // source shape carry nothing and are left out).
    int sourceVideoBitRate = 0;     // bits per second
    double sourceFrameRate = 0.0;
    double duration = 0.0;          // seconds; 0: the file cannot be decoded
    int sourceWidth = 0;
    int sourceHeight = 0;
    double sourceAudioBitRate = 0.0;  // bits per second
    double sourceSampleRate = 0.0;
    int sourceChannels = 0;

    // Paths and control fields.
    std::string sourcePath;
    std::string outputPath;     // the output base, then the full output name
    std::string avsScriptPath;
    int formatCode = 0;         // MediaTypeCode; 0: the generic command form
    int hasVideo = 0;           // cleared for the audio-only format codes
    int hasAudio = 0;
    int directShowReadable = 0; // 1: the library probe gave length and size
    std::string startTime;      // "%02d:%02d:%02d"
    std::string endTime;
    Profile* profile = nullptr; // the row's own profile; not owned

    // The probe's hasVideo, kept by ApplyFormatCode so that a later
    // conversion with a video profile gets it back (-1: not recorded yet).
    // A new probe of the same record should set it to -1 again.
    int probedHasVideo = -1;

    // Files the output must not overwrite: those written earlier in the same
    // batch run and the sources waiting in the list. Set by the batch run.
    std::vector<std::string> outputsToAvoid;
};

struct EncoderSetup {
    int useAviSynth = 0;
    ProgressCallback progressCallback = nullptr;
    void* callbackUser = nullptr;
    int encoderType = ENCODER_FFMPEG;
    std::string programDir;  // the program folder with its trailing '/'
};

struct MediaTypeCode {
    const char* name;  // a profile's MediaType; empty in the closing row
    int code;
};

// AVI 1, FLV 5, MPEG 2, WMV 3, MOV 4, iPod 7, MP3 11, MP4 9, WMA 10, AAC 13,
// RM 6, PSP 8, then a row with an empty name.
constexpr int MEDIA_TYPE_CODE_COUNT = 12;
extern const MediaTypeCode g_mediaTypeCodes[MEDIA_TYPE_CODE_COUNT + 1];

// Codes 10 to 13 produce audio only.
bool IsAudioOnlyFormatCode(int code);

// The code of the first table row whose name equals mediaType ignoring case;
// 0 (the generic command form) when none does.
int LookupFormatCode(const std::string& mediaType);

// Sets job->formatCode from the media type, and hasVideo from the probe,
// cleared for an audio-only code. Called by the batch run before each
// conversion of the row.
void ApplyFormatCode(ConversionJob* job, const std::string& mediaType);

// Clears the target fields to zero and empty text; nothing else.
void ClearJobTarget(ConversionJob* job);

// videoBitRate 1200, frameRate 25, width 240, qaLevel 0, audioBitRate 64,
// sampleRate 44100, channels 1, volume 256; touches nothing else.
ConversionJob* SetJobDefaults(ConversionJob* job);

// Copies the profile's quality level and parameter values into the target
// fields. False, with the job untouched, when either pointer is null.
bool ApplyProfileToJob(const Profile* profile, ConversionJob* job);

// The longest file name (one path component) in bytes.
constexpr size_t OUTPUT_NAME_MAX = 255;

// The output name made of job->outputPath (the output base) and `ending` (the
// format's suffix): the base's name is shortened so that the file name fits
// OUTPUT_NAME_MAX bytes, and when that name is the job's source or one of its
// outputsToAvoid, " (2)", " (3)", ... goes before the ending's extension.
std::string FreeOutputName(const ConversionJob& job, const std::string& ending);
