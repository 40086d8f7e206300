/*
 * Tests DetectMediaStreams on clips made by ffmpeg, through MakeClip or RunProgram, where a return
 * of 0 means the file was read. The tests cover stream kinds, picture size, frame rate and rates
 * for a plain clip, and lengths of elementary streams. They also cover a sound stream that starts
 * late in an FLV file, and an attached cover picture that must not count as video. Files that are
 * not plain media, such as a directory, FIFO, text file, playlist, URL or device, must yield no
 * audio or video stream.
 */
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "MediaDetector.h"
#include "TestSupport.h"

namespace {

using testsupport::ClipSpec;
using testsupport::MakeClip;

// Each comparison adds 1 when true and 0 when false.
int Count(const std::vector<MediaStreamInfo>& streams, MediaStreamKind kind)
{
    int n = 0;
    for (const auto& s : streams)
        n += s.kind == kind;
    return n;
}

TEST(MediaDetector, ReadsVideoAndAudioStreams)
{
    ClipSpec spec;
    spec.seconds = 2.0;
    spec.width = 320;
    spec.height = 240;
    spec.fps = 25;
    std::vector<MediaStreamInfo> streams;
    ASSERT_EQ(DetectMediaStreams(MakeClip(spec), &streams), 0);
    ASSERT_EQ(Count(streams, MediaStreamKind::Video), 1);
    ASSERT_EQ(Count(streams, MediaStreamKind::Audio), 1);
    for (const auto& s : streams) {
        // Every stream's length, the audio's included, must be within 0.1 s of the clip's 2 s.
        EXPECT_NEAR(s.length, 2.0, 0.1);
        if (s.kind == MediaStreamKind::Video) {
            EXPECT_EQ(s.width, 320);
            EXPECT_EQ(s.height, 240);
            EXPECT_NEAR(s.frameRate, 25.0, 0.01);
            EXPECT_GT(s.bitRate, 0);
        } else {
            EXPECT_GT(s.sampleRate, 0);
            EXPECT_GE(s.channels, 1);
            EXPECT_GT(s.avgBytesPerSecond, 0);
        }
    }
}

// An elementary stream's header guesses its length from a bit rate; the
// length comes from its packets instead.
TEST(MediaDetector, ElementaryStreamsAreMeasuredByTheirPackets)
{
    // The encoder's bit rate is set per case, so a length guessed from the header's rate would
    // differ from the real one. "-f" with the codec name writes a bare elementary stream, and the
    // tag differs for each case.
    const struct {
        double seconds;
        const char* extension;
        const char* codec;
        const char* bitRate;
    } cases[] = {
        {5.44, "mpg", "mpeg1video", "200k"},
        {4.04, "mpv", "mpeg1video", "2M"},
        {3.0, "m2v", "mpeg2video", "1M"},
    };
    for (const auto& c : cases) {
        ClipSpec spec;
        spec.seconds = c.seconds;
        spec.audio = false;
        spec.extension = c.extension;
        spec.outputArgs = {"-c:v", c.codec, "-b:v", c.bitRate, "-f", c.codec};
        spec.tag = std::string("es") + c.bitRate;
        const std::string path = MakeClip(spec);
        SCOPED_TRACE(path);
        std::vector<MediaStreamInfo> streams;
        ASSERT_EQ(DetectMediaStreams(path, &streams), 0);
        ASSERT_EQ(Count(streams, MediaStreamKind::Video), 1);
        // Only one stream exists, so streams[0] is the video; its length must be within 0.05 s.
        EXPECT_NEAR(streams[0].length, c.seconds, 0.05);
    }
}

// An FLV file has no header of streams: its sound, starting after the first
// 90 s of picture, appears only while the packets are measured (the length
// is left to the packets by a file whose end holds no tag).
TEST(MediaDetector, AStreamStartingLateInAFileWithoutHeaderIsListed)
{
    auto dir = testsupport::MakeTempDir("late-stream");
    const std::string path = (dir / "late sound.flv").string();
    // The picture is gray at 1 frame per second for 120 s. The sound is a 10 s sine shifted 100 s
    // later, and the duration and file size fields are left out of the FLV header.
    ASSERT_EQ(testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "color=c=gray:s=16x16:r=1:d=120", "-itsoffset", "100", "-f", "lavfi", "-i",
                                       "sine=duration=10:sample_rate=22050", "-c:v", "flv", "-c:a", "libmp3lame",
                                       "-flvflags", "no_duration_filesize", path}),
              0);
    // Four zero bytes are appended after the last tag.
    std::ofstream(path, std::ios::app | std::ios::binary).write("\0\0\0\0", 4);
    std::vector<MediaStreamInfo> streams;
    ASSERT_EQ(DetectMediaStreams(path, &streams), 0);
    ASSERT_EQ(Count(streams, MediaStreamKind::Video), 1);
    EXPECT_EQ(Count(streams, MediaStreamKind::Audio), 1);
    // Both streams report about 119 s, the file's length. The sound thus does not report only its
    // own 10 s.
    for (const auto& s : streams)
        EXPECT_NEAR(s.length, 119.0, 1.0);
}

TEST(MediaDetector, CoverPictureIsNotVideo)
{
    ClipSpec audio;
    audio.video = false;
    audio.extension = "mp3";
    auto dir = testsupport::MakeTempDir("cover");
    const std::string picture = (dir / "cover.png").string();
    const std::string tagged = (dir / "tagged.mp3").string();
    // A single 64x64 picture is made and then attached to the MP3 as cover art, with the audio
    // copied unchanged.
    ASSERT_EQ(testsupport::RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=red:s=64x64",
                                       "-frames:v", "1", "-y", picture}), 0);
    ASSERT_EQ(testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", MakeClip(audio), "-i", picture, "-map", "0",
                                       "-map", "1", "-c:a", "copy", "-c:v", "png", "-disposition:v",
                                       "attached_pic", "-y", tagged}), 0);
    std::vector<MediaStreamInfo> streams;
    ASSERT_EQ(DetectMediaStreams(tagged, &streams), 0);
    // Both streams are listed, but the picture is neither video nor audio.
    EXPECT_EQ(streams.size(), 2u);
    EXPECT_EQ(Count(streams, MediaStreamKind::Video), 0);
    EXPECT_EQ(Count(streams, MediaStreamKind::Audio), 1);
}

TEST(MediaDetector, OnlyPlainFilesAreRead)
{
    auto dir = testsupport::MakeTempDir("plain");
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = (dir / "notes.txt").string();
    std::ofstream(text) << "not media at all\n";
    // A playlist naming another file: only the playlist itself may be read.
    const std::string playlist = (dir / "list.m3u8").string();
    // The playlist names a real clip, so any stream found could only come from following that
    // entry.
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n"
                            << MakeClip(ClipSpec{}) << "\n#EXT-X-ENDLIST\n";

    // The inputs are a directory, a FIFO, a text file, a missing file, the playlist, a URL on the
    // local machine's port 9 and /dev/zero.
    for (const std::string& path : {dir.string(), fifo, text, (dir / "missing.mp4").string(), playlist,
                                    std::string("http://127.0.0.1:9/x.mp4"), std::string("/dev/zero")}) {
        std::vector<MediaStreamInfo> streams;
        const int rc = DetectMediaStreams(path, &streams);
        // Any of three results passes: an error code, an empty list, or streams with no video and
        // no audio.
        EXPECT_TRUE(rc < 0 || streams.empty() ||
                    (Count(streams, MediaStreamKind::Video) == 0 && Count(streams, MediaStreamKind::Audio) == 0))
            << path;
    }
}

}  // namespace
