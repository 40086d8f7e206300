// Reading profile files section by section, and the comma-list splitters the
// profile loader uses.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A string-to-string map that remembers insertion order, so that a section's
// keys come back in the order they stand in the file. Keys are case-sensitive;
// setting an existing key replaces its value in place.
class OrderedStringMap {
public:
    using Entry = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Entry>::const_iterator;

    void SetAt(const std::string& key, const std::string& value);
    // True and the value when the key is present.
    bool Lookup(const std::string& key, std::string& value) const;
    const std::string* Find(const std::string& key) const;
    bool RemoveKey(const std::string& key);
    void RemoveAll() { m_entries.clear(); }

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
};

class CIniReader {
public:
    CIniReader() = default;
    virtual ~CIniReader() = default;

    void SetPath(const std::string& path) { this->path = path; }

    // The section's key names as written, in file order (at most 16384 bytes
    // of names). 1 when at least one name was found, else 0.
    int GetSectionKeys(const std::string& section, std::vector<std::string>* keys);
    // Every key of the section with its value (at most 999 characters each).
    // 1 when the map holds at least one entry, else 0.
    int ReadSection(const std::string& section, OrderedStringMap* values);

    std::string path;
};

// Takes the first field up to `separator` (one character) off the front of
// `text` into `token`. Double quotes in the token become blanks, and the token
// is trimmed and cut to 255 characters. 1 when the separator was found (text
// loses the field and the separator and is trimmed), else 0 (token = whole
// text, text unchanged).
int SplitFirstToken(std::string& text, const std::string& separator, std::string& token);

// Splits `text` at any of the `delimiters` characters into `items` (emptied
// first). maxCount <= 0: no limit. Returns the number of items.
int SplitString(const char* text, const char* delimiters, std::vector<std::string>* items,
                int maxCount, bool trim, bool backslashEscape, bool quotes, bool keepEmpty);
