// The rights a file carries besides its mode bits: its ACL and the user's
// own attributes, set and read through the system calls themselves, so
// that no test needs setfacl or setfattr.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace testsupport {

// Lets the account "nobody" read and write path through an ACL (its group
// keeps only reading) and gives it a user attribute, as
// `setfacl -m u:nobody:rw` and `setfattr -n user.note -v keep` do. Empty,
// or why the file system takes neither.
inline std::string GiveAclAndUserAttribute(const std::string& path)
{
    // The kernel's form: a version, then tag, permissions and id per entry, by tag.
    const struct {
        std::uint16_t tag, perm;
        std::uint32_t id;
    } entries[] = {{0x01, 6, ~0u}, {0x02, 6, 65534}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}};
    std::string acl("\x02\0\0\0", 4);
    for (const auto& e : entries) {
        char bytes[8];
        std::memcpy(bytes, &e.tag, 2);
        std::memcpy(bytes + 2, &e.perm, 2);
        std::memcpy(bytes + 4, &e.id, 4);
        acl.append(bytes, sizeof bytes);
    }
    if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        return std::string("the file system takes no ACL: ") + std::strerror(errno);
    if (setxattr(path.c_str(), "user.note", "keep", 4, 0) != 0)
        return std::string("the file system takes no user attribute: ") + std::strerror(errno);
    return {};
}

// The mode bits, the ACL and the user attribute of path, as text to compare.
inline std::string RightsOf(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return "missing";
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    std::string text = std::string("mode ") + mode + ", ACL";
    char value[256];
    const ssize_t acl = getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    for (ssize_t i = 0; i < acl; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(value[i]));
        text += hex;
    }
    const ssize_t note = getxattr(path.c_str(), "user.note", value, sizeof value);
    return text + ", user.note " + (note >= 0 ? std::string(value, static_cast<size_t>(note)) : std::string("none"));
}

}  // namespace testsupport
