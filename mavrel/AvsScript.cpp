/*
 * Reads the DirectShowSource call of an AviSynth script into an AvsSource: the quoted source path
 * and the optional fps and convertfps arguments. ReadAvsScript loads the whole file and hands the
 * text to ParseAvsScript, which takes the first line whose call is DirectShowSource followed by a
 * parenthesis. NamedArgument pulls named values from that line. FrameRateText turns a rate back
 * into script text.
 */
#include "AvsScript.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mavrel {

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The value after "name=" in the argument list, up to the next comma or
// closing parenthesis; empty when absent.
std::string NamedArgument(const std::string& args, const std::string& name)
{
    // Matching runs on a lowercased copy, so names match in any case and the value comes back
    // lowercased, e.g. "True" is returned as "true".
    std::string lower = Lower(args);
    size_t pos = 0;
    while ((pos = lower.find(name, pos)) != std::string::npos) {
        // A match counts only at a word start: for "fps" in ", convertfps=true" the letter before
        // it is 't', so the search moves on.
        bool starts = pos == 0 || !std::isalnum(static_cast<unsigned char>(lower[pos - 1]));
        size_t eq = lower.find_first_not_of(" \t", pos + name.size());
        if (starts && eq != std::string::npos && lower[eq] == '=') {
            size_t begin = lower.find_first_not_of(" \t", eq + 1);
            if (begin == std::string::npos)
                return {};
            size_t end = lower.find_first_of(",)", begin);
            std::string value = lower.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
            while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
                value.pop_back();
            return value;
        }
        pos += name.size();
    }
    return {};
}

}  // namespace

bool IsAvsScript(const std::string& path)
{
    return path.size() >= 4 && Lower(path.substr(path.size() - 4)) == ".avs";
}

bool ParseAvsScript(const std::string& text, AvsSource* out, std::string* error)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The call itself, not the LoadPlugin line that names its plug-in.
        std::string lower = Lower(line);
        size_t call = lower.find_first_not_of(" \t");
        // Comparing 16 characters checks the whole call name, so a line whose first word is
        // something else, such as LoadPlugin, is passed over.
        if (call == std::string::npos || lower.compare(call, 16, "directshowsource") != 0)
            continue;
        size_t paren = lower.find_first_not_of(" \t", call + 16);
        if (paren == std::string::npos || lower[paren] != '(')
            continue;
        // The path is cut from the original line, not the lowercased copy, so its case is kept.
        size_t open = line.find('"', call);
        // The converter writes the path unescaped, so a quote inside it is
        // possible: the path runs to the last quote of the line.
        size_t close = line.rfind('"');
        // With no quote both searches give npos and are equal; with a single quote the first and
        // last quote are the same one.
        if (open == std::string::npos || close == open) {
            *error = "the DirectShowSource line of the script names no file";
            return false;
        }
        AvsSource source;
        source.sourcePath = line.substr(open + 1, close - open - 1);
        // Arguments are read only after the closing quote, so text inside the path cannot be taken
        // for fps=.
        std::string args = line.substr(close + 1);
        std::string fps = NamedArgument(args, "fps");
        if (!fps.empty()) {
            char* end = nullptr;
            source.fps = std::strtod(fps.c_str(), &end);
            // Rejects text that is not a number, zero, negative values, NaN (the negated
            // comparison catches it) and rates above 1000; a bad rate fails the parse rather than
            // trying a later line.
            if (end == fps.c_str() || !(source.fps > 0) || source.fps > 1000) {
                *error = "the script's frame rate \"" + fps + "\" is not usable";
                return false;
            }
        }
        // Only the value true, in any case, sets the flag.
        source.convertFps = NamedArgument(args, "convertfps") == "true";
        if (source.sourcePath.empty()) {
            *error = "the DirectShowSource line of the script names no file";
            return false;
        }
        *out = source;
        return true;
    }
    *error = "the script has no DirectShowSource line";
    return false;
}

bool ReadAvsScript(const std::string& path, AvsSource* out, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open the script \"" + path + "\"";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseAvsScript(text.str(), out, error);
}

std::string FrameRateText(double fps)
{
    // The NTSC family is written rounded in scripts.
    static const struct { double approx; const char* exact; } ntsc[] = {
        {23.976, "24000/1001"}, {29.97, "30000/1001"}, {59.94, "60000/1001"}, {47.952, "48000/1001"}};
    for (const auto& r : ntsc)
        if (std::fabs(fps - r.approx) < 0.0015)
            return r.exact;
    char text[64];
    snprintf(text, sizeof text, "%.6g", fps);
    return text;
}

}  // namespace mavrel
