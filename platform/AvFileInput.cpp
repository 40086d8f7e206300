/*
 * Feeds libavformat from a descriptor opened here. Open accepts only a regular file, wraps it in a
 * custom AVIOContext served by ReadPacket and Seek, and makes any nested open fail. Close frees
 * the format context, then the I/O buffer and context, then the descriptor.
 */
#include "AvFileInput.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    // opaque is &m_fd. Interrupted reads are retried, and end of file becomes AVERROR_EOF.
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        ssize_t n = read(fd, buffer, size_t(size));
        if (n > 0)
            return int(n);
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

int64_t Seek(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    // AVSEEK_SIZE asks only for the total size, which fstat answers without moving the offset.
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        if (fstat(fd, &info) != 0)
            return AVERROR(errno);
        return info.st_size;
    }
    // lseek takes only a plain SEEK_SET, SEEK_CUR or SEEK_END, so the force flag is cleared.
    whence &= ~AVSEEK_FORCE;
    off_t r = lseek(fd, off_t(offset), whence);
    return r < 0 ? AVERROR(errno) : int64_t(r);
}

int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

}  // namespace

int AvFileInput::Open(const std::string& path)
{
    Close();
    // O_NONBLOCK stops open from waiting on a FIFO that has no writer; the flag is cleared once
    // the file proves regular.
    m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        return AVERROR(errno);
    struct stat info {};
    if (fstat(m_fd, &info) != 0)
        return AVERROR(errno);
    if (!S_ISREG(info.st_mode))
        return AVERROR(EINVAL);
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);

    constexpr int kBufferSize = 32768;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer)
        return AVERROR(ENOMEM);
    m_io = avio_alloc_context(buffer, kBufferSize, 0, &m_fd, ReadPacket, nullptr, Seek);
    if (!m_io) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    m_format = avformat_alloc_context();
    if (!m_format)
        return AVERROR(ENOMEM);
    m_format->pb = m_io;
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_format->io_open = RefuseNestedOpen;

    // The name only helps to guess the format; the data come from `m_io`.
    int rc = avformat_open_input(&m_format, path.c_str(), nullptr, nullptr);
    if (rc < 0)
        return rc;  // avformat_open_input freed the context and cleared m_format
    rc = avformat_find_stream_info(m_format, nullptr);
    return rc < 0 ? rc : 0;
}

void AvFileInput::Close()
{
    if (m_format)
        avformat_close_input(&m_format);
    if (m_io) {
        // The buffer is freed through the context, because libavformat may have replaced the one
        // allocated in Open.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}
