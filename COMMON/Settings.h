// config.ini, the program folder, time text, file names, output names and
// the output folder.
#pragma once

#include <string>

// config.ini: section and keys.
inline constexpr const char* CONFIG_FILE_NAME = "config.ini";
inline constexpr const char* CONFIG_SECTION = "Config";
inline constexpr const char* CONFIG_KEY_VERSION = "version";
inline constexpr const char* CONFIG_KEY_SOFT_NAME = "SoftName";
inline constexpr const char* CONFIG_KEY_OUTPUT = "Output";
inline constexpr const char* CONFIG_KEY_PROFILE_ID = "ProfileID";
inline constexpr const char* CONFIG_KEY_FORCE_AVS = "ForceAVS";

// Filled by ReadConfigBasics: version (at most 31 characters), SoftName (127)
// and Output (259).
extern std::string g_version;
extern std::string g_softName;
extern std::string g_outputDir;

// Reads version, SoftName and Output of config.ini into the globals, with
// their defaults ("1.0.1", "Corvane Ostrade", the user's videos folder).
void ReadConfigBasics(const std::string& configPath);

// One [Config] value with the key's default and length limit (the keys
// above; any other key: empty default, 1023 characters).
std::string ReadConfigValue(const std::string& configPath, const char* key);
// Writes one [Config] value in place; false (and the old file intact) when
// it could not be written.
bool WriteConfigValue(const std::string& configPath, const char* key, const std::string& value);
// ForceAVS is on only for "TRUE" in any case.
bool ReadForceAvs(const std::string& configPath);

// The default output folder (the user's videos folder) and the folder used
// when the output box is empty (the user's home folder); no trailing '/'.
std::string DefaultOutputDir();
std::string EmptyOutputFallbackDir();
// The output box's text as an absolute folder, without a trailing '/': "~"
// and a leading "~/" stand for the home folder, and any other relative text
// is taken from the home folder, never from the current directory.
std::string AbsoluteOutputDir(const std::string& text);

// The program folder (the folder of the running executable) with its
// trailing '/'. The three names are kept for their callers; all give the
// same folder.
std::string GetModuleDir();
std::string GetInstanceDir();
std::string GetProgramDir();
// The AviSynth script of this process: "input-<process id>.avs" in the
// program folder, so that two converters running at once never share one.
// Also removes the scripts that converters no longer running left there.
std::string ProcessScriptPath();
// Tests point the program folder elsewhere; an empty text restores it.
void SetProgramDirOverride(const std::string& dir);

// A length in seconds cut to whole seconds, within 0 and INT_MAX: a file may
// state any length.
int WholeSeconds(double seconds);
// Seconds as "%02d:%02d:%02d" (hours may run past two digits). 0 when text
// is null, else 1.
int SecondsToHms(int seconds, std::string* text);
// Reads "%02d:%02d:%02d" into hours*3600+minutes*60+seconds. 0, with
// *seconds untouched, when a pointer is null or fewer than three numbers are
// read; else 1.
int HmsToSeconds(int* seconds, const char* text);

// The text after the path's last '/'. 0 for an empty path (name untouched),
// else 1.
int FileNamePart(const std::string& path, std::string* name);

// Makes the folder, with its missing parents, and makes it the current
// directory. 0 when it created the folder, -1 otherwise (also when it
// already existed, in which case it is made current as well).
int EnsureFolder(const std::string& folder);

// The output folder, '/', and the source's name without its extension (the
// whole name when it has none).
std::string MakeOutputBase(const std::string& sourcePath, const std::string& outputDir);
