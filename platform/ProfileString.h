// INI files read and written the way the program's settings and profiles
// expect: section and key names match ignoring ASCII case, the first
// occurrence of a key wins, values are trimmed and lose matching quotes.
// Every call reads the file anew; writes replace the file atomically.
#pragma once

#include <string>

// Copies the value of section/key, or `defaultValue` (nullptr: empty) when
// the file, section or key is missing, into `buffer`, cut to size-1 bytes
// (never inside a UTF-8 character). Returns the number of bytes copied.
// With key == nullptr: the section's key names as written, in file order,
// each followed by a NUL and the list by a second NUL. With section ==
// nullptr: the section names the same way. When a list does not fit, it is
// cut and size-2 is returned.
unsigned long GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* defaultValue, char* buffer,
                                       unsigned long size, const char* fileName);

// The section's lines as "key=value" (value as read), each followed by a NUL
// and the list by a second NUL; cut like the key list.
unsigned long GetPrivateProfileSectionA(const char* section, char* buffer, unsigned long size,
                                        const char* fileName);

// Sets section/key to value: replaces the first matching key line in place,
// appends a missing key to its section and a missing section to the file, and
// creates the file; every other line stays as it was. value == nullptr
// deletes the key, key == nullptr deletes the section. Refuses names and
// values that hold a line break (they would add lines of their own). The
// file is replaced through a temporary file and a rename, so a reader sees
// the old or the new file, never a mix. False when nothing was written.
bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName);

// std::string convenience over GetPrivateProfileStringA with a buffer of
// `size` bytes.
std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue, size_t size,
                             const std::string& fileName);
