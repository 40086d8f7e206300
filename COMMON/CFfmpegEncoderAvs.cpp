// The AviSynth script that hands a source to the encoder program through the
// DirectShow source filter. The script always has CR LF line ends and no line
// end after its last line, as AviSynth's own tools write it.

#include <cstdio>
#include <string>
#include <string_view>

#include "CFfmpegEncoder.h"

namespace {

enum class ScriptForm { None, Plain, FixedRate, KeepRate };

std::string LowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// From the last dot of the file name on, dot included; empty without a dot.
std::string Extension(std::string_view path)
{
    size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

ScriptForm FormFor(const std::string& extension)
{
    // Kinds that the encoder program opens better on its own.
    static const char* const direct[] = {
        ".swf", ".flv", ".vob", ".vro", ".wmv", ".rm",   ".rmvb", ".mp4",  ".vbo",
        ".m4v", ".ra",  ".h264", ".h261", ".h263", ".mpg", ".avi", ".3gp", ".mpeg",
    };
    std::string ext = LowerAscii(extension);
    if (ext == ".asf" || ext == ".ram")
        return ScriptForm::FixedRate;
    if (ext == ".mov")
        return ScriptForm::KeepRate;
    for (const char* d : direct) {
        if (ext == d)
            return ScriptForm::None;
    }
    return ScriptForm::Plain;
}

}  // namespace

int CFfmpegEncoder::WriteAvsScript(const char* scriptPath, const char* sourcePath)
{
    if (!scriptPath || !sourcePath || !*scriptPath)
        return 0;
    const std::string source(sourcePath);
    ScriptForm form = FormFor(Extension(source));
    if (form == ScriptForm::None)
        return 0;
    // A script string cannot carry a quote or a line end: such a name would
    // end the string early and add lines of its own. Read the source directly.
    if (source.find_first_of("\"\r\n") != std::string::npos)
        return 0;

    std::string text = "LoadPlugin(\"plugin\\DirectShowSource.dll\")\r\n";
    text += "DirectShowSource(\"" + source + "\"";
    switch (form) {
    case ScriptForm::FixedRate:
        text += ", fps=23.976, convertfps=true )";
        break;
    case ScriptForm::KeepRate:
        text += ", fps=23.976, convertfps=false )";
        break;
    default:
        text += ")";
        break;
    }
    text += "\r\nreturn last";

    std::FILE* file = std::fopen(scriptPath, "wb");
    if (!file)
        return 0;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // A script cut short (disk full) must not be taken as the input.
    if (std::fclose(file) != 0)
        written = false;
    return written ? 1 : 0;
}
