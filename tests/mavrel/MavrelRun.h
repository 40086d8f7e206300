// Helpers of the mavrel tests: command texts as the converter writes them,
// split the way the converter splits them, and runs with a stop pipe.
#pragma once

#include <string>
#include <vector>

namespace mavreltest {

// Splits at blanks, keeping "quoted parts" together (no escapes: the test
// paths hold no quotes).
std::vector<std::string> Split(const std::string& text);

// mavrel from the program folder with the mode argument and the split text.
std::vector<std::string> MavrelArgv(const std::string& commandAfterMode);

// Progress lines read by the converter's two scan patterns; -1 when none.
int LastSecondsNinthToken(const std::string& output);
int LastSecondsThirdToken(const std::string& output);

}  // namespace mavreltest
