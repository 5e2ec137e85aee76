// The pieces of a log line: grade texts, file names without folders, the length cut, the
// escaping of line breaks and the mask a secret shows as.
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_block.h"
#include "orx/log/orx_log_mask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(LogLine, GradeTexts)
{
    const char *expect[] = {"ERROR", "ERROR", "WARNING", "INFO", "FINE", "OFF", "OFF"};
    for (int g = 0; g <= 6; ++g)
        EXPECT_STREQ(GetLogInformation(static_cast<LOG_GRADE>(g)), expect[g]) << g;
    EXPECT_STREQ(GetLogInformation(static_cast<LOG_GRADE>(-1)), "OFF");
}

TEST(LogLine, ASecretShowsNothingOfItself)
{
    const std::string token = "8c1f0e5b2a7d4c96b3e1f0a2d5c7b9e4";
    EXPECT_STREQ(LogMaskedSecret(token.c_str()), "***");
    EXPECT_STREQ(LogMaskedSecret(token.c_str(), 1), "***");
    EXPECT_STREQ(LogMaskedSecret("x"), "***");
    // None given: the line says so.
    EXPECT_STREQ(LogMaskedSecret(""), "");
    EXPECT_STREQ(LogMaskedSecret(nullptr), "");
    EXPECT_STREQ(LogMaskedSecret(token.c_str(), 0), "");
}

TEST(LogLine, FileNameWithoutFolder)
{
    const struct {
        const char *path, *name;
    } cases[] = {{"foo.cpp", "foo.cpp"},
                 {"x/foo.cpp", "foo.cpp"},
                 {"c:\\src\\x\\foo.cpp", "foo.cpp"},
                 {"/work/src/orx/a\\b/c.cpp", "c.cpp"},
                 {"dir\\", ""},
                 {"dir/", ""},
                 {"", ""}};
    for (const auto &c : cases)
        EXPECT_STREQ(GetNoPathFileName(c.path, static_cast<unsigned>(std::strlen(c.path))), c.name) << c.path;
    // The scan stops at index 1: a leading separator alone is kept.
    EXPECT_STREQ(GetNoPathFileName("/foo.cpp", 8), "/foo.cpp");
    EXPECT_STREQ(GetNoPathFileName(nullptr, 0), "");
}

unsigned Format(char *out, unsigned prefixLen, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
unsigned Format(char *out, unsigned prefixLen, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    unsigned n = OrxLogBlock::FormatLineV(out, prefixLen, fmt, ap);
    va_end(ap);
    return n;
}

TEST(LogLine, CutAndEscape)
{
    char out[OrxLogBlock::LINE_TEXT];
    const struct {
        std::string prefix, text, line;
    } cases[] = {
        {"", "abc", "abc\r\n"},
        {"P: ", "", "P: \r\n"},
        {"P: ", "a\rb\nc", "P: a\\rb\\nc\r\n"},
        {"", std::string(5000, 'z'), std::string(4092, 'z') + "\r\n"},
        {std::string(4000, 'p'), std::string(200, 'z'), std::string(4000, 'p') + std::string(92, 'z') + "\r\n"},
        // Escapes count against the limit and are never split.
        {"", std::string(4091, 'z') + "\n", std::string(4091, 'z') + "\r\n"},
        {"", std::string(4090, 'z') + "\nz", std::string(4090, 'z') + "\\n\r\n"},
        {"", std::string(3000, '\n'), [] {
             std::string s;
             for (int i = 0; i < 2046; ++i)
                 s += "\\n";
             return s + "\r\n";
         }()},
    };
    for (const auto &c : cases) {
        std::memset(out, 'X', sizeof out);
        std::memcpy(out, c.prefix.data(), c.prefix.size());
        unsigned n = Format(out, static_cast<unsigned>(c.prefix.size()), "%s", c.text.c_str());
        EXPECT_EQ(std::string(out, n), c.line) << c.text.size();
        EXPECT_LE(n, 4094u);
    }
}

} // namespace
