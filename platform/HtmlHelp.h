// HTML Help: opens a compiled help file (.chm) in an in-app viewer that reads
// the pages straight out of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QWidget;
class CHelpViewer;

enum : unsigned {
    HH_DISPLAY_TOPIC = 0x0,
    HH_CLOSE_ALL = 0x12,
};

// Opens file (its default topic, or the page given as data when not 0, a
// const char* such as "/list.htm"). Returns the help window, or nullptr when
// the file cannot be read. One window per file is reused. caller may be null:
// the help window has no owner.
QWidget* HtmlHelp(QWidget* caller, const std::string& file, unsigned command, std::uintptr_t data);

// A compiled help file opened for reading.
class CChmFile {
public:
    explicit CChmFile(const std::string& path);
    ~CChmFile();
    CChmFile(const CChmFile&) = delete;
    CChmFile& operator=(const CChmFile&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    // The whole object at path ("/index.htm"); false when there is none.
    bool Read(const std::string& path, std::string* data) const;
    // The default topic from the file's system data, else its first page.
    std::string DefaultTopic() const;
    // The title from the file's system data (may be empty).
    std::string Title() const;
    std::vector<std::string> Pages() const;

private:
    struct chmFile* m_file = nullptr;
    std::string SystemEntry(int code) const;
};

// The viewer window HtmlHelp opened last for file, or nullptr.
CHelpViewer* FindHelpViewer(const std::string& file);
// Its current page ("/index.htm") and shown text, for checks.
std::string HelpViewerPage(CHelpViewer* viewer);
std::string HelpViewerText(CHelpViewer* viewer);
