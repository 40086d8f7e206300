/*
 * Quotes and splits command texts by the same backslash and quote rules, so QuoteArgument's output
 * splits back into the original value.
 */
#include "CommandLine.h"

std::string QuoteArgument(const std::string& value)
{
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    size_t backslashes = 0;
    for (char c : value) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Backslashes are only counted until the next character shows whether a quote follows.
            // Before a quote each one is doubled and one more escapes the quote, so a\"b becomes
            // "a\\\"b". Elsewhere they are copied as they are.
            out.append(backslashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(backslashes, '\\');
            out += c;
        }
        backslashes = 0;
    }
    // The closing quote follows: backslashes before it must be doubled.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string QuoteIfNeeded(const std::string& value)
{
    if (value.find_first_of(" \t\"") == std::string::npos)
        return value;
    return QuoteArgument(value);
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool inQuotes = false;
    const size_t n = commandLine.size();
    size_t i = 0;
    while (i < n) {
        const char c = commandLine[i];
        if (!inQuotes && (c == ' ' || c == '\t')) {
            if (inArgument) {
                args.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
            ++i;
            continue;
        }
        // Any non-blank character, even an opening quote, starts an argument, so "" alone yields
        // one empty argument.
        inArgument = true;
        if (c == '\\') {
            size_t count = 0;
            while (i < n && commandLine[i] == '\\') {
                ++count;
                ++i;
            }
            if (i < n && commandLine[i] == '"') {
                current.append(count / 2, '\\');
                if (count % 2 == 1) {
                    current += '"';
                    ++i;
                }
                // An even count leaves the quote to toggle on the next turn.
            } else {
                current.append(count, '\\');
            }
            continue;
        }
        if (c == '"') {
            // Inside quotes, "" is a literal quote and quoting continues, so "a""b" gives a"b.
            if (inQuotes && i + 1 < n && commandLine[i + 1] == '"') {
                current += '"';
                i += 2;
                continue;
            }
            inQuotes = !inQuotes;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    // The last argument has no separator after it, so it is flushed here, even if its quote was
    // never closed.
    if (inArgument)
        args.push_back(std::move(current));
    return args;
}
