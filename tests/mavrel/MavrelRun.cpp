#include "MavrelRun.h"

#include <cstdio>
#include <sstream>

#include "ConverterMode.h"
#include "TestSupport.h"

namespace mavreltest {

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> args;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any)
                args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any)
        args.push_back(cur);
    return args;
}

std::vector<std::string> MavrelArgv(const std::string& commandAfterMode)
{
    std::vector<std::string> argv = {testsupport::BinDir() + "mavrel", ConverterModeArgument};
    for (auto& a : Split(commandAfterMode))
        argv.push_back(a);
    return argv;
}

namespace {

int LastSeconds(const std::string& output, const char* pattern)
{
    std::istringstream lines(output);
    std::string line;
    int last = -1;
    while (std::getline(lines, line)) {
        int seconds = -1;
        if (sscanf(line.c_str(), pattern, &seconds) == 1)
            last = seconds;
    }
    return last;
}

}  // namespace

int LastSecondsNinthToken(const std::string& output)
{
    return LastSeconds(output, "%*s %*s %*s %*s %*s %*s %*s %*s time=%d");
}

int LastSecondsThirdToken(const std::string& output) { return LastSeconds(output, "%*s %*s time=%d"); }

}  // namespace mavreltest
