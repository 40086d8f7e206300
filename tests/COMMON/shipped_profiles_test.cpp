// The shipped profiles: every one loads, survives the panel, names a real
// size, and builds a command whose output carries the profile's extension;
// together they cover every output family.

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CFfmpegEncoder.h"
#include "CProfileManager.h"
#include "CommandLine.h"
#include "ConversionJob.h"
#include "IniReader.h"
#include "Profile.h"
#include "ProfileFiles.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Builder = int (*)(ConversionJob*, std::string*);

struct Shipped {
    std::string file;
    std::string name;
    std::unique_ptr<Profile> profile;
};

std::vector<Shipped> LoadShipped()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(testsupport::BinDir() + "profiles")) {
        if (entry.path().extension() == ".pf")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());

    CProfileManager manager;
    std::vector<Shipped> shipped;
    for (const fs::path& file : files) {
        const std::string name = converttest::ProfileName(file);
        manager.m_profileFiles[name] = file.string();
        shipped.push_back({file.filename().string(), name, std::make_unique<Profile>()});
    }
    for (Shipped& s : shipped)
        EXPECT_EQ(1, manager.LoadProfile(s.name, s.profile.get())) << s.file;
    return shipped;
}

Builder BuilderFor(int formatCode)
{
    static const std::map<int, Builder> builders = {
        {1, CFfmpegEncoder::BuildAviArgs},   {2, CFfmpegEncoder::BuildMpegArgs},
        {3, CFfmpegEncoder::BuildWmvArgs},   {4, CFfmpegEncoder::BuildMovArgs},
        {5, CFfmpegEncoder::BuildFlvArgs},   {7, CFfmpegEncoder::BuildIpodArgs},
        {8, CFfmpegEncoder::BuildPspArgs},   {9, CFfmpegEncoder::BuildMobileArgs},
        {10, CFfmpegEncoder::BuildWmaArgs},  {11, CFfmpegEncoder::BuildMp3Args},
        {13, CFfmpegEncoder::BuildAacArgs},
    };
    auto it = builders.find(formatCode);
    return it == builders.end() ? nullptr : it->second;
}

// The options part of the command, as the batch run and Prepare build it.
int BuildCommand(Profile* profile, ConversionJob* job, std::string* command)
{
    // Both streams start switched on; the video and audio option steps below run only while these
    // flags are still set after the profile has been applied.
    job->hasVideo = 1;
    job->hasAudio = 1;
    // The job is cleared, then given defaults, then given its format code from the media type, and
    // only after that is the profile applied, so profile values override the defaults rather than
    // the other way round.
    ClearJobTarget(job);
    SetJobDefaults(job);
    ApplyFormatCode(job, profile->mediaType);
    // The path has no extension here; the second test expects it to end in the profile's extension
    // once the command is built, so one of the later steps has to add it.
    job->outputPath = "/out/clip";
    job->profile = profile;
    ApplyProfileToJob(profile, job);
    // Format code 0 takes the generic path alone and skips every per-family step below.
    if (job->formatCode == 0)
        return CFfmpegEncoder::AppendGenericParameters(job, command);
    Builder builder = BuilderFor(job->formatCode);
    if (!builder)
        return 0;
    // Each step reports success as 1; anything else stops the build with 0, so a family builder
    // runs only after video, audio and trim steps all succeeded, and its own result becomes the
    // return value.
    if (job->hasVideo && CFfmpegEncoder::AppendVideoOptions(job, command) != 1)
        return 0;
    if (job->hasAudio && CFfmpegEncoder::AppendAudioOptions(job, command) != 1)
        return 0;
    if (CFfmpegEncoder::AppendTrimAndVolume(job, command) != 1)
        return 0;
    return builder(job, command);
}

// Compares byte by byte, ignoring case; the cast to unsigned char keeps tolower defined for
// negative chars. An empty prefix matches anything; ("128k", "128K") is true, while ("12", "128")
// is false at the length check.
bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

TEST(ShippedProfiles, LoadWithUniqueNamesAndPanelSafeValues)
{
    std::vector<Shipped> shipped = LoadShipped();
    // Without a floor the loop below would pass on an empty or wrong folder.
    ASSERT_GE(shipped.size(), 20u);
    std::set<std::string> names;
    for (const Shipped& s : shipped) {
        SCOPED_TRACE(s.file);
        EXPECT_FALSE(s.name.empty());
        EXPECT_TRUE(names.insert(s.name).second) << "duplicate name " << s.name;
        const Profile& p = *s.profile;
        EXPECT_FALSE(p.shortName.empty());
        EXPECT_FALSE(p.format.empty());
        EXPECT_FALSE(p.extName.empty());
        EXPECT_FALSE(p.mediaType.empty());
        // Every line is accepted and known to the option table.
        EXPECT_EQ(static_cast<int>(p.parameterValues.size()), p.parameterCount);
        // Walks the linked parameter list until a null next.
        for (const ProfileParameter* q = p.firstParameter; q; q = q->next) {
            SCOPED_TRACE(q->key);
            // The result is dereferenced unchecked, so an unknown key is expected to come back as
            // an entry whose name is null.
            EXPECT_NE(nullptr, FindOptionDef(g_optionDefs, q->key.c_str())->name);
            EXPECT_TRUE(q->attribute1.empty() || q->attribute1 == "READONLY");
            // Edit boxes take free text, so only choice-based controls are checked below.
            if (q->controlType == CONTROL_EDIT)
                continue;
            // The panel selects the first choice that begins with the value;
            // that choice must be the value itself, or a read-back changes it.
            EXPECT_FALSE(q->choices.empty()) << "a combo without its own choices shows the defaults";
            auto hit = std::find_if(q->choices.begin(), q->choices.end(),
                                    [&](const std::string& c) { return StartsWithNoCase(c, q->value); });
            // find_if takes the first prefix match, not the best one: with value "128" and choices
            // {"1280", "128"} it lands on "1280" and the next line fails even though "128" is
            // present.
            ASSERT_NE(hit, q->choices.end()) << q->value;
            EXPECT_EQ(q->value, *hit);
        }
    }
}

TEST(ShippedProfiles, EveryNonRealMediaProfileBuildsACommand)
{
    std::vector<Shipped> shipped = LoadShipped();
    std::set<int> codes;
    std::set<int> aviLevels;
    int generic = 0;
    for (Shipped& s : shipped) {
        SCOPED_TRACE(s.file);
        Profile& p = *s.profile;
        // RealMedia profiles are not built; they only have to map to code 6, which is recorded so
        // the coverage check at the end counts it.
        if (p.format == "rm") {
            EXPECT_EQ(6, LookupFormatCode(p.mediaType));
            codes.insert(6);
            continue;
        }
        ConversionJob job;
        std::string command = "mavrel";
        ASSERT_EQ(1, BuildCommand(&p, &job, &command)) << command;
        codes.insert(job.formatCode);
        // Levels of 3 and above collapse into 3, and the end of the test requires 0, 1, 2 and 3
        // each to appear among the code-1 profiles.
        if (job.formatCode == 1)
            aviLevels.insert(std::min(job.qaLevel, 3));
        if (job.formatCode == 0)
            ++generic;

        // A real picture size, even on both sides.
        if (!IsAudioOnlyFormatCode(job.formatCode)) {
            EXPECT_GT(job.width, 0);
            EXPECT_GT(job.height, 0);
            EXPECT_EQ(0, job.width % 2);
            EXPECT_EQ(0, job.height % 2);
        }
        // The file written carries the profile's extension.
        const std::string ext = "." + p.extName;
        // Guards the substr below against a negative start.
        ASSERT_GE(job.outputPath.size(), ext.size());
        EXPECT_EQ(ext, job.outputPath.substr(job.outputPath.size() - ext.size())) << job.outputPath;

        // Plain values only: nothing needed quoting, and no encoder that this
        // FFmpeg lacks.
        const std::vector<std::string> args = SplitCommandLine(command);
        EXPECT_EQ(job.outputPath, args.back());
        // The last argument, the output path, is left out of the space check.
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "-title" || args[i] == "-comment")
                continue;
            EXPECT_EQ(std::string::npos, args[i].find(' ')) << args[i];
        }
        // A plain substring search over the whole command, so "amr" inside any option or value
        // also fails.
        EXPECT_EQ(std::string::npos, command.find("amr")) << command;
    }
    std::set<int> all;
    // The set holds each code once, however many media types share it, and each one needs at least
    // one shipped profile behind it.
    for (int i = 0; i < MEDIA_TYPE_CODE_COUNT; ++i)
        all.insert(g_mediaTypeCodes[i].code);
    for (int code : all)
        EXPECT_TRUE(codes.count(code)) << "no profile for format code " << code;
    EXPECT_EQ((std::set<int>{0, 1, 2, 3}), aviLevels);
    // At least two profiles must take the generic code-0 path.
    EXPECT_GE(generic, 2);
}

}  // namespace
