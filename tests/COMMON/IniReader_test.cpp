/*
 * Checks the list splitting and profile reading of the ini reader against literal inputs, where
 * each expected output spells out one rule. SplitString runs through a table of cases that vary
 * the trim, escape, quote and keep-empty switches. SplitFirstToken is checked both for the token
 * it cuts off and for the text it leaves behind. CIniReader reads a profile written here into a
 * temporary folder. Every output is seeded with a stale entry first, so each test also shows that
 * the functions replace their output rather than append to it.
 */
#include "IniReader.h"

#include <fstream>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using Items = std::vector<std::string>;

// One table row holds the text and delimiter set, the switches in the order SplitString takes
// them, and the items it must produce. A maxCount of 0 sets no limit, as every row with 0 returns
// all its fields.
struct SplitCase {
    const char* text;
    const char* delimiters;
    int maxCount;
    bool trim, escape, quotes, keepEmpty;
    Items expected;
};

}  // namespace

TEST(SplitString, FollowsTheListGrammar) {
    const SplitCase cases[] = {
        // The profile loader's form: comma, trim, quotes.
        {"a, \"b,c\" ,d", ",", 0, true, false, true, false, {"a", "b,c", "d"}},
        {",,a,,b,,", ",", 0, true, false, true, false, {"a", "b"}},
        {"a,,b,", ",", 0, false, false, false, true, {"a", "", "b", ""}},
        {"a\\,b,c", ",", 0, false, true, false, false, {"a,b", "c"}},
        {"a\\,b,c", ",", 0, false, false, false, false, {"a\\", "b", "c"}},
        {"a\\", ",", 0, false, true, false, false, {"a"}},  // a trailing backslash is dropped
        {"\"open, never closed", ",", 0, false, false, true, false, {"open, never closed"}},
        {"\"x\"y,z", ",", 0, false, false, true, false, {"x", "y", "z"}},
        {"a,b,c", ",", 2, false, false, false, false, {"a", "b"}},
        {"a,b,", ",", 2, false, false, false, true, {"a", "b"}},
        {"  a  ,\tb ", ",", 0, false, false, false, false, {"  a  ", "\tb "}},
        {"  a  ,\tb ", ",", 0, true, false, false, false, {"a", "b"}},
        {"a;b c", "; ", 0, false, false, false, false, {"a", "b", "c"}},
        {"x\"y\",z", ",", 0, false, false, true, false, {"x\"y\"", "z"}},  // a late quote is ordinary
        {"\"a\",", ",", 0, false, false, true, true, {"a"}},
        // Multibyte delimiters are whole characters.
        {"a\xC3\xA9" "b\xC3\xA8" "c", "\xC3\xA9", 0, false, false, false, false, {"a", "b\xC3\xA8" "c"}},
        {"", ",", 0, true, false, true, false, {}},
        {"abc", "", 0, true, false, true, false, {}},
    };
    for (const SplitCase& c : cases) {
        // The stale item must vanish in every row, including the empty-text and empty-delimiter
        // rows that expect nothing at all.
        Items items{"stale"};
        int n = SplitString(c.text, c.delimiters, &items, c.maxCount, c.trim, c.escape, c.quotes,
                            c.keepEmpty);
        EXPECT_EQ(items, c.expected) << "text: " << c.text;
        // The return value is the item count after any limit, so "a,b,c" with maxCount 2 returns
        // 2, not 3.
        EXPECT_EQ(n, static_cast<int>(c.expected.size())) << "text: " << c.text;
    }
    Items items{"stale"};
    // A null text returns 0 and still empties the list; the next call shows that a null list is
    // accepted and also gives 0.
    EXPECT_EQ(SplitString(nullptr, ",", &items, 0, true, false, true, false), 0);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(SplitString("a", ",", nullptr, 0, true, false, true, false), 0);
}

TEST(SplitFirstToken, TakesTheFirstFieldOff) {
    // result is 1 when a delimiter was found and 0 when not; token is the field taken off; rest is
    // what stays in the text, which is unchanged when no delimiter is found.
    struct Case {
        const char* text;
        int result;
        const char* token;
        const char* rest;
    } cases[] = {
        {"128, 2,8", 1, "128", "2,8"},
        {"no comma here", 0, "no comma here", "no comma here"},
        {" \"quoted\" , rest ", 1, "quoted", "rest"},
        {"a\"b,c", 1, "a b", "c"},
        {",", 1, "", ""},
        {"", 0, "", ""},
    };
    for (const Case& c : cases) {
        // The token starts as "stale" so that each row shows it is overwritten, even when no
        // delimiter is found.
        std::string text = c.text, token = "stale";
        EXPECT_EQ(SplitFirstToken(text, ",", token), c.result) << c.text;
        EXPECT_EQ(token, c.token) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
    // The token holds at most 255 characters; the text has no limit.
    std::string text = std::string(300, 'x') + "," + std::string(2000, 'y');
    std::string token;
    // Of the 300 x's before the comma, the token keeps the first 255 and the other 45 are lost,
    // while the rest keeps all 2000 y's.
    EXPECT_EQ(SplitFirstToken(text, ",", token), 1);
    EXPECT_EQ(token, std::string(255, 'x'));
    EXPECT_EQ(text, std::string(2000, 'y'));
}

TEST(CIniReader, ReadsSectionsInFileOrder) {
    auto dir = testsupport::MakeTempDir("ini");
    std::string file = (dir / "p.pf").string();
    // The keys are written in the order z, b, B, a, not sorted, so the reads below can show file
    // order. The 1500-character value tests the length cap.
    std::ofstream(file) << "[Main]\nName=Demo\n[Parameter]\nz=,,1\nb=,,2\nB=,,3\na=,,\"4\"\nlong="
                        << std::string(1500, 'v') << "\n";
    CIniReader reader;
    EXPECT_EQ(reader.path, "");
    reader.SetPath(file);
    std::vector<std::string> keys{"stale"};
    // Asking for "parameter" finds "[Parameter]", so the section name is matched without regard to
    // case.
    EXPECT_EQ(reader.GetSectionKeys("parameter", &keys), 1);
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "b", "B", "a", "long"}));

    OrderedStringMap values;
    // The stale entry must be gone afterwards, so ReadSection replaces the map's contents.
    values.SetAt("stale", "x");
    EXPECT_EQ(reader.ReadSection("Parameter", &values), 1);
    std::vector<std::pair<std::string, std::string>> got(values.begin(), values.end());
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], (std::pair<std::string, std::string>{"z", ",,1"}));
    EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"b", ",,2"}));
    // Names differing in case are both listed; the profile functions give both
    // the first value.
    EXPECT_EQ(got[2], (std::pair<std::string, std::string>{"B", ",,2"}));
    EXPECT_EQ(got[3].second, ",,\"4\"");
    EXPECT_EQ(got[4].second, std::string(999, 'v'));  // values hold at most 999 characters

    // An absent section returns 0 and leaves the map empty, and so does a file that does not
    // exist.
    EXPECT_EQ(reader.ReadSection("Absent", &values), 0);
    EXPECT_TRUE(values.empty());
    reader.SetPath((dir / "missing.pf").string());
    EXPECT_EQ(reader.ReadSection("Main", &values), 0);
    EXPECT_EQ(reader.GetSectionKeys("Main", &keys), 0);
    EXPECT_TRUE(keys.empty());
}
