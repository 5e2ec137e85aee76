/*
 * Converts GBK byte strings with ORX::GBKToPINYIN and compares the text that comes back.
 * Characters are named by a number, (first byte - 160) * 100 + (second byte - 160), so bytes B0 A1
 * are 16 * 100 + 1 = 1601. Codes up to 5589 are swept through the converter in order, while the
 * level-2 range is sampled and its table g_orxPinyinLevel2 is also read directly. The last test
 * runs the table's generator again and compares the result with the source on disk.
 */
#include "orx/base/orx_charset.h"
#include "orx/base/orx_pinyin_level2.h"
#include "support/orx_test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string Pinyin(const std::string &gbk)
{
    // The explicit size lets a NUL inside the text reach the converter; a plain C string would end
    // there.
    COrxString in(gbk.data(), static_cast<unsigned>(gbk.size()));
    COrxString out;
    EXPECT_EQ(0, ORX::GBKToPINYIN(in, out));
    return std::string(out.c_str(), out.length());
}

std::string CodeBytes(int code)
{
    // Reverses the code formula: 5589 gives 55 + 160 = 0xD7 and 89 + 160 = 0xF9.
    std::string s;
    s += static_cast<char>(code / 100 + 160);
    s += static_cast<char>(code % 100 + 160);
    return s;
}

} // namespace

TEST(Pinyin, CodeTable)
{
    // A pair without a reading yields one "?" and the call still returns 0, which the helper
    // expects for every row.
    const struct {
        const char *gbk;
        const char *pinyin;
    } cases[] = {
        {"\xB0\xA1", "a"},     // 1601
        {"\xB0\xA2", "a"},     // 1602
        {"\xB0\xA3", "ai"},    // 1603
        {"\xD7\xF9", "zuo"},   // 5589, last level-1 character
        {"\xD7\xFA", "?"},     // 5590, past level 1
        {"\xD8\xA1", "chu"},   // 5601, first level-2 character
        {"\xD8\xA2", "?"},     // 5602, no reading
        {"\xD8\xAD", "?"},     // 5613, no reading
        {"\xA1\xA1", "?"},     // 101, a symbol row
        {"\xF7\xFE", "zha"},   // 8794, the last level-2 character
        {"\xF8\xA1", "?"},     // 8801, beyond level 2
        {"\xD5\xC5\xC8\xFD", "zhangsan"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.pinyin, Pinyin(c.gbk)) << c.pinyin;
}

TEST(Pinyin, MixedLatinDigitsAndAppending)
{
    EXPECT_EQ("Abc-12", Pinyin("Abc-12"));
    // The literal is split because a hex escape takes in all following hex digits, so "\xFD01"
    // would be one escape.
    EXPECT_EQ("zhangsan01", Pinyin("\xD5\xC5\xC8\xFD" "01"));
    EXPECT_EQ("Mr zhang", Pinyin("Mr \xD5\xC5"));

    COrxString in("\xD5\xC5");
    COrxString out("x:");
    EXPECT_EQ(0, ORX::GBKToPINYIN(in, out));
    EXPECT_EQ(std::string("x:zhang"), out.c_str()) << "output is appended to";

    // Bytes 0x80 to 0x9F pass as single characters.
    EXPECT_EQ("\x81" "@", Pinyin("\x81\x40"));
}

TEST(Pinyin, EmptyAndOddBytes)
{
    COrxString empty;
    COrxString out("kept");
    // Empty input is reported as -1 and must leave the output as it was.
    EXPECT_EQ(-1, ORX::GBKToPINYIN(empty, out));
    EXPECT_EQ(std::string("kept"), out.c_str());

    // A lead byte at the end pairs with the terminating NUL (code 1440).
    EXPECT_EQ("ab?", Pinyin("ab\xB0"));
    // A NUL inside the text is a lead byte too.
    EXPECT_EQ("a?c", Pinyin(std::string("a\0bc", 4)));
}

TEST(Pinyin, LevelOneRunsAreContiguous)
{
    // Every level-1 character falls in the run of one of the 397 syllables,
    // the runs follow each other in table order and none repeats.
    std::vector<std::string> runs;
    for (int row = 16; row <= 55; ++row) {
        for (int cell = 1; cell <= 94; ++cell) {
            int code = row * 100 + cell;
            // Row 55 stops at cell 89, so the sweep covers 39 * 94 + 89 = 3755 characters.
            if (code > 5589)
                break;
            std::string p = Pinyin(CodeBytes(code));
            ASSERT_NE("?", p) << code;
            // Comparing with the last run alone means a syllable that returns later is pushed
            // again. The list would then be longer than the set built from it, and the two counts
            // below could not both be 397.
            if (runs.empty() || runs.back() != p)
                runs.push_back(p);
        }
    }
    EXPECT_EQ(397u, runs.size());
    EXPECT_EQ(397u, std::set<std::string>(runs.begin(), runs.end()).size());
    EXPECT_EQ("a", runs.front());
    EXPECT_EQ("zuo", runs.back());
}

TEST(Pinyin, LevelTwoSamples)
{
    const struct {
        int code;
        const char *pinyin;
    } cases[] = {{5601, "chu"}, {5602, "?"},    {5603, "wu"},   {5604, "gai"},
                 {5605, "nian"}, {5606, "sa"},  {5607, "pi"},   {5608, "gen"},
                 {5609, "cheng"}, {5610, "ge"}, {5613, "?"},    {6259, "lv"},
                 {7918, "lue"},  {7704, "nv"},  {5832, "?"}};
    for (const auto &c : cases)
        EXPECT_EQ(c.pinyin, Pinyin(CodeBytes(c.code))) << c.code;

    // Syllables are lower case letters only, and most characters have one.
    std::set<std::string> syllables;
    int entries = 0;
    for (int code = ORX_PINYIN_LEVEL2_FIRST; code <= ORX_PINYIN_LEVEL2_LAST; ++code) {
        // The index is the code's distance from the first level-2 code, and a null entry means no
        // reading.
        const char *s = g_orxPinyinLevel2[code - ORX_PINYIN_LEVEL2_FIRST];
        if (s == nullptr)
            continue;
        ++entries;
        syllables.insert(s);
        for (const char *p = s; *p; ++p)
            ASSERT_TRUE(*p >= 'a' && *p <= 'z') << code;
    }
    EXPECT_GT(entries, 2900);
    // Rows 56 to 87 with 94 cells each give at most 32 * 94 = 3008 characters.
    EXPECT_LE(entries, 3008);
    EXPECT_LE(syllables.size(), 402u);
}

TEST(Pinyin, GeneratedTableIsCurrent)
{
    const std::string root = std::string(ORX_TEST_SOURCE_DIR) + "/../../..";
    // The process id keeps test processes running at the same time from writing to one file.
    const std::string fresh =
        std::string(ORX_TEST_BINARY_DIR) + "/pinyin_level2_" + std::to_string(getpid()) + ".cpp";
    std::string cmd = "python3 '" + root + "/tools/gen_pinyin_level2.py' > '" + fresh +
                      "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        // The shell creates the output file before python3 starts, so it has to be removed even
        // when the command fails.
        std::remove(fresh.c_str());
        GTEST_SKIP() << "Unihan data (package unicode-data) not available";
    }
    // Binary mode keeps the comparison byte for byte.
    auto slurp = [](const std::string &path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    std::string generated = slurp(fresh);
    std::remove(fresh.c_str());
    EXPECT_EQ(slurp(root + "/src/orx/base/orx_pinyin_level2.cpp"), generated);
}
