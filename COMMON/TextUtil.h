// Small text helpers of the engine: trimming, case-blind comparison, cutting
// without splitting a UTF-8 character, and numbers read and written without
// the locale.
#pragma once

#include <string>

namespace textutil {

// Blank, tab, line feed, vertical tab, form feed, carriage return.
bool IsWhite(char c);
std::string Trim(const std::string& s);
bool EqualsNoCase(const std::string& a, const std::string& b);
// At most maxBytes bytes, cut before a UTF-8 character that would not fit.
std::string Cut(const std::string& s, size_t maxBytes);
// The byte length of the UTF-8 character at p (1 for a stray byte; never
// past a NUL).
size_t CharLength(const char* p);

// The leading decimal number like atoi / atof in the "C" locale: leading
// blanks and a sign accepted, 0 without a number.
int ParseInt(const char* text);
double ParseDouble(const char* text);
inline int ParseInt(const std::string& text) { return ParseInt(text.c_str()); }
inline double ParseDouble(const std::string& text) { return ParseDouble(text.c_str()); }

// printf in the "C" locale (a '.' decimal point whatever the user's locale).
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace textutil
