// The name a profile file gives itself, as the profile manager lists it.
#pragma once

#include <filesystem>
#include <string>

#include "IniReader.h"

namespace converttest {

inline std::string ProfileName(const std::filesystem::path& file)
{
    CIniReader reader;
    reader.SetPath(file.string());
    OrderedStringMap main;
    reader.ReadSection("Main", &main);
    std::string name;
    main.Lookup("Name", name);
    return name;
}

}  // namespace converttest
