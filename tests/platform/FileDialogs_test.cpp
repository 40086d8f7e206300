/*
 * Tests three things: parsing of '|'-separated filter text into descriptions and pattern lists,
 * matching file names against a filter regardless of case, and hooks that answer the open-file and
 * folder dialogs in place of a user.
 */
#include "FileDialogs.h"
#include "QtApp.h"

#include <gtest/gtest.h>

namespace {

// Description and pattern list alternate, separated by '|', and the text ends in "||". Both parts
// are trimmed of surrounding spaces, and a pattern list splits at ';' ("*.mpg;*.mpeg" gives two
// patterns).
TEST(FilterText, ParsesDescriptionsAndTrimmedPatterns) {
    const auto f = ParseFilterText(
        "All Files (*.*)|*.*|QuickTime (*.mov) | *.mov|mpg (*.mpg) | *.mpg;*.mpeg|asf (*.asf) | *.asf |Gif (*.gif)|*.gif||");
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].description, "All Files (*.*)");
    EXPECT_EQ(f[0].patterns, (std::vector<std::string>{"*.*"}));
    EXPECT_EQ(f[1].description, "QuickTime (*.mov)");
    EXPECT_EQ(f[1].patterns, (std::vector<std::string>{"*.mov"}));
    EXPECT_EQ(f[2].patterns, (std::vector<std::string>{"*.mpg", "*.mpeg"}));
    EXPECT_EQ(f[3].patterns, (std::vector<std::string>{"*.asf"}));
    EXPECT_EQ(f[4].description, "Gif (*.gif)");
}

TEST(FilterText, ExtensionsMatchInAnyCase) {
    const auto f = ParseFilterText("QuickTime (*.mov) | *.mov|All (*.*)|*.*||");
    struct Case {
        const char* name;
        bool quickTime;
    } cases[] = {{"clip.mov", true}, {"CLIP.MOV", true}, {"Clip.MoV", true}, {"clip.mp4", false}, {"mov", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesFilter(f[0], c.name), c.quickTime) << c.name;
        // "*.*" matches every name, including "mov" which has no dot, whereas "*.mov" needs the
        // extension.
        EXPECT_TRUE(MatchesFilter(f[1], c.name)) << c.name;  // all files, dot or not
    }
}

TEST(Hooks, AnswerInPlaceOfTheUser) {
    TestApp();
    FileDialogRequest seen;
    // The hook receives the request as built and fills the paths itself. Returning true makes
    // RunOpenFileDialog report a choice.
    SetFileDialogHook([&](const FileDialogRequest& r, std::vector<std::string>* out) {
        seen = r;
        *out = {"/a.mp4", "/b.mp4"};
        return true;
    });
    FileDialogRequest req;
    req.filters = ParseFilterText("All Files (*.*)|*.*||");
    req.multiSelect = true;
    std::vector<std::string> paths;
    EXPECT_TRUE(RunOpenFileDialog(nullptr, req, &paths));
    EXPECT_EQ(paths.size(), 2u);
    EXPECT_TRUE(seen.multiSelect);
    // Hooks are cleared before their captured locals go out of scope.
    SetFileDialogHook(nullptr);

    SetFolderDialogHook([](const std::string& title, std::string* path) {
        *path = "/chosen/" + title;
        return FOLDER_CHOSEN;
    });
    std::string folder;
    EXPECT_EQ(RunFolderDialog(nullptr, "x", &folder), FOLDER_CHOSEN);
    EXPECT_EQ(folder, "/chosen/x");
    // With nowhere to store the path, the call returns FOLDER_NO_PATH even though the hook would
    // choose a folder.
    EXPECT_EQ(RunFolderDialog(nullptr, "x", nullptr), FOLDER_NO_PATH);
    SetFolderDialogHook(nullptr);

}

}  // namespace
