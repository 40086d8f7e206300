/*
 * Implements the textutil helpers with plain byte tests instead of the C library's locale-aware
 * ones. Number reading and printf formatting share one "C" locale that is made on first use; when
 * that locale cannot be made, they fall back to the plain calls under whatever locale is current.
 * Cut and CharLength look only at UTF-8 lead and continuation bytes.
 */
#include "TextUtil.h"

#include <locale.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace textutil {

namespace {

locale_t CLocale() {
    // Made once, on the first call, and kept for the whole process. A null result makes each
    // caller use the locale-dependent function instead.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsWhite(s[b])) ++b;
    while (e > b && IsWhite(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string Cut(const std::string& s, size_t maxBytes) {
    if (s.size() <= maxBytes) return s;
    size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

size_t CharLength(const char* p) {
    unsigned char c = static_cast<unsigned char>(*p);
    size_t len = 1;
    if ((c & 0xE0) == 0xC0) len = 2;
    else if ((c & 0xF0) == 0xE0) len = 3;
    else if ((c & 0xF8) == 0xF0) len = 4;
    // A lead byte that is not followed by enough continuation bytes counts as a single byte. A NUL
    // fails the continuation test, so the check never reads past the string's end.
    for (size_t i = 1; i < len; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 1;
    return len;
}

int ParseInt(const char* text) {
    if (!text) return 0;
    locale_t c = CLocale();
    long v = c ? strtol_l(text, nullptr, 10, c) : std::strtol(text, nullptr, 10);
    // long may be wider than int, so out-of-range values are clamped to the int limits instead of
    // wrapping.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

double ParseDouble(const char* text) {
    if (!text) return 0.0;
    locale_t c = CLocale();
    return c ? strtod_l(text, nullptr, c) : std::strtod(text, nullptr);
}

std::string FormatC(const char* format, ...) {
    if (!format) return {};
    locale_t c = CLocale();
    // uselocale changes only this thread's locale, and the previous one is put back before
    // returning.
    locale_t previous = c ? uselocale(c) : static_cast<locale_t>(0);
    va_list args;
    va_start(args, format);
    va_list again;
    // vsnprintf uses up a va_list. The copy serves the second pass, which fills a buffer sized by
    // the first pass's count.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    // A format error (negative count) or empty output gives an empty string.
    if (n > 0) {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(again);
    if (previous) uselocale(previous);
    return text;
}

}  // namespace textutil
