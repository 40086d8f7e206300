// The file a conversion writes: a new file of its own beside the output,
// which takes the earlier output's rights and then its name when it is
// complete. A failed run thus removes only what it wrote, and never writes
// through a link into another file.
#pragma once

#include <string>

// The encoder program's last line when it wrote the earlier output's own
// file (no new file could be made beside it): the name then refers to the
// same file as before.
inline constexpr char WrittenInPlaceReport[] = "mavrel: the output was written in place";

namespace outputfile {

class NewOutputFile {
public:
    NewOutputFile() = default;
    NewOutputFile(const NewOutputFile&) = delete;
    NewOutputFile& operator=(const NewOutputFile&) = delete;
    ~NewOutputFile() { Remove(); }

    // Makes the new file beside output, first removing what killed runs
    // left of it. Where the file system allows it and the writer can take a
    // file without a name (it is not told the container by the name), the
    // file has none until it is complete; elsewhere it has a hidden name
    // that keeps the extension. A folder that takes no new file, with a
    // writable earlier output that has no other name, has that file
    // written. 0, or the errno of the failure.
    int Make(const std::string& output, bool unnamedAllowed);

    // The new file: a descriptor that nothing started inherits; -1 in place.
    int Fd() const { return m_fd; }
    bool Unnamed() const { return m_unnamed; }
    bool InPlace() const { return m_inPlace; }
    // What the writer opens: the unnamed file through /proc, the hidden
    // name, or the output itself.
    std::string WritePath() const;
    // Nothing was written into the new file.
    bool Empty() const;

    // The complete file takes the earlier output's mode, owner, ACL and
    // user attributes (or those of any new file), then its name. 0, or the
    // errno of the failure (the new file is then gone).
    int MoveOver();
    // The new file goes; the output is left as it is.
    void Remove();

private:
    bool MakeNamedFile();
    bool MakeNamedLink();
    void TakeOverRights();

    std::string m_output;
    int m_fd = -1;
    std::string m_path;  // its hidden name; empty while it has none
    bool m_unnamed = false;
    bool m_inPlace = false;
};

}  // namespace outputfile
