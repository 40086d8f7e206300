// Command texts and argument vectors, by the Microsoft C runtime's rules, so
// that a command text written as one line arrives as the intended arguments.
#pragma once

#include <string>
#include <vector>

// The value between double quotes, with embedded quotes escaped and the
// backslashes before a quote (or before the closing quote) doubled. Any byte
// sequence without a zero byte comes back whole from SplitCommandLine.
std::string QuoteArgument(const std::string& value);

// The value unchanged when it holds no blank, tab or double quote (an empty
// value stays empty, so a bare switch stays bare), else QuoteArgument.
std::string QuoteIfNeeded(const std::string& value);

// Splits a command text into arguments: blanks and tabs separate; a double
// quote toggles quoting; 2n backslashes before a quote give n backslashes and
// a toggle, 2n+1 give n backslashes and a literal quote; other backslashes are
// literal; inside quotes "" gives a literal quote. The program name follows
// the same rules as the other arguments.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
