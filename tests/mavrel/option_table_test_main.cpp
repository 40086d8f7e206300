// The converter's side against the encoder program's translation rows: every
// option the converter can write, read from its own option table and from the
// commands its builders make for the shipped profiles, has a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "CFfmpegEncoder.h"
#include "CProfileManager.h"
#include "CommandLine.h"
#include "ConversionJob.h"
#include "IniReader.h"
#include "Profile.h"
#include "TestSupport.h"
#include "Translate.h"

namespace {

namespace fs = std::filesystem;

// An option is "-" followed by a letter: "-vcodec" counts, while "-1", "--" and "-" do not; the
// unsigned char cast keeps isalpha defined for bytes above 127.
bool IsOption(const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '-' && std::isalpha(static_cast<unsigned char>(arg[1]));
}

// The option names of the command that the converter builds for a profile.
std::set<std::string> OptionsBuiltFor(Profile* profile)
{
    // The made-up source has both streams, 10 seconds and 320x240, cut from 00:00:01 to 00:00:05,
    // so the built command can carry trimming as well as video and audio options.
    ConversionJob job;
    job.sourcePath = "/in/clip.mp4";
    job.hasVideo = 1;
    job.hasAudio = 1;
    job.duration = 10;
    job.sourceWidth = 320;
    job.sourceHeight = 240;
    ClearJobTarget(&job);
    SetJobDefaults(&job);
    ApplyFormatCode(&job, profile->mediaType);
    job.startTime = "00:00:01";
    job.endTime = "00:00:05";
    job.outputPath = "/out/clip";
    job.progressDuration = job.duration;
    job.profile = profile;
    ApplyProfileToJob(profile, &job);

    CFfmpegEncoder encoder;
    EncoderSetup setup;
    // The progress callback does nothing and the program folder is fixed, since only the command
    // text is read.
    setup.progressCallback = [](int, void*) {};
    setup.programDir = "/prog/";
    encoder.Setup(&setup);
    encoder.SetUseAviSynth(0);
    std::set<std::string> names;
    // Anything but 1 from Prepare yields an empty set, which the caller does not count as a
    // command.
    if (encoder.Prepare(&job) != 1)
        return names;
    // Each option word loses its dash: "-vcodec" is stored as "vcodec".
    for (const std::string& arg : SplitCommandLine(encoder.Command()))
        if (IsOption(arg))
            names.insert(arg.substr(1));
    return names;
}

TEST(OptionTable, EveryOptionTheConverterCanWriteHasATranslationRow)
{
    std::set<std::string> names;
    // The table ends at the entry whose name is null; a set size equal to OPTION_DEF_COUNT also
    // shows that no name repeats.
    for (const OptionDef* d = g_optionDefs; d->name; ++d)
        names.insert(d->name);
    EXPECT_EQ(names.size(), size_t(OPTION_DEF_COUNT));

    // Each shipped profile with each of its video and audio codec choices.
    CProfileManager manager;
    size_t commands = 0;
    for (const auto& entry : fs::directory_iterator(testsupport::SourceDir() + "profiles")) {
        if (entry.path().extension() != ".pf")
            continue;
        CIniReader reader;
        reader.SetPath(entry.path().string());
        OrderedStringMap main;
        reader.ReadSection("Main", &main);
        std::string name;
        main.Lookup("Name", name);
        // The profile's Name from [Main] is mapped to its file before LoadProfile, which looks the
        // profile up by that name.
        manager.m_profileFiles[name] = entry.path().string();
        Profile profile;
        ASSERT_EQ(manager.LoadProfile(name, &profile), 1) << entry.path();
        // For every vcodec and acodec parameter, each choice and then the current value are built
        // in turn; the value is restored afterwards so later parameters are built with the
        // profile's own setting.
        for (ProfileParameter* codec = profile.firstParameter; codec; codec = codec->next) {
            if (codec->key != "vcodec" && codec->key != "acodec")
                continue;
            const std::string kept = codec->value;
            std::vector<std::string> values = codec->choices;
            values.push_back(kept);
            for (const std::string& value : values) {
                codec->value = value;
                const std::set<std::string> built = OptionsBuiltFor(&profile);
                names.insert(built.begin(), built.end());
                commands += !built.empty();
            }
            codec->value = kept;
        }
    }
    // More than 20 commands shows that the profiles were found and built, so the final check did
    // not pass over an empty set.
    EXPECT_GT(commands, 20u);

    for (const std::string& n : names)
        EXPECT_TRUE(mavrel::HasRule(n)) << "-" << n << " has no translation row";
}

}  // namespace
