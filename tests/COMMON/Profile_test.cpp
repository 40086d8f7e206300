/*
 * Tests three parts of profile handling: the option table, the grammar of one parameter line, and
 * CProfileManager::LoadProfile. g_optionDefs is a fixed array closed by an all-empty row at index
 * OPTION_DEF_COUNT, and FindOptionDef returns that closing row, not null, when a name is missing.
 * ParseParameterLine splits a "key=value" line of a profile's [Parameter] section into a
 * ProfileParameter and copies the display data from the matching table row. LoadProfile finds a
 * profile's file through the manager's m_profileFiles map, keeps the [Main] values, parses each
 * parameter line and links the records in display order. Profile files are written into temporary
 * folders, and the tests check that loading leaves them unchanged.
 */
#include "Profile.h"

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "CProfileManager.h"
#include "TestSupport.h"

namespace {

// Copies a row's choice array into a vector so it can be compared with ==; choiceCount bounds the
// copy, so a row with no choices gives an empty vector even when choices is null.
std::vector<std::string> Choices(const OptionDef* row) {
    return std::vector<std::string>(row->choices, row->choices + row->choiceCount);
}

}  // namespace

// Lists every option name under its flags value, with its label, where nullptr means no label.
// Each row must be found, carry exactly that flags value and label, and have non-empty help. The
// listed names must also equal the table's names, so a table row that is missing here fails the
// test.
TEST(OptionTable, HoldsEveryRowGroupedByFlags) {
    struct Group {
        int flags;
        std::vector<std::pair<const char*, const char*>> rows;  // name, label (nullptr: none)
    } groups[] = {
        {0x0, {{"L", nullptr}, {"h", nullptr}, {"version", nullptr}, {"formats", nullptr}}},
        {0x1, {{"f", "fmt"}, {"i", "filename"}, {"t", "Duration"}, {"ss", "Start Time"},
               {"itsoffset", "time_off"}, {"timestamp", "Time stamp"}, {"v", "verbose"}, {"target", "type"}}},
        {0x2, {{"y", nullptr}}},
        {0x5, {{"map", "file:stream[:syncfile:syncstream]"}, {"map_meta_data", "outfile:infile"},
               {"threads", "count"}, {"ps", "size"}}},
        {0x6, {{"benchmark", nullptr}, {"dump", nullptr}, {"hex", nullptr}, {"re", nullptr},
               {"loop_input", nullptr}, {"copyts", nullptr}, {"shortest", nullptr}}},
        {0x9, {{"title", "Title"}, {"author", "Author"}, {"copyright", "Copyright"},
               {"comment", "Comment"}, {"album", "Album"}}},
        {0x10, {{"newvideo", nullptr}}},
        {0x11, {{"b", "Bit Rate"}, {"r", "Frame Rate"}, {"s", "Video Size"}, {"aspect", "Aspect"},
                {"croptop", "size"}, {"cropbottom", "size"}, {"cropleft", "size"}, {"cropright", "size"},
                {"padtop", "size"}, {"padbottom", "size"}, {"padleft", "size"}, {"padright", "size"},
                {"padcolor", "color"}, {"vcodec", "Video Codec"}, {"pass", "n"}}},
        {0x12, {{"vn", "Disable Video"}, {"sameq", nullptr}}},
        {0x15, {{"pix_fmt", "format"}, {"qscale", "q"}, {"qdiff", "q"}, {"rc_eq", "equation"},
                {"rc_override", "override"}, {"me", "method"}, {"me_threshold", nullptr},
                {"strict", "strictness"}, {"vhook", "module"}, {"intra_matrix", "matrix"},
                {"inter_matrix", "matrix"}, {"top", nullptr}, {"vtag", "fourcc/tag"}, {"vbsf", "bitstream filter"}}},
        {0x16, {{"intra", nullptr}, {"deinterlace", nullptr}, {"psnr", nullptr}, {"vstats", nullptr}, {"qphist", nullptr}}},
        {0x19, {{"passlogfile", "file"}}},
        {0x20, {{"newaudio", nullptr}}},
        {0x21, {{"ab", "Bit Rate"}, {"ar", "Sample Rate"}, {"ac", "Channels"}, {"acodec", "Audio Codec"}}},
        {0x22, {{"an", "Disable Audio"}}},
        {0x25, {{"atag", "fourcc/tag"}, {"absf", "bitstream filter"}}},
        {0x29, {{"alang", "code"}}},
        {0x45, {{"grab", "format"}}},
        {0x55, {{"vd", "device"}, {"vc", "channel"}, {"tvstd", "Standard"}, {"gd", "device"}}},
        {0x65, {{"ad", "device"}}},
        {0x81, {{"fs", "limit_size"}, {"dframes", "number"}}},
        {0x85, {{"loop_output", nullptr}, {"vsync", nullptr}, {"async", nullptr}, {"vglobal", nullptr},
                {"dts_delta_threshold", nullptr}}},
        {0x91, {{"vframes", "number"}}},
        {0x95, {{"vdt", "n"}, {"dc", "precision"}}},
        {0xA1, {{"aframes", "number"}, {"vol", "volume"}}},
        {0x105, {{"muxdelay", "seconds"}, {"muxpreload", "seconds"}}},
        {0x121, {{"aq", "quality"}}},
        {0x200, {{"newsubtitle", nullptr}}},
        {0x201, {{"scodec", "codec"}}},
        {0x209, {{"slang", "code"}}},
        {0x435, {{"default", nullptr}}},
    };
    std::set<std::string> expectedNames;
    for (const Group& g : groups) {
        for (auto [name, label] : g.rows) {
            SCOPED_TRACE(name);
            expectedNames.insert(name);
            const OptionDef* row = FindOptionDef(g_optionDefs, name);
            // A missing name does not give null but the closing row, whose name is null, so
            // checking the name is what catches an absent option.
            ASSERT_NE(row->name, nullptr);
            EXPECT_EQ(row->flags, g.flags);
            if (label)
                EXPECT_STREQ(row->displayName, label);
            else
                EXPECT_TRUE(row->displayName == nullptr || *row->displayName == '\0');
            ASSERT_NE(row->help, nullptr);
            EXPECT_GT(strlen(row->help), 0u);
        }
    }
    // Names that are listed twice collapse in the set, so this count also guards against
    // duplicates in the list above.
    EXPECT_EQ(expectedNames.size(), 101u);

    std::set<std::string> tableNames;
    int rows = 0;
    // Walks the table up to the first row with a null name. The count must equal OPTION_DEF_COUNT,
    // so the closing row sits exactly at that index.
    for (const OptionDef* row = g_optionDefs; row->name; ++row, ++rows) tableNames.insert(row->name);
    EXPECT_EQ(rows, OPTION_DEF_COUNT);
    EXPECT_EQ(tableNames, expectedNames);  // unique and complete
    // Every field of the closing row must be zero or null, because each lookup of an unknown name
    // hands this row back.
    const OptionDef& closing = g_optionDefs[OPTION_DEF_COUNT];
    EXPECT_EQ(closing.name, nullptr);
    EXPECT_EQ(closing.flags, 0);
    EXPECT_EQ(closing.help, nullptr);
    EXPECT_EQ(closing.displayName, nullptr);
    EXPECT_EQ(closing.order, 0);
    EXPECT_EQ(closing.controlType, 0);
    EXPECT_EQ(closing.choices, nullptr);
    EXPECT_EQ(closing.choiceCount, 0);
}

// The rows that profiles use carry full display data, compared exactly: label, help, order,
// control type and choices in order. The orders group them: 1 to 8 for general rows, 51 to 56 and
// 99 for video, 101 to 105 for audio. "vol" is listed here with order 0 and no choices.
TEST(OptionTable, TheRowsTheProfilesUseAreComplete) {
    using V = std::vector<std::string>;
    struct Row {
        const char* name;
        int flags;
        const char* label;
        const char* help;
        int order;
        int control;
        V choices;
    } rows[] = {
        {"ss", 0x1, "Start Time", "set the start time offset", 1, CONTROL_EDIT, {}},
        {"t", 0x1, "Duration", "set the recording time", 2, CONTROL_EDIT, {}},
        {"title", 0x9, "Title", "set the title", 3, CONTROL_EDIT, {}},
        {"author", 0x9, "Author", "set the author", 4, CONTROL_EDIT, {}},
        {"copyright", 0x9, "Copyright", "set the copyright", 5, CONTROL_EDIT, {}},
        {"comment", 0x9, "Comment", "set the comment", 6, CONTROL_EDIT, {}},
        {"album", 0x9, "Album", "set the album", 7, CONTROL_EDIT, {}},
        {"timestamp", 0x1, "Time stamp", "set the timestamp", 8, CONTROL_EDIT, {}},
        {"vcodec", 0x11, "Video Codec", "force video codec ('copy' to copy stream)", 51, CONTROL_DROPLIST,
         {"mpeg4", "msmpeg4", "msmpeg4v1", "msmpeg4v2", "mpeg1video", "mpeg2video", "wmv1", "wmv2", "h263",
          "h263p", "rawvideo", "rv10", "dvvideo", "huffyuv", "ljpeg", "mjpeg", "svq1", "zlib"}},
        {"tvstd", 0x55, "Standard", "set television standard (NTSC, PAL (SECAM))", 52, CONTROL_COMBO,
         {"Auto", "NTSC", "PAL"}},
        {"s", 0x11, "Video Size", "set frame size (WxH or abbreviation)", 53, CONTROL_COMBO,
         {"128x96", "160x120", "176x120", "176x144", "192x144", "208x176", "220x176", "240x180", "320x200",
          "320x240", "352x288", "480x272", "480x480", "480x576", "640x480", "624x352", "704x576", "720x480",
          "720x576"}},
        {"b", 0x11, "Bit Rate", "set video bitrate (in kbit/s)", 54, CONTROL_COMBO,
         {"128", "192", "256", "384", "512", "640", "768", "1000", "1200", "1500", "2000", "2500"}},
        {"r", 0x11, "Frame Rate", "set frame rate (Hz value, fraction or abbreviation)", 55, CONTROL_COMBO,
         {"23.97", "24.0", "25.0", "29.97", "30.0"}},
        {"aspect", 0x11, "Aspect", "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)", 56, CONTROL_COMBO,
         {"Auto", "4:3", "16:9"}},
        {"vn", 0x12, "Disable Video", "disable video", 99, CONTROL_DROPLIST, {"False", "True"}},
        {"acodec", 0x21, "Audio Codec", "force audio codec ('copy' to copy stream)", 101, CONTROL_DROPLIST, {"mp3"}},
        {"ab", 0x21, "Bit Rate", "set audio bitrate (in kbit/s)", 102, CONTROL_COMBO,
         {"32", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256", "320", "384"}},
        {"ar", 0x21, "Sample Rate", "set audio sampling rate (in Hz)", 103, CONTROL_COMBO,
         {"22050", "32000", "44100", "48000"}},
        {"ac", 0x21, "Channels", "set number of audio channels", 104, CONTROL_DROPLIST,
         {"1 (Mono)", "2 (Stereo)", "5 (5.1)"}},
        {"an", 0x22, "Disable Audio", "disable audio", 105, CONTROL_DROPLIST, {"False", "True"}},
        {"vol", 0xA1, "volume", "change audio volume (256=normal)", 0, CONTROL_EDIT, {}},
    };
    std::set<std::string> full;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        full.insert(r.name);
        const OptionDef* row = FindOptionDef(g_optionDefs, r.name);
        ASSERT_NE(row->name, nullptr);
        EXPECT_EQ(row->flags, r.flags);
        EXPECT_STREQ(row->displayName, r.label);
        EXPECT_STREQ(row->help, r.help);
        EXPECT_EQ(row->order, r.order);
        EXPECT_EQ(row->controlType, r.control);
        EXPECT_EQ(Choices(row), r.choices);
    }
    // Every other row: no place of its own, an edit control, no choices.
    for (const OptionDef* row = g_optionDefs; row->name; ++row) {
        if (full.count(row->name)) continue;
        SCOPED_TRACE(row->name);
        EXPECT_EQ(row->order, 0);
        EXPECT_EQ(row->controlType, CONTROL_EDIT);
        EXPECT_EQ(row->choiceCount, 0);
    }
    // Names are compared exactly; unknown names give the closing row.
    EXPECT_EQ(FindOptionDef(g_optionDefs, "VCODEC"), &g_optionDefs[OPTION_DEF_COUNT]);
    EXPECT_EQ(FindOptionDef(g_optionDefs, "nosuch"), &g_optionDefs[OPTION_DEF_COUNT]);
    EXPECT_EQ(FindOptionDef(g_optionDefs, nullptr), &g_optionDefs[OPTION_DEF_COUNT]);
}

// A value splits at commas into attribute1, attribute2 and value, and the rest becomes the choice
// text; fewer than three fields, an empty value or an empty key gives 0. Each field is trimmed and
// its quotes become blanks: "a ""q""" turns into "a   q". Choices come from the choice text with
// its first and last characters dropped, then split at commas and trimmed. For ",,1200,128,192"
// that gives "28,19", so the choices are {"28","19"}. An edit row such as title keeps no choice
// text.
TEST(ParseParameterLine, FollowsTheLineGrammar) {
    using V = std::vector<std::string>;
    struct Case {
        const char* key;
        const char* value;
        int result;
        const char* attribute1;
        const char* attribute2;
        const char* parsedValue;
        const char* choiceText;
        V choices;
    } cases[] = {
        {"b", "READONLY, x ,1200,\"128,192\"", 1, "READONLY", "x", "1200", "\"128,192\"", {"128", "192"}},
        {"b", ",,1200,128,192", 1, "", "", "1200", "128,192", {"28", "19"}},  // first and last characters go
        {"b", ",,1200", 1, "", "", "1200", "", {}},
        {"b", ",,1200,", 1, "", "", "1200", "", {}},                    // empty list
        {"title", ",,My Title,\"a,b\"", 1, "", "", "My Title", "", {}},  // edit: no choices
        {"title", "\"x\",\"y\",\"a \"\"q\"\"\"", 1, "x", "y", "a   q", "", {}},  // quotes become blanks
        {"b", ",,", 1, "", "", "", "", {}},
        {"b", ",1200", 0, "", "", "", "", {}},
        {"b", "1200", 0, "", "", "", "", {}},
        {"b", "", 0, "", "", "", "", {}},
        {"", ",,1", 0, "", "", "", "", {}},
        {"ac", ",,2 (Stereo),\"1 (Mono), 2 (Stereo)\"", 1, "", "", "2 (Stereo)", "\"1 (Mono), 2 (Stereo)\"",
         {"1 (Mono)", "2 (Stereo)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        ProfileParameter record;
        std::string value = c.value;
        ASSERT_EQ(ParseParameterLine(c.key, value, &record), c.result);
        // After a failed parse the record is not checked at all.
        if (!c.result) continue;
        EXPECT_EQ(record.key, c.key);
        EXPECT_EQ(record.attribute1, c.attribute1);
        EXPECT_EQ(record.attribute2, c.attribute2);
        EXPECT_EQ(record.value, c.parsedValue);
        EXPECT_EQ(record.choiceText, c.choiceText);
        EXPECT_EQ(record.choices, c.choices);
    }
    std::string value = ",,1";
    // A null record fails even for a line that would parse.
    EXPECT_EQ(ParseParameterLine("b", value, nullptr), 0);

    // The record takes its kind, order, category and texts from the table.
    struct Kind {
        const char* key;
        int control, order, category, flags;
        const char* label;
        const char* help;
    } kinds[] = {
        {"vcodec", CONTROL_DROPLIST, 51, CATEGORY_VIDEO, 0x11, "Video Codec", "force video codec ('copy' to copy stream)"},
        {"ab", CONTROL_COMBO, 102, CATEGORY_AUDIO, 0x21, "Bit Rate", "set audio bitrate (in kbit/s)"},
        {"title", CONTROL_EDIT, 3, CATEGORY_GENERAL, 0x9, "Title", "set the title"},
        {"default", CONTROL_EDIT, 0, CATEGORY_VIDEO, 0x435, "default", "generic catch all option"},
        {"y", CONTROL_EDIT, 0, CATEGORY_GENERAL, 0x2, "y", "overwrite output files"},
        {"VCODEC", CONTROL_EDIT, 0, CATEGORY_GENERAL, 0, "VCODEC", ""},  // not in the table
    };
    // The control, order, flags, label and help all come from the table row. The label falls back
    // to the key when the row has none, as for "default" and "y". In these rows the category is
    // video when 0x10 is set, even though 0x435 also has 0x20; it is audio for 0x21 and general
    // otherwise. An unknown key gets flags 0, an edit control, general, its own name as label and
    // empty help.
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.key);
        ProfileParameter record;
        std::string v = ",,x";
        ASSERT_EQ(ParseParameterLine(k.key, v, &record), 1);
        EXPECT_EQ(record.controlType, k.control);
        EXPECT_EQ(record.order, k.order);
        EXPECT_EQ(record.category, k.category);
        EXPECT_EQ(record.optionFlags, k.flags);
        EXPECT_EQ(record.displayName, k.label);
        EXPECT_EQ(record.helpText, k.help);
        // A freshly parsed record is not linked; linking is LoadProfile's job.
        EXPECT_EQ(record.next, nullptr);
    }
}

namespace {

// Binary mode writes CR LF pairs and raw bytes unchanged. The temporary stream closes at the end
// of the statement, so the file is complete before it is loaded.
std::string WriteProfile(const std::filesystem::path& dir, const std::string& name,
                         const std::string& content) {
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Follows the next links from firstParameter, which gives the keys in display order.
std::vector<std::string> DisplayOrder(const Profile& p) {
    std::vector<std::string> keys;
    for (const ProfileParameter* r = p.firstParameter; r; r = r->next) keys.push_back(r->key);
    return keys;
}

}  // namespace

// The [Parameter] section mixes table keys, unknown keys ("custom", and "VOL", which misses
// because lookup is case-sensitive) and a rejected line, "broken", which has only two fields.
TEST(LoadProfile, ReadsMainAndLinksParametersInDisplayOrder) {
    auto dir = testsupport::MakeTempDir("profile");
    std::string path = WriteProfile(dir, "avi.pf",
        "[Main]\r\nName=AVI Demo\r\nSName=AVI\r\nFormat=avi\r\nExtName=avi\r\nMediaType=AVI\r\n"
        "QALevel=2\r\nExtra=kept\r\n"
        "[Parameter]\r\n"
        "ab=,,128,\"32,64,128\"\r\n"
        "custom=,,x\r\n"
        "b=READONLY,,1200\r\n"
        "broken=,1\r\n"
        "vcodec=,,mpeg4\r\n"
        "ss=,,00:00:00\r\n"
        "VOL=,,256\r\n"
        "title=,,\r\n"
        "ac=,,2 (Stereo)\r\n");
    CProfileManager manager;
    manager.m_profileFiles["AVI Demo"] = path;
    Profile profile;
    ASSERT_EQ(manager.LoadProfile("AVI Demo", &profile), 1);
    EXPECT_EQ(profile.path, path);
    EXPECT_EQ(profile.name, "AVI Demo");
    EXPECT_EQ(profile.shortName, "AVI");
    EXPECT_EQ(profile.format, "avi");
    EXPECT_EQ(profile.extName, "avi");
    EXPECT_EQ(profile.mediaType, "AVI");
    EXPECT_EQ(profile.qaLevel, 2);
    EXPECT_EQ(*profile.mainValues.Find("Extra"), "kept");
    // parameterValues holds all nine raw lines, "broken" included, but only the eight lines that
    // parse become records.
    EXPECT_EQ(profile.parameterValues.size(), 9u);

    // Order 0 first (reverse reading order among equals), then by order.
    EXPECT_EQ(DisplayOrder(profile),
              (std::vector<std::string>{"VOL", "custom", "ss", "title", "vcodec", "b", "ab", "ac"}));
    // The category counts follow from the table: video is vcodec and b, audio is ab and ac, and
    // general is custom, VOL, ss and title.
    EXPECT_EQ(profile.parameterCount, 8);
    EXPECT_EQ(profile.parameters.size(), 8u);
    EXPECT_EQ(profile.videoCount, 2);
    EXPECT_EQ(profile.audioCount, 2);
    EXPECT_EQ(profile.generalCount, 4);
    // Reading order of the records themselves.
    EXPECT_EQ(profile.parameters[0]->key, "ab");
    EXPECT_EQ(profile.parameters[2]->attribute1, "READONLY");
    EXPECT_EQ(profile.parameters[0]->choices, (std::vector<std::string>{"32", "64", "128"}));
}

// Each odd file still loads with result 1. Its size and modification time, seconds and
// nanoseconds, must not change, so loading never writes the file.
TEST(LoadProfile, OddFilesLoadWhatTheyCanAndAreNeverWritten) {
    auto dir = testsupport::MakeTempDir("profile-odd");
    std::string binary;
    // 31 is odd, so (i*31+7) mod 256 runs through every byte value, zero and line breaks included,
    // once in each 256 bytes.
    for (int i = 0; i < 8192; ++i) binary += static_cast<char>((i * 31 + 7) & 0xFF);
    // qaLevel is -1 without a QALevel key. "x1" reads as 0 and " 7 apples" as 7. A null mediaType
    // means the value must come back cut to the reader's limit.
    struct Case {
        const char* file;
        std::string content;
        int qaLevel;
        int parameters;
        const char* mediaType;
    } cases[] = {
        {"empty.pf", "", -1, 0, ""},
        {"binary.pf", binary, -1, 0, ""},
        {"binary-tail.pf", binary + "\n[Main]\nMediaType=MP3\nQALevel=x1\n[Parameter]\nb=,,1\n", 0, 1, "MP3"},
        {"rejected.pf", "[Main]\nQALevel= 7 apples\n[Parameter]\nb=1\nr=,2\ns=\n", 7, 0, ""},
        {"noparams.pf", "[Main]\nName=X\n", -1, 0, ""},
        {"long.pf", "[Main]\nMediaType=" + std::string(5000, 'm') + "\n[Parameter]\ntitle=,," +
                        std::string(5000, 't') + "\n", -1, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = WriteProfile(dir, c.file, c.content);
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        CProfileManager manager;
        manager.m_profileFiles["P"] = path;
        Profile profile;
        ASSERT_EQ(manager.LoadProfile("P", &profile), 1);
        EXPECT_EQ(profile.qaLevel, c.qaLevel);
        EXPECT_EQ(profile.parameterCount, c.parameters);
        // Every parsed record is counted in exactly one category.
        EXPECT_EQ(profile.videoCount + profile.audioCount + profile.generalCount, c.parameters);
        if (c.parameters == 0) {
            EXPECT_EQ(profile.firstParameter, nullptr);
        }
        if (c.mediaType) {
            EXPECT_EQ(profile.mediaType, c.mediaType);
        } else {
            EXPECT_EQ(profile.mediaType.size(), 999u);  // the reader's limit
        }
        struct stat after;
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    }
    // The long title survives the reader's limit, then the field limit.
    CProfileManager manager;
    manager.m_profileFiles["P"] = (dir / "long.pf").string();
    Profile profile;
    manager.LoadProfile("P", &profile);
    ASSERT_NE(profile.firstParameter, nullptr);
    EXPECT_EQ(profile.firstParameter->value, std::string(255, 't'));
}

// An empty name or a null profile fails with 0, but an unknown name loads as empty: the stale
// shortName is cleared, qaLevel goes back to -1 and no record is linked.
TEST(LoadProfile, NamesAndPointersThatCannotLoad) {
    CProfileManager manager;
    Profile profile;
    EXPECT_EQ(manager.LoadProfile("", &profile), 0);
    EXPECT_EQ(manager.LoadProfile("X", nullptr), 0);
    // A name the map lacks loads an empty profile.
    profile.shortName = "stale";
    EXPECT_EQ(manager.LoadProfile("Unknown", &profile), 1);
    EXPECT_EQ(profile.path, "");
    EXPECT_EQ(profile.name, "Unknown");
    EXPECT_EQ(profile.shortName, "");
    EXPECT_EQ(profile.qaLevel, -1);
    EXPECT_EQ(profile.parameterCount, 0);
    EXPECT_EQ(profile.firstParameter, nullptr);
    // FreeProfile takes the profile through a unique_ptr and must also accept a null pointer.
    FreeProfile(std::make_unique<Profile>(std::move(profile)));
    FreeProfile(nullptr);
}

// Every .pf file in the profiles folder beside the test binary must load with at least one
// parameter. The test is skipped when there is no such folder or no such file.
TEST(LoadProfile, TheShippedProfilesLoad) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(testsupport::BinDir()) / "profiles";
    if (!fs::exists(dir)) GTEST_SKIP() << "no profiles shipped yet";
    CProfileManager manager;
    int count = 0;
    for (auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".pf") continue;
        SCOPED_TRACE(entry.path().string());
        // One manager is reused for all files, with the key "P" pointed at each file in turn.
        manager.m_profileFiles["P"] = entry.path().string();
        Profile profile;
        ASSERT_EQ(manager.LoadProfile("P", &profile), 1);
        EXPECT_GT(profile.parameterCount, 0);
        ++count;
    }
    if (count == 0) GTEST_SKIP() << "no profiles shipped yet";
}
