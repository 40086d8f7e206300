// Which file a name refers to, so that a run is judged by whether its own
// file is now at the output name and not by a file an earlier run left there.
#pragma once

#include <string>
#include <sys/stat.h>

struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// The name itself: a link at the name is the link, not what it points to.
inline FileIdentity IdentityOf(const std::string& path)
{
    struct stat st {};
    if (path.empty() || lstat(path.c_str(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino};
}

// A regular file is at the name now, and it is another file than before.
inline bool NewFileAtName(const FileIdentity& before, const std::string& path)
{
    struct stat st {};
    if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return !before.exists || before.device != st.st_dev || before.inode != st.st_ino;
}
