// Opens one plain regular file for libavformat through our own reads, so a
// name is never taken as a protocol, device or pipe and nothing else is
// opened on its behalf (a playlist cannot pull in other files or addresses).
#pragma once

#include <string>

struct AVFormatContext;
struct AVIOContext;

class AvFileInput {
public:
    AvFileInput() = default;
    ~AvFileInput() { Close(); }
    AvFileInput(const AvFileInput&) = delete;
    AvFileInput& operator=(const AvFileInput&) = delete;

    // Opens the file and reads its stream information: 0 or a negative
    // AVERROR code. An open input is closed first.
    int Open(const std::string& path);
    void Close();
    AVFormatContext* Format() const { return m_format; }

private:
    int m_fd = -1;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
};
