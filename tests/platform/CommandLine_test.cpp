/*
 * Checks the argument quoting helpers and the command-line splitter against fixed tables, then
 * with random argument lists. Each list is quoted with either helper, joined, and must split back
 * into exactly the same list.
 */
#include <random>

#include <gtest/gtest.h>

#include "CommandLine.h"

namespace {

TEST(CommandLine, QuotingOfOrdinaryAndAwkwardValues)
{
    // QuoteArgument always wraps the value in quotes. QuoteIfNeeded leaves it bare unless it holds
    // a space, a tab or a quote, and an empty value stays empty. Backslashes are doubled only when
    // a quote follows them. For example, a\"b becomes a, three backslashes, a quote and b, which
    // is 2n+1 backslashes for n=1. A trailing backslash becomes two before the closing quote,
    // while a\b keeps its single backslash.
    struct Case {
        std::string value, quoted, ifNeeded;
    } cases[] = {
        {"clip.mp4", "\"clip.mp4\"", "clip.mp4"},
        {"/home/u/my clip.mp4", "\"/home/u/my clip.mp4\"", "\"/home/u/my clip.mp4\""},
        {"", "\"\"", ""},
        {"say \"hi\"", "\"say \\\"hi\\\"\"", "\"say \\\"hi\\\"\""},
        {"trail\\", "\"trail\\\\\"", "trail\\"},
        {"a\\\"b", "\"a\\\\\\\"b\"", "\"a\\\\\\\"b\""},
        {"a\\b", "\"a\\b\"", "a\\b"},
        {"tab\there", "\"tab\there\"", "\"tab\there\""},
        {"-rf", "\"-rf\"", "-rf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteArgument(c.value), c.quoted) << c.value;
        EXPECT_EQ(QuoteIfNeeded(c.value), c.ifNeeded) << c.value;
    }
}

TEST(CommandLine, SplitsByTheRuntimeRules)
{
    // The expected lists follow these rules. Whitespace separates arguments, and quotes group text
    // without ending an argument. Backslashes are literal unless a quote follows: 2n of them give
    // n and a grouping quote, and 2n+1 give n and a literal quote. Inside quotes, a doubled quote
    // gives one literal quote, and an unclosed quote runs to the end.
    struct Case {
        std::string line;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  a   b  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"a\\\\b", {"a\\\\b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"unterminated arg", {"unterminated arg"}},
        {"/opt/x/mavrel corvane.mavrel.1  -vsync 24 -i \"in put.mp4\" -y \"out.avi\"",
         {"/opt/x/mavrel", "corvane.mavrel.1", "-vsync", "24", "-i", "in put.mp4", "-y", "out.avi"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(CommandLine, QuotedValuesRoundTripOverArbitraryBytes)
{
    // A fixed seed makes the random sequence, and so any failure, repeat on every run.
    std::mt19937 random(20261214);
    // Picking by index takes single bytes, so the multi-byte character also yields its separate
    // bytes.
    const std::string interesting = "\\\" \t'a-/é";
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> args;
        // Each round builds one to five arguments of 0 to 11 bytes. About half the bytes come from
        // the interesting set and the rest are any byte from 1 to 255.
        const int count = 1 + int(random() % 5);
        for (int a = 0; a < count; ++a) {
            std::string value;
            const int length = int(random() % 12);
            for (int k = 0; k < length; ++k) {
                char c;
                if (random() % 2)
                    c = interesting[random() % interesting.size()];
                else
                    c = char(1 + random() % 255);  // argv cannot carry a zero byte
                value += c;
            }
            args.push_back(value);
        }
        std::string line;
        std::string lineIfNeeded;
        for (const auto& v : args) {
            // The space after each argument, including the last, checks that trailing whitespace
            // adds no empty argument.
            line += QuoteArgument(v) + " ";
            // A bare empty value would vanish; the generic form never writes one.
            lineIfNeeded += (v.empty() ? QuoteArgument(v) : QuoteIfNeeded(v)) + " ";
        }
        // ASSERT stops at the first failing round rather than reporting thousands.
        ASSERT_EQ(SplitCommandLine(line), args) << line;
        ASSERT_EQ(SplitCommandLine(lineIfNeeded), args) << lineIfNeeded;
    }
}

}  // namespace
