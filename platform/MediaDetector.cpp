#include "MediaDetector.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace {

struct FileSource {
    int fd = -1;
    ~FileSource()
    {
        if (fd >= 0)
            close(fd);
    }
};

int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* source = static_cast<FileSource*>(opaque);
    for (;;) {
        ssize_t n = read(source->fd, buffer, size_t(size));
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
    auto* source = static_cast<FileSource*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        if (fstat(source->fd, &info) != 0)
            return AVERROR(errno);
        return info.st_size;
    }
    whence &= ~AVSEEK_FORCE;
    off_t r = lseek(source->fd, off_t(offset), whence);
    return r < 0 ? AVERROR(errno) : int64_t(r);
}

// Demuxers that reference other resources (playlists, concat lists) must not
// reach them: only the file itself is read.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

int ClampToInt(int64_t v)
{
    if (v < 0)
        return 0;
    return v > INT_MAX ? INT_MAX : int(v);
}

double Seconds(int64_t value, AVRational base)
{
    if (value == AV_NOPTS_VALUE || value <= 0 || base.den == 0)
        return 0.0;
    return double(value) * av_q2d(base);
}

}  // namespace

int DetectMediaStreams(const std::string& path, std::vector<MediaStreamInfo>* streams)
{
    if (!streams)
        return AVERROR(EINVAL);
    streams->clear();

    FileSource source;
    source.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (source.fd < 0)
        return AVERROR(errno);
    struct stat info {};
    if (fstat(source.fd, &info) != 0)
        return AVERROR(errno);
    if (!S_ISREG(info.st_mode))
        return AVERROR(EINVAL);
    fcntl(source.fd, F_SETFL, fcntl(source.fd, F_GETFL) & ~O_NONBLOCK);

    constexpr int kBufferSize = 32768;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer)
        return AVERROR(ENOMEM);
    AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, &source, ReadPacket, nullptr, Seek);
    if (!io) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format) {
        av_freep(&io->buffer);
        avio_context_free(&io);
        return AVERROR(ENOMEM);
    }
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = RefuseNestedOpen;

    // The name only helps to guess the format; the data come from `io`.
    int rc = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (rc >= 0) {
        rc = avformat_find_stream_info(format, nullptr);
        if (rc >= 0) {
            const double containerLength = Seconds(format->duration, AVRational{1, AV_TIME_BASE});
            for (unsigned i = 0; i < format->nb_streams; ++i) {
                const AVStream* stream = format->streams[i];
                const AVCodecParameters* par = stream->codecpar;
                MediaStreamInfo s;
                s.length = Seconds(stream->duration, stream->time_base);
                if (s.length <= 0.0)
                    s.length = containerLength;
                if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
                    !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                    s.kind = MediaStreamKind::Video;
                    AVRational rate = stream->avg_frame_rate;
                    if (rate.num <= 0 || rate.den <= 0)
                        rate = stream->r_frame_rate;
                    s.frameRate = (rate.num > 0 && rate.den > 0) ? av_q2d(rate) : 0.0;
                    s.width = par->width;
                    s.height = par->height < 0 ? -par->height : par->height;
                    s.bitRate = ClampToInt(par->bit_rate);
                } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                    s.kind = MediaStreamKind::Audio;
                    s.avgBytesPerSecond = ClampToInt(par->bit_rate / 8);
                    s.bitRate = ClampToInt(par->bit_rate);
                    s.sampleRate = par->sample_rate;
                    s.channels = par->ch_layout.nb_channels;
                }
                streams->push_back(s);
            }
            rc = 0;
        }
        avformat_close_input(&format);
    } else {
        // avformat_open_input frees the context on failure.
        format = nullptr;
    }
    if (format)
        avformat_free_context(format);
    av_freep(&io->buffer);
    avio_context_free(&io);
    return rc;
}
