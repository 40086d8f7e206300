// Conversion profiles: a loaded .pf file, its parsed [Parameter] lines and the
// built-in table of the encoder program's options.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "IniReader.h"

// OptionDef::flags bits that the program tests (the table carries others too).
enum : int {
    OPTION_TAKES_VALUE = 0x1,
    OPTION_BOOLEAN = 0x2,
    OPTION_VIDEO = 0x10,
    OPTION_AUDIO = 0x20,
};

// Panel control kinds.
enum : int {
    CONTROL_EDIT = 0,
    CONTROL_COMBO = 1,     // editable combo box
    CONTROL_DROPLIST = 2,  // drop-down list
};

// Parameter categories, from the option flags.
enum : int {
    CATEGORY_VIDEO = 1,
    CATEGORY_AUDIO = 2,
    CATEGORY_GENERAL = 3,
};

struct OptionDef {
    const char* name;         // without the leading '-'; nullptr in the closing row
    int flags;
    const char* help;         // may be nullptr
    const char* displayName;  // nullptr or empty: the name is the label
    int order;                // 0: no place of its own
    int controlType;
    const char* const* choices;
    int choiceCount;
};

// The option table: OPTION_DEF_COUNT named rows, then a closing row of zeros.
constexpr int OPTION_DEF_COUNT = 101;
extern const OptionDef g_optionDefs[OPTION_DEF_COUNT + 1];

// One accepted line of a profile's [Parameter] section.
struct ProfileParameter {
    std::string key;
    std::string attribute1;  // "READONLY" locks the panel item
    std::string attribute2;
    std::string value;       // the panel writes edited values back here
    std::string choiceText;  // the choice list as written; empty for edit options
    std::vector<std::string> choices;
    int controlType = CONTROL_EDIT;
    int order = 0;
    int category = 0;
    std::string displayName;
    std::string helpText;
    int optionFlags = 0;
    ProfileParameter* next = nullptr;  // display order; owned by the Profile
};

// One loaded profile file. Owns its parameter records; not copyable because
// the display-order links point into its own records.
struct Profile {
    Profile() = default;
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    Profile(Profile&&) = default;
    Profile& operator=(Profile&&) = default;

    std::string path;               // the .pf file; empty when the name was not listed
    OrderedStringMap mainValues;       // section Main
    OrderedStringMap parameterValues;  // section Parameter
    // The accepted records in reading order (parameterCount of them).
    std::vector<std::unique_ptr<ProfileParameter>> parameters;
    ProfileParameter* firstParameter = nullptr;  // head of the display-order list
    int videoCount = 0;
    int audioCount = 0;
    int generalCount = 0;
    int parameterCount = 0;
    std::string name;
    std::string shortName;  // Main SName
    std::string format;     // Main Format ("rm": RealMedia)
    std::string extName;    // Main ExtName, without the point
    std::string mediaType;  // Main MediaType
    int qaLevel = 0;        // Main QALevel; -1 when missing
};

// The first row whose name equals `name` exactly (case-sensitive), else the
// closing row; never nullptr.
const OptionDef* FindOptionDef(const OptionDef* table, const char* name);

// Fills `record` from one [Parameter] line (key=attribute1,attribute2,value[,"choices"]).
// Consumes `value`. 1 accepted, 0 rejected.
int ParseParameterLine(const std::string& key, std::string& value, ProfileParameter* record);

// Releases a profile and everything in it; nothing for an empty pointer.
void FreeProfile(std::unique_ptr<Profile> profile);
