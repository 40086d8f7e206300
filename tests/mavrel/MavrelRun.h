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

// Two seconds of sound with a 64x64 cover picture, as an MP3 in dir; empty on failure.
std::string MakeCoverMp3(const std::string& dir);

// A whole file's bytes, and a file written with the given bytes.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// Progress lines read by the converter's two scan patterns; -1 when none.
int LastSecondsNinthToken(const std::string& output);
int LastSecondsThirdToken(const std::string& output);

// A running mavrel whose standard input is a pipe, as the converter runs it.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& workDir);
    ~Child();
    bool Started() const { return pid_ > 0; }
    int Pid() const { return pid_; }
    // Reads output until a line passes the predicate (true) or the output ends (false).
    bool ReadUntil(bool (*predicate)(const std::string& line));
    // The converter's stop: "q" and nine zero bytes.
    void SendStop();
    // Reads the rest and reaps; the exit status.
    int Wait();
    const std::string& Output() const { return output_; }

private:
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string output_;
    size_t scanned_ = 0;
};

}  // namespace mavreltest
