#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace outputfile {

namespace {

constexpr char kAclName[] = "system.posix_acl_access";

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Above the descriptors a writer's child is given, and never inherited.
int HighFd(int fd)
{
    if (fd < 0)
        return fd;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

// The parts of the hidden names beside an output: folder, "." and stem
// before the suffix, and the extension after it.
struct HiddenParts {
    std::string folder, head, extension;
};

HiddenParts HiddenPartsOf(const std::string& output)
{
    const size_t slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    // The dot and the suffix must not make a name too long for the folder.
    const size_t room = NAME_MAX > extension.size() + 10 ? NAME_MAX - extension.size() - 10 : 0;
    const std::string stem = (hasExtension ? name.substr(0, dot) : name).substr(0, room);
    return {folder, "." + stem, extension};
}

// A hidden name beside the output that is new at each call.
std::string HiddenName(const std::string& output)
{
    const HiddenParts parts = HiddenPartsOf(output);
    static std::random_device random;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    return parts.folder + parts.head + suffix + parts.extension;
}

// A run holds a lock on its new file for as long as it runs. A hidden file
// of this output that nobody holds was left by a run that was killed: it is
// removed. One that a running conversion holds is never touched.
void RemoveAbandonedFiles(const std::string& output)
{
    const HiddenParts parts = HiddenPartsOf(output);
    DIR* folder = opendir(parts.folder.empty() ? "." : parts.folder.c_str());
    if (!folder)
        return;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        const size_t fixed = parts.head.size() + 9 + parts.extension.size();
        if (name.size() != fixed || name.compare(0, parts.head.size(), parts.head) != 0 ||
            name.compare(name.size() - parts.extension.size(), std::string::npos, parts.extension) != 0 ||
            name[parts.head.size()] != '.')
            continue;
        const std::string suffix = name.substr(parts.head.size() + 1, 8);
        if (suffix.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        const std::string path = parts.folder + name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {}, now {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            unlink(path.c_str());
        close(fd);
    }
    closedir(folder);
}

// One attribute of the file at path (not followed), or false.
bool ReadAttribute(const std::string& path, const char* name, std::vector<char>* value)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = lgetxattr(path.c_str(), name, nullptr, 0);
        if (size < 0)
            return false;
        value->resize(static_cast<size_t>(size));
        const ssize_t got = lgetxattr(path.c_str(), name, value->data(), value->size());
        if (got >= 0) {
            value->resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// The user's own attributes of the earlier output.
void CopyUserAttributes(const std::string& from, int to)
{
    std::vector<char> names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = llistxattr(from.c_str(), nullptr, 0);
        if (size <= 0)
            return;
        names.resize(static_cast<size_t>(size));
        const ssize_t got = llistxattr(from.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<size_t>(got));
            break;
        }
        if (errno != ERANGE)
            return;
        names.clear();
    }
    std::vector<char> value;
    for (size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        if (name.rfind("user.", 0) == 0 && ReadAttribute(from, name.c_str(), &value))
            (void)fsetxattr(to, name.c_str(), value.data(), value.size(), 0);
    }
}

// The permissions an ACL in the kernel's form gives the owning group
// (ACL_GROUP_OBJ), or -1.
int OwningGroupBits(const std::vector<char>& acl)
{
    constexpr size_t kHeader = 4, kEntry = 8;
    constexpr uint16_t kGroupObj = 0x04;
    for (size_t at = kHeader; at + kEntry <= acl.size(); at += kEntry) {
        uint16_t tag = 0, perm = 0;
        std::memcpy(&tag, acl.data() + at, sizeof tag);
        std::memcpy(&perm, acl.data() + at + 2, sizeof perm);
        if (tag == kGroupObj)
            return perm & 7;
    }
    return -1;
}

}  // namespace

int NewOutputFile::Make(const std::string& output, bool unnamedAllowed)
{
    Remove();
    m_output = output;
    RemoveAbandonedFiles(output);
    if (unnamedAllowed) {
        const std::string folder = HiddenPartsOf(output).folder;
        // Private until it takes the output's name and its rights.
        const int fd = HighFd(open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd >= 0 && access(FdPath(fd).c_str(), F_OK) == 0 && flock(fd, LOCK_EX) == 0) {
            m_fd = fd;
            m_unnamed = true;
            return 0;
        }
        if (fd >= 0)
            close(fd);
    }
    if (MakeNamedFile())
        return 0;
    const int why = errno;
    // A folder that takes no new file, with an earlier output that may be
    // written: that file is written, as when the writer wrote to the name
    // itself. Never through a link, nor into a file with another name.
    struct stat st {};
    if ((why == EACCES || why == EPERM) && lstat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_nlink == 1 && faccessat(AT_FDCWD, output.c_str(), W_OK, AT_EACCESS) == 0) {
        m_inPlace = true;
        return 0;
    }
    return why ? why : EIO;
}

bool NewOutputFile::MakeNamedFile()
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string path = HiddenName(m_output);
        // Private until it takes the output's name and its rights.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Held until the run ends; a run that clears up found it before
            // it was held when the name no longer leads to it.
            struct stat st {}, named {};
            if (flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && lstat(path.c_str(), &named) == 0 &&
                named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
                m_fd = HighFd(fd);
                m_path = path;
                return true;
            }
            close(fd);
            continue;
        }
        if (errno != EEXIST)
            break;
    }
    return false;
}

// The complete unnamed file gets a hidden name, to be renamed over the output.
bool NewOutputFile::MakeNamedLink()
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string path = HiddenName(m_output);
        if (linkat(AT_FDCWD, FdPath(m_fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_path = path;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return false;
}

std::string NewOutputFile::WritePath() const
{
    if (m_inPlace)
        return m_output;
    return m_unnamed ? FdPath(m_fd) : m_path;
}

bool NewOutputFile::Empty() const
{
    struct stat st {};
    if (m_inPlace)
        return false;
    return m_fd < 0 || fstat(m_fd, &st) != 0 || st.st_size == 0;
}

// Nobody gains a right, and nobody loses one the earlier output gave.
void NewOutputFile::TakeOverRights()
{
    struct stat st {};
    if (lstat(m_output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(m_fd, 0666 & ~mask);
        return;
    }
    // While the file is still ours to write: the kernel asks for that.
    CopyUserAttributes(m_output, m_fd);
    if (fchown(m_fd, st.st_uid, st.st_gid) != 0)
        (void)!fchown(m_fd, static_cast<uid_t>(-1), st.st_gid);
    // With an ACL the group bits are its mask, the most any named user or
    // group may have: until the ACL is on the file, and for good where it
    // cannot be put there, the owning group gets only what the ACL gives it.
    std::vector<char> acl;
    const bool hasAcl = ReadAttribute(m_output, kAclName, &acl);
    mode_t mode = st.st_mode & 07777;
    if (hasAcl) {
        const int group = OwningGroupBits(acl);
        mode = (mode & 07707) | ((static_cast<mode_t>(group < 0 ? 0 : group) & (mode >> 3) & 7) << 3);
    }
    fchmod(m_fd, mode);
    if (hasAcl)
        (void)fsetxattr(m_fd, kAclName, acl.data(), acl.size(), 0);
}

int NewOutputFile::MoveOver()
{
    if (m_inPlace) {
        m_inPlace = false;
        return 0;
    }
    if (m_fd < 0)
        return EBADF;
    TakeOverRights();
    if (m_unnamed && !MakeNamedLink()) {
        const int why = errno;
        Remove();
        return why;
    }
    if (rename(m_path.c_str(), m_output.c_str()) != 0) {
        const int why = errno;
        Remove();
        return why;
    }
    m_path.clear();
    Remove();
    return 0;
}

void NewOutputFile::Remove()
{
    if (!m_path.empty())
        unlink(m_path.c_str());
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_unnamed = false;
    m_inPlace = false;
}

}  // namespace outputfile
