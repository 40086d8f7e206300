/*
 * Reads and writes INI files in the manner of the Windows profile calls. Each call loads the whole
 * file into a list of classified lines and finds sections and keys by scanning that list without
 * regard to ASCII case. Results are copied into the caller's buffer under fixed cutting rules. A
 * write edits the line list in place, so untouched lines keep their text, comments and line
 * endings; Serialize then rebuilds the text and ReplaceFile swaps it in through a temporary file.
 * Writers in one process are serialized by a mutex, while readers take no lock.
 */
#include "ProfileString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

constexpr const char* kBlanks = " \t\v\f\r\n";

// "  a b \t" gives "a b", and an all-blank string gives an empty one.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // Only ASCII letters are folded; other bytes must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// One line of an INI file, classified.
struct Line {
    enum Kind { Blank, Comment, Section, Key } kind = Blank;
    std::string raw;    // without its line ending
    bool crlf = false;  // ended with "\r\n"
    std::string name;   // section or key name
    // Quotes are kept here and only stripped by Unquote when a value is read.
    std::string value;  // key value, trimmed, quotes as written
};

struct IniFile {
    std::vector<Line> lines;
    // Tells Serialize whether the last line had an ending; it starts true so that an empty file
    // gets its appended lines ended.
    bool endsWithNewline = true;
    // Decides whether a write copies the old mode and owner.
    bool exists = false;
};

Line Classify(std::string raw) {
    Line line;
    // Load splits only at '\n', so a trailing '\r' is removed here and remembered, and the line is
    // written back with the same ending.
    if (!raw.empty() && raw.back() == '\r') {
        raw.pop_back();
        line.crlf = true;
    }
    line.raw = raw;
    std::string t = Trim(raw);
    if (t.empty()) return line;
    if (t[0] == ';') {
        line.kind = Line::Comment;
    } else if (t[0] == '[') {
        // "[ Video ] ; x" gives "Video", and a header without ']' takes the rest of the line, so
        // "[Audio" gives "Audio".
        size_t close = t.find(']');
        line.kind = Line::Section;
        line.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    } else {
        // Splits at the first '=': "a=b=c" has name "a" and value "b=c", and a line such as "flag"
        // is a key with an empty value.
        size_t eq = t.find('=');
        line.kind = Line::Key;
        if (eq == std::string::npos) {
            line.name = t;
        } else {
            line.name = Trim(t.substr(0, eq));
            line.value = Trim(t.substr(eq + 1));
        }
        // A line such as "=x" has no name anyone can ask for.
        if (line.name.empty()) line.kind = Line::Comment;
    }
    return line;
}

// Reads and classifies the whole file; false when it exists but cannot be read.
bool Load(const char* fileName, IniFile* ini) {
    std::ifstream in(fileName, std::ios::binary);
    // A missing file loads as empty and succeeds. One that exists but cannot be opened fails, so a
    // writer leaves it alone; readers ignore the result and see an empty file.
    if (!in) {
        struct stat st;
        ini->exists = ::stat(fileName, &st) == 0;
        return !ini->exists;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    std::string content = ss.str();
    ini->exists = true;
    // A byte-order mark is not part of the first line.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 3);
    size_t pos = 0;
    // "a=1\nb=2" gives two lines with endsWithNewline false, "a=1\n" gives one line with it still
    // true, and empty content gives no lines.
    while (pos < content.size()) {
        size_t nl = content.find('\n', pos);
        if (nl == std::string::npos) {
            ini->lines.push_back(Classify(content.substr(pos)));
            ini->endsWithNewline = false;
            break;
        }
        ini->lines.push_back(Classify(content.substr(pos, nl - pos)));
        pos = nl + 1;
    }
    return true;
}

// Index of the first section header with that name, or -1.
long FindSection(const IniFile& ini, const char* section) {
    // With duplicate headers only the first counts, so keys under later copies are never found.
    for (size_t i = 0; i < ini.lines.size(); ++i)
        if (ini.lines[i].kind == Line::Section && EqualsNoCase(ini.lines[i].name, section))
            return static_cast<long>(i);
    return -1;
}

// One past the last line of the section that starts at `header`.
size_t SectionEnd(const IniFile& ini, size_t header) {
    // A section runs to the next header or the end; for lines [S0, K1, B2, S3] with header 0 the
    // end is 3.
    size_t i = header + 1;
    while (i < ini.lines.size() && ini.lines[i].kind != Line::Section) ++i;
    return i;
}

long FindKey(const IniFile& ini, long header, const char* key) {
    // Taking -1 lets callers pass FindSection's result straight in; with duplicate keys the first
    // wins.
    if (header < 0) return -1;
    size_t end = SectionEnd(ini, static_cast<size_t>(header));
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i)
        if (ini.lines[i].kind == Line::Key && EqualsNoCase(ini.lines[i].name, key))
            return static_cast<long>(i);
    return -1;
}

std::string Unquote(const std::string& v) {
    // One matching pair of double or single quotes is stripped: "\"a b\"" gives a b, while 'x" and
    // a lone quote stay as written.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Copies text into buffer, cut to size-1 bytes but never inside a UTF-8
// character; returns the bytes copied.
unsigned long CopyCut(const std::string& text, char* buffer, unsigned long size) {
    // A zero-size buffer cannot even hold the terminator.
    if (!buffer || size == 0) return 0;
    size_t n = text.size();
    // Steps back over UTF-8 continuation bytes. For "héllo" (bytes h, C3, A9, l, l, o) and size 3,
    // n = 2 lands on A9, steps back to 1, and only "h" is copied.
    if (n > size - 1) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<unsigned long>(n);
}

// Writes a NUL-separated, double-NUL-ended list; cut lists return size-2.
unsigned long CopyList(const std::vector<std::string>& items, char* buffer, unsigned long size) {
    if (!buffer || size == 0) return 0;
    // One byte holds only the list's terminating NUL.
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    unsigned long pos = 0;
    for (const std::string& item : items) {
        // An item fits when it, its NUL and the list's final NUL all fit; room never exceeds the
        // item's length. With size 8 and items "abc" and "defg", the result is "abc\0de\0\0" and 6
        // is returned.
        if (pos + item.size() + 1 > size - 1) {
            // Does not fit: cut and end the list with two NULs.
            size_t room = size - 1 - pos;
            std::memcpy(buffer + pos, item.data(), room);
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + pos, item.data(), item.size());
        pos += static_cast<unsigned long>(item.size());
        buffer[pos++] = '\0';
    }
    // "a" and "b" in a 10-byte buffer give "a\0b\0\0" and 4; an empty list gives a single NUL and
    // 0.
    buffer[pos] = '\0';
    return pos;
}

std::mutex g_writeMutex;
// Gives writers in this process distinct temporary names, and the pid in the name keeps processes
// apart.
std::atomic<unsigned> g_tempCounter{0};

// A line break in a name or value would turn one setting into several lines on the next load.
bool HasLineBreak(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

std::string Serialize(const IniFile& ini) {
    std::string out;
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        out += ini.lines[i].raw;
        bool last = i + 1 == ini.lines.size();
        // Every line but the last gets its own ending; the last gets one only if the loaded file
        // ended so.
        if (!last || ini.endsWithNewline) out += ini.lines[i].crlf ? "\r\n" : "\n";
    }
    return out;
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // Partial writes are continued and EINTR retried.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces `target` by `content` through a temporary file in the same folder.
bool ReplaceFile(const std::string& target, const std::string& content, bool exists,
                 mode_t mode, uid_t uid, gid_t gid) {
    std::string dir = ".";
    std::string base = target;
    size_t slash = target.find_last_of('/');
    if (slash != std::string::npos) {
        // "/x.ini" gives folder "/", "cfg/x.ini" gives "cfg", and a bare "x.ini" stays in ".". The
        // temporary then sits beside the target, so rename stays on one file system.
        dir = target.substr(0, slash == 0 ? 1 : slash);
        base = target.substr(slash + 1);
    }
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + "/." + base + "." + std::to_string(::getpid()) + "." +
               std::to_string(g_tempCounter.fetch_add(1)) + ".tmp";
        // O_EXCL fails on a name that exists, and the next counter is tried; other errors stop. A
        // new file's 0666 is cut by the umask.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? mode : 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = WriteAll(fd, content);
    if (ok && exists) {
        // Keep the owner when we may (root editing a user's file); the mode always.
        if (::fchown(fd, uid, gid) != 0) { /* not ours to give away: keep ours */ }
        // The mode is set after fchown, which can clear set-user-ID bits.
        ok = ::fchmod(fd, mode) == 0;
    }
    // Flushed before the rename so the new name never points at missing content; on any failure
    // the temporary is removed and the old file stays.
    if (ok) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

// A null section lists every section name, a null key lists the section's keys, and otherwise the
// key's value or the default is copied.
unsigned long GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* defaultValue, char* buffer,
                                       unsigned long size, const char* fileName) {
    if (!buffer || size == 0) return 0;
    IniFile ini;
    // The result is ignored: an unreadable or missing file reads as empty, and the default is
    // returned.
    if (fileName && *fileName) Load(fileName, &ini);

    if (!section) {
        std::vector<std::string> names;
        for (const Line& l : ini.lines)
            if (l.kind == Line::Section) names.push_back(l.name);
        return CopyList(names, buffer, size);
    }
    long header = FindSection(ini, section);
    if (!key) {
        std::vector<std::string> names;
        if (header >= 0) {
            size_t end = SectionEnd(ini, static_cast<size_t>(header));
            for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i)
                if (ini.lines[i].kind == Line::Key) names.push_back(ini.lines[i].name);
        }
        return CopyList(names, buffer, size);
    }
    long at = FindKey(ini, header, key);
    // The default is trimmed, and a null default gives an empty string.
    if (at < 0) return CopyCut(Trim(defaultValue ? defaultValue : ""), buffer, size);
    return CopyCut(Unquote(ini.lines[static_cast<size_t>(at)].value), buffer, size);
}

unsigned long GetPrivateProfileSectionA(const char* section, char* buffer, unsigned long size,
                                        const char* fileName) {
    if (!buffer || size == 0) return 0;
    IniFile ini;
    if (fileName && *fileName) Load(fileName, &ini);
    std::vector<std::string> items;
    // A null or missing section gives an empty list, a single NUL; entries are name=value with
    // quotes as written.
    long header = section ? FindSection(ini, section) : -1;
    if (header >= 0) {
        size_t end = SectionEnd(ini, static_cast<size_t>(header));
        for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i)
            if (ini.lines[i].kind == Line::Key)
                items.push_back(ini.lines[i].name + "=" + ini.lines[i].value);
    }
    return CopyList(items, buffer, size);
}

bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) {
    // A null key deletes the section and a null value deletes the key.
    if (!section || !*section || !fileName || !*fileName) return false;
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    // ']' would end the header early, and '=' would split the key when read back, so "a=b" would
    // return as key "a".
    if (std::strchr(section, ']') || (key && (!*key || std::strchr(key, '=')))) return false;
    std::string sectionName = Trim(section);
    std::string keyName = key ? Trim(key) : std::string();
    // Trimmed as Classify trims, so " Video " and "Video" name the same section.
    if (sectionName.empty() || (key && keyName.empty())) return false;

    // Held from load to rename so two writers here cannot lose each other's change.
    std::lock_guard<std::mutex> lock(g_writeMutex);

    // Write through a symbolic link to the file it names.
    std::string target = fileName;
    struct stat st;
    // Otherwise rename would replace the link with a regular file; if realpath fails, the link
    // path is kept.
    if (::lstat(fileName, &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(fileName, resolved)) target = resolved;
    }
    IniFile ini;
    // A file that exists but cannot be read is never overwritten.
    if (!Load(target.c_str(), &ini)) return false;
    mode_t mode = 0666;
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (ini.exists) {
        if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        mode = st.st_mode & 07777;
        uid = st.st_uid;
        gid = st.st_gid;
    }
    // New lines follow the first line's ending; an empty file gets "\n".
    bool crlf = !ini.lines.empty() && ini.lines.front().crlf;

    long header = FindSection(ini, sectionName.c_str());
    if (!key) {
        // Deleting a missing section or key succeeds without rewriting the file.
        if (header < 0) return true;
        size_t end = SectionEnd(ini, static_cast<size_t>(header));
        // Removes the header and every line up to the next header, comments and blanks included.
        ini.lines.erase(ini.lines.begin() + header, ini.lines.begin() + static_cast<long>(end));
        if (ini.lines.empty()) ini.endsWithNewline = true;
    } else if (!value) {
        long at = FindKey(ini, header, keyName.c_str());
        if (at < 0) return true;
        ini.lines.erase(ini.lines.begin() + at);
        if (ini.lines.empty()) ini.endsWithNewline = true;
    } else {
        long at = FindKey(ini, header, keyName.c_str());
        if (at >= 0) {
            Line& line = ini.lines[static_cast<size_t>(at)];
            // Rebuilt from the stored name, so the file keeps its spelling of the key but loses
            // its spacing around '='; the line ending is kept.
            line.raw = line.name + "=" + value;
        } else {
            Line line;
            line.kind = Line::Key;
            line.raw = keyName + "=" + value;
            line.crlf = crlf;
            if (header >= 0) {
                // After the section's last key, before its trailing blank lines.
                size_t end = SectionEnd(ini, static_cast<size_t>(header));
                size_t insertAt = end;
                // For [A], k1, blank, blank, [B], the key goes right after k1; a section of only
                // blanks gets it right after its header.
                while (insertAt > static_cast<size_t>(header) + 1 &&
                       ini.lines[insertAt - 1].kind == Line::Blank)
                    --insertAt;
                // Appending at the end: the old last line gets an ending, and so does the new one.
                if (insertAt == ini.lines.size()) ini.endsWithNewline = true;
                ini.lines.insert(ini.lines.begin() + static_cast<long>(insertAt), line);
            } else {
                Line head;
                head.kind = Line::Section;
                head.raw = "[" + sectionName + "]";
                head.crlf = crlf;
                // The new section goes at the end with no blank line before it, and the old last
                // line is ended first.
                ini.endsWithNewline = true;
                ini.lines.push_back(head);
                ini.lines.push_back(line);
            }
        }
    }
    return ReplaceFile(target, Serialize(ini), ini.exists, mode, uid, gid);
}

// The buffer holds size bytes, so at most size - 1 bytes come back. Empty strings pass as "", not
// null, so this always looks up a key, and an empty fileName returns the default.
std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue, size_t size,
                             const std::string& fileName) {
    if (size == 0) return {};
    std::vector<char> buffer(size);
    unsigned long n = GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(),
                                               buffer.data(), static_cast<unsigned long>(size),
                                               fileName.c_str());
    return std::string(buffer.data(), n);
}
