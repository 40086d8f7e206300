// ctest-labels: threads
#include "ProfileString.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// Binary mode keeps bytes such as "\r\n" exactly as given; the path comes back as a string for the
// profile functions.
std::string WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Get(const std::string& file, const char* section, const char* key,
                const char* def = "DEF", unsigned long size = 1000) {
    // The buffer is filled with 'X' and has one spare byte, so the next check catches a returned
    // length that disagrees with where the terminating NUL was put. For example, "Hello" with size
    // 4 gives "Hel" and n is 3.
    std::vector<char> buffer(size + 1, 'X');
    unsigned long n = GetPrivateProfileStringA(section, key, def, buffer.data(), size, file.c_str());
    EXPECT_EQ(n, strlen(buffer.data()));
    return std::string(buffer.data(), n);
}

// A NUL-separated list as a vector (the returned length covers it).
std::vector<std::string> List(const char* buffer, unsigned long n) {
    std::vector<std::string> out;
    // Each item runs up to its NUL and the index skips past it, so "Name\0name\0" with n 10 gives
    // two entries.
    for (unsigned long i = 0; i < n;) {
        std::string item(buffer + i);
        out.push_back(item);
        i += item.size() + 1;
    }
    return out;
}

// kSample mixes CRLF line ends, a comment, two keys differing only in case, quoted values, a key
// without '=' and a section name padded with blanks; each feature is used by a case below.
const char* kSample =
    "; settings\r\n"
    "[Main]\r\n"
    "  Name =  Hello World  \r\n"
    "name=second\r\n"
    "Quoted=\"  q v  \"\r\n"
    "Single='x'\r\n"
    "Mismatch=\"abc'\r\n"
    "Lone=\"\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "Eq=a=b\r\n"
    "\r\n"
    "[ Other ]\r\n"
    "Key = v\r\n";

}  // namespace

TEST(ProfileString, ReadsValuesLikeTheWindowsFunctions) {
    auto dir = testsupport::MakeTempDir("ps-read");
    std::string file = WriteFile(dir / "a.ini", kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Main", "Name", "Hello World"},     // trimmed
        {"MAIN", "NAME", "Hello World"},     // names ignore case; first occurrence wins
        {"main", "Quoted", "  q v  "},       // matching quotes removed, inside kept
        {"Main", "Single", "x"},
        {"Main", "Mismatch", "\"abc'"},      // quotes that do not match stay
        {"Main", "Lone", "\""},
        {"Main", "Empty", ""},
        {"Main", "NoEquals", ""},
        {"Main", "Eq", "a=b"},               // only the first '=' separates
        {"other", "key", "v"},               // blanks around the section name
        {"Main", "Missing", "DEF"},
        {"Nowhere", "Name", "DEF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(file, c.section, c.key), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(Get((dir / "missing.ini").string(), "Main", "Name", "dflt"), "dflt");
    // A null default gives an empty string, not a failure.
    EXPECT_EQ(Get((dir / "missing.ini").string(), "Main", "Name", nullptr), "");
}

TEST(ProfileString, CutsValuesToTheBufferLessOne) {
    auto dir = testsupport::MakeTempDir("ps-cut");
    // The value of u is "h", then a two-byte UTF-8 character, then "llo".
    std::string file = WriteFile(dir / "a.ini", "[S]\nk=Hello\nu=h\xC3\xA9llo\n");
    EXPECT_EQ(Get(file, "S", "k", "", 4), "Hel");
    EXPECT_EQ(Get(file, "S", "k", "", 1), "");
    EXPECT_EQ(Get(file, "S", "missing", "default", 4), "def");
    // Never inside a UTF-8 character.
    EXPECT_EQ(Get(file, "S", "u", "", 3), "h");
    EXPECT_EQ(Get(file, "S", "u", "", 4), "h\xC3\xA9");
}

TEST(ProfileString, ListsKeysAndSectionsAsWrittenInFileOrder) {
    auto dir = testsupport::MakeTempDir("ps-list");
    std::string file = WriteFile(dir / "a.ini", kSample);
    std::vector<char> buffer(200);
    // A null key lists every key name of the section, NUL-separated, in file order and as spelled,
    // so both Name and name appear, as does NoEquals.
    unsigned long n = GetPrivateProfileStringA("main", nullptr, nullptr, buffer.data(), 200, file.c_str());
    EXPECT_EQ(List(buffer.data(), n),
              (std::vector<std::string>{"Name", "name", "Quoted", "Single", "Mismatch", "Lone",
                                        "Empty", "NoEquals", "Eq"}));
    // One more NUL follows the list at buffer[n], so it ends with two.
    EXPECT_EQ(buffer[n], '\0');
    // A null section lists section names with blanks trimmed, so "[ Other ]" comes back as Other.
    n = GetPrivateProfileStringA(nullptr, nullptr, nullptr, buffer.data(), 200, file.c_str());
    EXPECT_EQ(List(buffer.data(), n), (std::vector<std::string>{"Main", "Other"}));

    // A list that does not fit is cut and ends with two NULs.
    n = GetPrivateProfileStringA("Main", nullptr, nullptr, buffer.data(), 8, file.c_str());
    // With size 8 the list is cut after Name; the returned length is 6, two less than the size,
    // and the last two bytes are the closing NULs.
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(std::string(buffer.data()), "Name");
    EXPECT_EQ(buffer[6], '\0');
    EXPECT_EQ(buffer[7], '\0');

    // GetPrivateProfileSectionA returns each line as one key=value item, here with the blanks
    // around '=' gone.
    n = GetPrivateProfileSectionA("Other", buffer.data(), 200, file.c_str());
    EXPECT_EQ(List(buffer.data(), n), (std::vector<std::string>{"Key=v"}));
    // An unknown section gives an empty list and a length of 0.
    EXPECT_EQ(GetPrivateProfileStringA("None", nullptr, nullptr, buffer.data(), 200, file.c_str()), 0u);
}

TEST(ProfileString, ReadsBinaryAndBrokenFilesWithoutFailing) {
    auto dir = testsupport::MakeTempDir("ps-binary");
    std::string binary;
    // Multiplying by the odd 7919 makes every one of the 256 byte values appear, NULs and line
    // ends among them, and parsing must get past them to the real section.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
    std::string file = WriteFile(dir / "bin.ini", binary + "\n[S]\nk=v");
    EXPECT_EQ(Get(file, "S", "k"), "v");  // last line without a line end
    file = WriteFile(dir / "broken.ini", "[unclosed\nk=1\n=novalue\n[S\n");
    // A header missing its "]" still opens a section named up to the line end, and a line starting
    // with '=' does not stop the reading.
    EXPECT_EQ(Get(file, "unclosed", "k"), "1");
    // A folder path reads as no file, so the default comes back.
    EXPECT_EQ(Get((dir).string(), "S", "k", "d"), "d");  // a folder, not a file
}

TEST(ProfileString, WritesInPlaceAndKeepsEveryOtherLine) {
    auto dir = testsupport::MakeTempDir("ps-write");
    std::string file = WriteFile(dir / "a.ini", kSample);
    ASSERT_TRUE(WritePrivateProfileStringA("MAIN", "name", "New", file.c_str()));
    std::string expected = kSample;
    // The first match wins, and it keeps the spelling already in the file, so "  Name =  Hello
    // World  " (23 bytes) becomes "Name=New" and the later name=second is untouched.
    expected.replace(expected.find("  Name =  Hello World  "), 23, "Name=New");
    EXPECT_EQ(ReadFile(file), expected);
    const std::string afterReplace = expected;

    // A missing key goes to the end of its section, before the blank line.
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Added", "1", file.c_str()));
    // The new line uses the file's CRLF line ends, just as the section added below does.
    expected.insert(expected.find("\r\n[ Other ]"), "Added=1\r\n");
    EXPECT_EQ(ReadFile(file), expected);

    // A missing section goes to the end of the file.
    ASSERT_TRUE(WritePrivateProfileStringA("Config", "ProfileID", "3", file.c_str()));
    expected += "[Config]\r\nProfileID=3\r\n";
    EXPECT_EQ(ReadFile(file), expected);
    EXPECT_EQ(Get(file, "config", "profileid"), "3");

    // Deleting a key, then a section.
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Added", nullptr, file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Config", nullptr, nullptr, file.c_str()));
    // Removing the only key and then the whole Config section brings the file back byte for byte,
    // so deleting takes out exactly the lines that were added.
    EXPECT_EQ(ReadFile(file), afterReplace);
    EXPECT_EQ(Get(file, "Main", "Added"), "DEF");
    EXPECT_EQ(Get(file, "Config", "ProfileID"), "DEF");
}

TEST(ProfileString, CreatesTheFileAndAppendsToAnUnterminatedLastLine) {
    auto dir = testsupport::MakeTempDir("ps-create");
    std::string file = (dir / "new.ini").string();
    ASSERT_TRUE(WritePrivateProfileStringA("Config", "Output", "/tmp/x", file.c_str()));
    // A file that does not exist is created, with "\n" line ends.
    EXPECT_EQ(ReadFile(file), "[Config]\nOutput=/tmp/x\n");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // 0044 selects the group and other read bits; at least one must be set.
    EXPECT_NE(st.st_mode & 0044, 0u) << "created with the usual permissions";

    WriteFile(file, "[Config]\nA=1");
    // A line end is added to the unterminated A=1 before B=2 is appended.
    ASSERT_TRUE(WritePrivateProfileStringA("Config", "B", "2", file.c_str()));
    EXPECT_EQ(ReadFile(file), "[Config]\nA=1\nB=2\n");
}

TEST(ProfileString, RefusesWritesThatWouldAddLinesAndLeavesTheFileAlone) {
    auto dir = testsupport::MakeTempDir("ps-refuse");
    std::string file = WriteFile(dir / "a.ini", "[Config]\nOutput=/old\n");
    // Each entry would bring in a line break, a ']' in a section name, a '=' in a key or an empty
    // name; every write must fail and the file must stay as it was.
    const char* bad[][3] = {
        {"Config", "Output", "/new\nProfileID=9"},
        {"Config", "Out\nput", "x"},
        {"Con]fig", "Output", "x"},
        {"Config", "Out=put", "x"},
        {"Config", "", "x"},
        {"", "Output", "x"},
    };
    for (auto& b : bad) EXPECT_FALSE(WritePrivateProfileStringA(b[0], b[1], b[2], file.c_str())) << b[1];
    EXPECT_EQ(ReadFile(file), "[Config]\nOutput=/old\n");
    // A file that cannot be replaced: its folder takes no new entries (for
    // root, only an immutable folder does that).
    bool locked = geteuid() == 0 ? testsupport::RunProgram({"chattr", "+i", dir.string()}) == 0
                                 : chmod(dir.c_str(), 0555) == 0;
    if (locked) {
        EXPECT_FALSE(WritePrivateProfileStringA("Config", "Output", "/new", file.c_str()));
        if (geteuid() == 0)
            testsupport::RunProgram({"chattr", "-i", dir.string()});
        else
            chmod(dir.c_str(), 0755);
        EXPECT_EQ(ReadFile(file), "[Config]\nOutput=/old\n");
    } else {
        std::printf("note: the folder could not be made unwritable; failed-write check not run\n");
    }
    // No temporary file is left behind.
    int entries = 0;
    // Exactly one entry shows that no temporary file was left, whether or not the locked write
    // ran.
    for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
    // A path whose folder does not exist.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", (dir / "no" / "a.ini").c_str()));
}

TEST(ProfileString, WritesThroughASymbolicLink) {
    auto dir = testsupport::MakeTempDir("ps-link");
    std::string real = WriteFile(dir / "real.ini", "[S]\nk=1\n");
    std::filesystem::create_symlink(real, dir / "link.ini");
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "2", (dir / "link.ini").c_str()));
    // The link is still a link after the write, and its target holds the new value, so the target
    // is rewritten and the link is kept.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(ReadFile(real), "[S]\nk=2\n");
}

TEST(ProfileString, ReadersNeverSeeAHalfWrittenFile) {
    auto dir = testsupport::MakeTempDir("ps-race");
    std::string padding(4000, 'p');
    // The 4000 bytes of padding make the file long enough that a reader could catch a partial
    // write, and last=end sits after it.
    std::string file = WriteFile(dir / "a.ini", "[S]\nfirst=" + padding + "\nvalue=0\nlast=end\n");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                // Each reader checks that last is always present and value is always one of the
                // values written; anything else means part of a write was seen.
                if (Get(file, "S", "last", "missing", 100) != "end") ++bad;
                std::string v = Get(file, "S", "value", "missing", 100);
                if (v != "0" && v != "1" && v != "2") ++bad;
            }
        });
    }
    std::thread second([&] {
        // A second writer changing a different key races the main one, and both changes must
        // survive to the end.
        for (int i = 0; i < 100; ++i) WritePrivateProfileStringA("S", "other", "x", file.c_str());
    });
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(WritePrivateProfileStringA("S", "value", std::to_string(i % 3).c_str(), file.c_str()));
    second.join();
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(Get(file, "S", "other"), "x");  // neither writer lost the other's change
}
