/*
 * Tests the free functions that fill a ConversionJob. SetJobDefaults and ClearJobTarget reset the
 * target fields. ApplyProfileToJob copies a loaded profile's [Parameter] values and its QALevel
 * into the job. ApplyFormatCode and LookupFormatCode map a media type name to a numeric format
 * code and may change hasVideo. FreeOutputName picks the output path. Profiles are written as real
 * files and loaded through CProfileManager, so the cases run through the reader's own parsing.
 * FreshJob gives each case the same starting values, so one case cannot leak into the next.
 */
#include "ConversionJob.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "CProfileManager.h"
#include "GermanLocale.h"
#include "Profile.h"
#include "TestSupport.h"
#include "TextUtil.h"

namespace {

// Loads a profile whose [Parameter] section holds `lines` (one per line).
std::unique_ptr<Profile> MakeProfile(const std::string& lines, const std::string& main = "QALevel=3\n") {
    // Each call makes its own temporary folder, so the profiles of different cases never share a
    // file.
    auto dir = testsupport::MakeTempDir("job-profile");
    std::string path = (dir / "p.pf").string();
    // The ofstream is a temporary, so the file is flushed and closed at the end of this statement,
    // before LoadProfile opens it. Parameter values are written as "name=,,value", and the cases
    // below show that only the part after the two commas reaches the job.
    std::ofstream(path) << "[Main]\n" << main << "[Parameter]\n" << lines;
    CProfileManager manager;
    // Registering the path under the name "P" lets LoadProfile find it by that name.
    manager.m_profileFiles["P"] = path;
    auto profile = std::make_unique<Profile>();
    // EXPECT is used rather than ASSERT because ASSERT cannot return a value from this function. A
    // failed load still hands back the profile, so the caller's own checks report the failure.
    EXPECT_EQ(manager.LoadProfile("P", profile.get()), 1);
    return profile;
}

// The 640x360 source size is set before the defaults so that size values can be derived from it.
// For example, "s=,,640X480" below ends with height 360, the source's height, not 480 and not the
// default 0.
ConversionJob FreshJob() {
    ConversionJob job;
    job.sourceWidth = 640;
    job.sourceHeight = 360;
    SetJobDefaults(&job);
    return job;
}

}  // namespace

// SetJobDefaults returns its argument and writes only the target fields. The source path and the
// format code set before the call survive it.
TEST(ConversionJob, DefaultsTouchOnlyTheirFields) {
    ConversionJob job;
    job.sourcePath = "/in/a.avi";
    job.formatCode = 5;
    EXPECT_EQ(SetJobDefaults(&job), &job);
    EXPECT_EQ(job.videoBitRate, 1200);
    EXPECT_EQ(job.frameRate, 25.0);
    EXPECT_EQ(job.width, 240);
    EXPECT_EQ(job.height, 0);
    EXPECT_EQ(job.qaLevel, 0);
    EXPECT_EQ(job.audioBitRate, 64.0);
    EXPECT_EQ(job.sampleRate, 44100.0);
    EXPECT_EQ(job.channels, 1);
    EXPECT_EQ(job.volume, 256);
    EXPECT_TRUE(job.videoCodec.empty() && job.title.empty() && job.aspect.empty() &&
                job.audioCodec.empty() && job.author.empty() && job.album.empty() &&
                job.copyright.empty() && job.comment.empty());
    EXPECT_EQ(job.sourcePath, "/in/a.avi");
    EXPECT_EQ(job.formatCode, 5);
    // A null job is accepted and handed back as null.
    EXPECT_EQ(SetJobDefaults(nullptr), nullptr);

    // Clearing the target leaves the source, paths and control fields alone.
    job.title = "t";
    job.duration = 12.5;
    job.hasAudio = 1;
    // ClearJobTarget drops the target side to zero, so videoBitRate becomes 0 rather than the
    // default 1200. This is why ConvertRow calls SetJobDefaults right after it.
    ClearJobTarget(&job);
    EXPECT_EQ(job.videoBitRate, 0);
    EXPECT_EQ(job.title, "");
    EXPECT_EQ(job.duration, 12.5);
    EXPECT_EQ(job.hasAudio, 1);
    EXPECT_EQ(job.sourcePath, "/in/a.avi");
}

// Each line becomes a one-parameter profile that is applied to a fresh job. The check lambda looks
// only at the fields it names. The cases show these rules: "x480" sets width 0 and height 480;
// "Auto" keeps the defaults; "12" channels falls back to 1 while "5 (5.1)" reads 5; an empty value
// is skipped, but "abc" gives 0; "AUTO" as a codec gives an empty codec; "vn" and "threads" leave
// the checked fields alone.
TEST(ConversionJob, ProfileValuesGoToTheirFields) {
    struct Case {
        const char* line;
        void (*check)(const ConversionJob&);
    } cases[] = {
        {"s=,,320x240", [](const ConversionJob& j) { EXPECT_EQ(j.width, 320); EXPECT_EQ(j.height, 240); }},
        {"s=,,640X480", [](const ConversionJob& j) { EXPECT_EQ(j.width, 640); EXPECT_EQ(j.height, 360); }},
        {"s=,,x480", [](const ConversionJob& j) { EXPECT_EQ(j.width, 0); EXPECT_EQ(j.height, 480); }},
        {"s=,,Auto", [](const ConversionJob& j) { EXPECT_EQ(j.width, 240); EXPECT_EQ(j.height, 0); }},
        {"ac=,,2 (Stereo)", [](const ConversionJob& j) { EXPECT_EQ(j.channels, 2); }},
        {"ac=,,5 (5.1)", [](const ConversionJob& j) { EXPECT_EQ(j.channels, 5); }},
        {"ac=,,12", [](const ConversionJob& j) { EXPECT_EQ(j.channels, 1); }},
        {"ab=,,128k", [](const ConversionJob& j) { EXPECT_EQ(j.audioBitRate, 128.0); }},
        {"ar=,,22050", [](const ConversionJob& j) { EXPECT_EQ(j.sampleRate, 22050.0); }},
        {"r=,,29.97", [](const ConversionJob& j) { EXPECT_DOUBLE_EQ(j.frameRate, 29.97); }},
        {"r=,,  -2.5e1fps", [](const ConversionJob& j) { EXPECT_EQ(j.frameRate, -25.0); }},
        {"b=,,abc", [](const ConversionJob& j) { EXPECT_EQ(j.videoBitRate, 0); }},
        {"b=,,+768kb", [](const ConversionJob& j) { EXPECT_EQ(j.videoBitRate, 768); }},
        {"b=,,", [](const ConversionJob& j) { EXPECT_EQ(j.videoBitRate, 1200); }},  // empty: skipped
        {"vol=,,512", [](const ConversionJob& j) { EXPECT_EQ(j.volume, 512); }},
        {"vcodec=,,mpeg4", [](const ConversionJob& j) { EXPECT_EQ(j.videoCodec, "mpeg4"); }},
        {"acodec=,,AUTO", [](const ConversionJob& j) { EXPECT_EQ(j.audioCodec, ""); }},
        {"aspect=,,16:9", [](const ConversionJob& j) { EXPECT_EQ(j.aspect, "16:9"); }},
        {"title=,,My Film", [](const ConversionJob& j) { EXPECT_EQ(j.title, "My Film"); }},
        {"author=,,Ann", [](const ConversionJob& j) { EXPECT_EQ(j.author, "Ann"); }},
        {"album=,,Best", [](const ConversionJob& j) { EXPECT_EQ(j.album, "Best"); }},
        {"copyright=,,(c)", [](const ConversionJob& j) { EXPECT_EQ(j.copyright, "(c)"); }},
        {"comment=,,nice", [](const ConversionJob& j) { EXPECT_EQ(j.comment, "nice"); }},
        {"vn=,,True", [](const ConversionJob& j) { EXPECT_EQ(j.videoBitRate, 1200); EXPECT_EQ(j.width, 240); }},
        {"threads=,,4", [](const ConversionJob& j) { EXPECT_EQ(j.videoBitRate, 1200); }},  // not a job field
        // Names differing only in case read the same (first) value from the file.
        {"B=,,100\nb=,,200", [](const ConversionJob& j) { EXPECT_EQ(j.videoBitRate, 100); }},
    };
    for (const Case& c : cases) {
        // Labels any failure inside this iteration with the profile line that caused it.
        SCOPED_TRACE(c.line);
        auto profile = MakeProfile(std::string(c.line) + "\n");
        ConversionJob job = FreshJob();
        ASSERT_TRUE(ApplyProfileToJob(profile.get(), &job));
        // The 3 comes from MakeProfile's default [Main] line "QALevel=3".
        EXPECT_EQ(job.qaLevel, 3);
        c.check(job);
    }
    // The later parameter in display order wins ("B" is not in the table:
    // order 0, so it comes before "b").
    auto twice = MakeProfile("b=,,1\nB=,,1\n");
    // The reader gives both names the file's first value, as the last table case shows. So the
    // test rewrites the records directly: "b" gets 200 and "B" gets 100. A result of 200 then
    // proves that "b" was applied after "B".
    for (ProfileParameter* p = twice->firstParameter; p; p = p->next) p->value = p->key == "b" ? "200" : "100";
    ConversionJob later = FreshJob();
    ASSERT_TRUE(ApplyProfileToJob(twice.get(), &later));
    EXPECT_EQ(later.videoBitRate, 200);

    // No QALevel: -1.
    auto bare = MakeProfile("", "");
    ConversionJob job = FreshJob();
    ASSERT_TRUE(ApplyProfileToJob(bare.get(), &job));
    EXPECT_EQ(job.qaLevel, -1);
}

// Text fields are cut to fixed lengths: 255 characters for author and 1024 for title. A null
// profile or a null job makes ApplyProfileToJob return false.
TEST(ConversionJob, LongTextsAreCutAndNullsAreRefused) {
    auto profile = MakeProfile("author=,," + std::string(300, 'a') + "\n");
    // Values longer than the reader keeps are set through the record, as the panel does.
    profile->firstParameter->value = std::string(1100, 'a');
    ConversionJob job = FreshJob();
    ASSERT_TRUE(ApplyProfileToJob(profile.get(), &job));
    EXPECT_EQ(job.author.size(), 255u);
    // Renaming the key in place reuses the same 1100-character value, this time for the title
    // field.
    profile->firstParameter->key = "title";
    ASSERT_TRUE(ApplyProfileToJob(profile.get(), &job));
    EXPECT_EQ(job.title.size(), 1024u);

    ConversionJob untouched = FreshJob();
    EXPECT_FALSE(ApplyProfileToJob(nullptr, &untouched));
    // qaLevel is still 0, which shows that nothing was written before the null profile was
    // refused.
    EXPECT_EQ(untouched.qaLevel, 0);
    EXPECT_FALSE(ApplyProfileToJob(profile.get(), nullptr));
}

// Matching ignores case ("Mpeg" gives 2, "IPOD" gives 7) but is otherwise exact: "MP4 " with a
// trailing space, "" and "OGG" all give the generic code 0. Only mp3, wma and AAC clear hasVideo.
// LookupFormatCode must agree with ApplyFormatCode for every row.
TEST(ConversionJob, FormatCodesComeFromTheMediaType) {
    struct Case {
        const char* mediaType;
        int code;
        int hasVideo;
    } cases[] = {
        {"AVI", 1, 1}, {"flv", 5, 1}, {"Mpeg", 2, 1}, {"WMV", 3, 1}, {"mov", 4, 1}, {"IPOD", 7, 1},
        {"mp3", 11, 0}, {"Mp4", 9, 1}, {"wma", 10, 0}, {"AAC", 13, 0}, {"rm", 6, 1}, {"PSP", 8, 1},
        {"MP4 ", 0, 1}, {"", 0, 1}, {"OGG", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mediaType);
        ConversionJob job;
        job.hasVideo = 1;
        ApplyFormatCode(&job, c.mediaType);
        EXPECT_EQ(job.formatCode, c.code);
        EXPECT_EQ(job.hasVideo, c.hasVideo);
        EXPECT_EQ(LookupFormatCode(c.mediaType), c.code);
    }
    int rows = 0;
    // The table ends with a row whose name is empty. Counting rows up to that one must equal
    // MEDIA_TYPE_CODE_COUNT, so adding a row without raising the count fails here.
    for (const MediaTypeCode* r = g_mediaTypeCodes; *r->name; ++r) ++rows;
    EXPECT_EQ(rows, MEDIA_TYPE_CODE_COUNT);
    EXPECT_STREQ(g_mediaTypeCodes[MEDIA_TYPE_CODE_COUNT].name, "");
}

// ApplyFormatCode remembers the video flag the job had before an audio type cleared it. "Custom"
// brings back 1 for the job that started at 1, while audioOnly, which started at 0, stays at 0
// even for "AVI".
TEST(ConversionJob, ReconvertingWithAnotherProfileRestoresTheProbe) {
    ConversionJob job;
    job.hasVideo = 1;
    ApplyFormatCode(&job, "MP3");
    EXPECT_EQ(job.formatCode, 11);
    EXPECT_EQ(job.hasVideo, 0);
    // Next run with a profile whose type matches nothing: the generic form,
    // and the video stream is there again.
    ApplyFormatCode(&job, "Custom");
    EXPECT_EQ(job.formatCode, 0);
    EXPECT_EQ(job.hasVideo, 1);
    ApplyFormatCode(&job, "AVI");
    EXPECT_EQ(job.hasVideo, 1);

    ConversionJob audioOnly;
    audioOnly.hasVideo = 0;
    ApplyFormatCode(&audioOnly, "AVI");
    EXPECT_EQ(audioOnly.hasVideo, 0);
    // Only checks that a null job does not crash.
    ApplyFormatCode(nullptr, "AVI");
}

TEST(ConversionJob, NumbersIgnoreAGermanLocale) {
    GermanLocaleScope german;
    // GermanLocaleScope switches the process locale for its own lifetime. If no such locale can be
    // had, the test is skipped rather than failed.
    if (!german.active) GTEST_SKIP() << "no German locale and localedef could not build one";
    char text[32];
    snprintf(text, sizeof text, "%.2f", 25.5);
    // Confirms that printf really writes a decimal comma before the test relies on it.
    ASSERT_STREQ(text, "25,50") << "the locale is not in effect";

    auto profile = MakeProfile("r=,,29.97\nab=,,128.5\nar=,,1\n");
    for (ProfileParameter* p = profile->firstParameter; p; p = p->next)
        if (p->key == "ar") p->value = "44100,5";  // as typed into the panel
    ConversionJob job = FreshJob();
    ASSERT_TRUE(ApplyProfileToJob(profile.get(), &job));
    EXPECT_DOUBLE_EQ(job.frameRate, 29.97);
    EXPECT_DOUBLE_EQ(job.audioBitRate, 128.5);
    EXPECT_DOUBLE_EQ(job.sampleRate, 44100.0);  // a decimal comma is not read
    // The text helpers use the dot whatever the locale.
    EXPECT_EQ(textutil::FormatC("%.2f", 25.0), "25.00");
    EXPECT_EQ(textutil::ParseDouble("1.5"), 1.5);
}

namespace {

// The output name never takes the source, nor a name the run already wrote,
// and always fits a file name.
TEST(FreeOutputName, TakesTheFirstFreeNameThatFits) {
    // Real files are needed only for the hard-link case, which compares file identity. The other
    // cases use paths that never exist.
    const auto dir = testsupport::MakeTempDir("free-name");
    const std::string out = dir.string() + "/out";
    std::filesystem::create_directories(out);
    std::ofstream(out + "/linked.mp3") << "a source";
    // linked.mp3 and other.mp3 become one file under two names. With other.mp3 as the source, the
    // name linked.mp3 must be refused, because writing it would overwrite the source.
    std::filesystem::create_hard_link(out + "/linked.mp3", out + "/other.mp3");
    // 250 'a's plus "_h264_aac.mkv" (13 bytes) make 263 bytes, so the base is cut to 242 bytes:
    // 242 + 13 = 255. With " (2)" (4 bytes), 238 + 4 + 13 = 255.
    const std::string longBase(250, 'a');
    std::string accented;
    // 125 two-byte characters make 250 bytes. A cut at 242 bytes falls exactly between two
    // characters.
    for (int i = 0; i < 125; ++i) accented += "\xC3\xA9";
    struct Case {
        std::string source, base, ending;
        std::vector<std::string> avoid;
        std::string expected;
    };
    // The counter goes before the extension but after the ending's suffix, as in "clip_h264_aac
    // (2).mkv". Avoided names are compared as normalised paths, so "/o/./clip_h264_aac (2).mkv"
    // blocks (2) and leads to (3). A source equal to the candidate, even when written as
    // "/o/x/../song.mp3", also moves the name on to (2). In the last case the ending is 12 bytes,
    // so 243 bytes would fit, but byte 243 would split a character and the cut stays at 242.
    const Case cases[] = {
        {"/in/clip.mp4", "/o/clip", "_h264_aac.mkv", {}, "/o/clip_h264_aac.mkv"},
        {"/in/clip.avi", "/o/clip", "_h264_aac.mkv", {"/o/clip_h264_aac.mkv"}, "/o/clip_h264_aac (2).mkv"},
        {"/in/clip.avi", "/o/clip", "_h264_aac.mkv", {"/o/clip_h264_aac.mkv", "/o/./clip_h264_aac (2).mkv"},
         "/o/clip_h264_aac (3).mkv"},
        {"/in/clip.avi", "/o/clip", "_new.rm", {"/o/clip_new.rm"}, "/o/clip_new (2).rm"},
        {"/o/song.mp3", "/o/song", ".mp3", {}, "/o/song (2).mp3"},
        {"/o/x/../song.mp3", "/o/song", ".mp3", {}, "/o/song (2).mp3"},
        // Another name of the source itself (a hard link).
        {out + "/other.mp3", out + "/linked", ".mp3", {}, out + "/linked (2).mp3"},
        {"/in/a.mp4", "/o/" + longBase, "_h264_aac.mkv", {}, "/o/" + std::string(242, 'a') + "_h264_aac.mkv"},
        {"/in/a.mp4", "/o/" + longBase, "_h264_aac.mkv", {"/o/" + std::string(242, 'a') + "_h264_aac.mkv"},
         "/o/" + std::string(238, 'a') + "_h264_aac (2).mkv"},
        // Cut between characters: 242 bytes leave room for 121 of them.
        {"/in/a.mp4", "/o/" + accented, "_h264_aac.mkv", {}, "/o/" + accented.substr(0, 242) + "_h264_aac.mkv"},
        {"/in/a.mp4", "/o/" + accented, "_h264_ac.mkv", {}, "/o/" + accented.substr(0, 242) + "_h264_ac.mkv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.base + c.ending);
        ConversionJob job;
        job.sourcePath = c.source;
        job.outputPath = c.base;
        job.outputsToAvoid = c.avoid;
        // FreeOutputName reads the source, the base and the avoid list from the job, and returns
        // the whole chosen path.
        EXPECT_EQ(FreeOutputName(job, c.ending), c.expected);
    }
}

}  // namespace
