/*
 * Reads INI sections into an insertion-ordered string map and splits text into tokens.
 * GetSectionKeys lists a section's key names. ReadSection reads each of those keys' values into
 * the map. SplitFirstToken and SplitString split text at separators, comparing whole UTF-8
 * characters and optionally honoring quotes and backslash escapes.
 */
#include "IniReader.h"

#include <cstring>

#include "ProfileString.h"
#include "TextUtil.h"

using textutil::CharLength;
using textutil::Trim;

// A linear search keeps insertion order; an existing key is overwritten in place and keeps its
// position, so keys never repeat.
void OrderedStringMap::SetAt(const std::string& key, const std::string& value) {
    for (Entry& e : m_entries) {
        if (e.first == key) {
            e.second = value;
            return;
        }
    }
    m_entries.emplace_back(key, value);
}

bool OrderedStringMap::Lookup(const std::string& key, std::string& value) const {
    const std::string* found = Find(key);
    if (!found) return false;
    value = *found;
    return true;
}

const std::string* OrderedStringMap::Find(const std::string& key) const {
    for (const Entry& e : m_entries)
        if (e.first == key) return &e.second;
    return nullptr;
}

bool OrderedStringMap::RemoveKey(const std::string& key) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->first == key) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

namespace {
constexpr unsigned long kKeyListSize = 16384;
constexpr unsigned long kValueSize = 1000;
constexpr size_t kTokenMax = 255;
}  // namespace

int CIniReader::GetSectionKeys(const std::string& section, std::vector<std::string>* keys) {
    if (!keys) return 0;
    keys->clear();
    // The buffer is one byte longer than the size passed, so a closing NUL remains even when the
    // list fills it.
    std::vector<char> buffer(kKeyListSize + 1, '\0');
    unsigned long n = GetPrivateProfileStringA(section.c_str(), nullptr, nullptr, buffer.data(),
                                               kKeyListSize, path.c_str());
    if (n > 0) {
        const char* p = buffer.data();
        const char* end = buffer.data() + kKeyListSize;
        // The names are NUL-terminated strings ended by an empty one; strnlen keeps each read
        // inside the buffer.
        while (p < end && *p) {
            size_t len = strnlen(p, static_cast<size_t>(end - p));
            keys->emplace_back(p, len);
            p += len + 1;
        }
    }
    return keys->empty() ? 0 : 1;
}

int CIniReader::ReadSection(const std::string& section, OrderedStringMap* values) {
    std::vector<std::string> keys;
    GetSectionKeys(section, &keys);
    if (!values) return 0;
    values->RemoveAll();
    std::vector<char> buffer(kValueSize);
    for (const std::string& key : keys) {
        unsigned long n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(),
                                                   kValueSize, path.c_str());
        // n is the count of characters copied, so the value is built with exactly that length.
        values->SetAt(key, std::string(buffer.data(), n));
    }
    return values->empty() ? 0 : 1;
}

// Example: text "a = b" with separator "=" gives token "a", leaves text "b" and returns 1. Without
// a match, the whole text becomes the token, text is unchanged, and 0 is returned. Quotes become
// spaces before trimming, and the token is cut to 255 characters.
int SplitFirstToken(std::string& text, const std::string& separator, std::string& token) {
    int found = 0;
    size_t p = separator.empty() ? std::string::npos : text.find(separator);
    if (p == std::string::npos) {
        token = text;
    } else {
        token = text.substr(0, p);
        text = Trim(text.substr(p + separator.size()));
        found = 1;
    }
    for (char& c : token)
        if (c == '"') c = ' ';
    token = textutil::Cut(Trim(token), kTokenMax);
    return found;
}

namespace {

// Whether the character at p is one of the delimiter characters (whole UTF-8
// characters are compared, so a multibyte delimiter never matches a part).
size_t DelimiterAt(const char* p, const char* delimiters) {
    // Returns the byte length of the matching delimiter character, or 0 when there is none.
    size_t len = CharLength(p);
    for (const char* d = delimiters; *d;) {
        size_t dlen = CharLength(d);
        if (dlen == len && std::memcmp(d, p, len) == 0) return len;
        d += dlen;
    }
    return 0;
}

}  // namespace

int SplitString(const char* text, const char* delimiters, std::vector<std::string>* items,
                int maxCount, bool trim, bool backslashEscape, bool quotes, bool keepEmpty) {
    if (!items) return 0;
    items->clear();
    if (!text || !*text || !delimiters || !*delimiters) return 0;

    const char* p = text;
    // When empty items are dropped, leading delimiters are skipped first.
    if (!keepEmpty) {
        while (*p) {
            size_t d = DelimiterAt(p, delimiters);
            if (!d) break;
            p += d;
        }
    }
    bool lastStoppedAtDelimiter = false;
    while (*p) {
        std::string item;
        while (*p == ' ' || *p == '\t') item += *p++;
        bool quoted = false;
        if (quotes && *p == '"') {
            quoted = true;
            ++p;
        }
        while (*p) {
            // Inside quotes only the closing quote ends the item, so delimiters there are literal.
            if (quoted ? *p == '"' : DelimiterAt(p, delimiters) != 0) break;
            // A backslash is dropped and the next character is taken as it is, even a delimiter or
            // quote; a trailing backslash ends the text.
            if (backslashEscape && *p == '\\') {
                ++p;
                if (!*p) break;
            }
            size_t len = CharLength(p);
            item.append(p, len);
            p += len;
        }
        // Recorded so that text ending in a delimiter still yields a final empty item when
        // keepEmpty is set.
        lastStoppedAtDelimiter = *p && DelimiterAt(p, delimiters) != 0;
        if (*p) {
            bool closingQuote = quoted && *p == '"';
            p += CharLength(p);
            // One delimiter after a closing quote is consumed so it does not start an empty item.
            // Example: "\"a,b\",c" with ',' gives "a,b" and "c".
            if (closingQuote && *p) {
                size_t d = DelimiterAt(p, delimiters);
                p += d;
            }
        }
        if (trim) item = Trim(item);
        if (!item.empty() || keepEmpty) {
            // Once maxCount items are stored, the next item ends the split with the count so far.
            if (maxCount > 0 && static_cast<int>(items->size()) >= maxCount)
                return static_cast<int>(items->size());
            items->push_back(std::move(item));
        }
    }
    // Example: "a,b," with keepEmpty gives "a", "b" and "".
    if (keepEmpty && lastStoppedAtDelimiter &&
        (maxCount <= 0 || static_cast<int>(items->size()) < maxCount))
        items->emplace_back();
    return static_cast<int>(items->size());
}
