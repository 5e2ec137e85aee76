/*
 * Checks conversion between GBK and UTF-8 at two levels that treat bad input differently. The ORX
 * string functions convert a COrxString in place and refuse the whole string on one bad sequence,
 * while CCharsetConvert::Iconv works on caller buffers, skips stray bytes and reports progress
 * through the two remaining counts. Expected bytes come from fixed literals and, for a wider
 * corpus, from the system's iconv tool, which must therefore be installed. The converter tests
 * also cover who owns the descriptor across reopening, closing and moving.
 */
#include "orx/base/orx_charset.h"
#include "support/orx_test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <unistd.h>

namespace {

std::string Bytes(const COrxString &s)
{
    // The length is passed explicitly so that the comparison covers the whole string and does not
    // stop at a NUL.
    return std::string(s.c_str(), s.length());
}

COrxString Str(const std::string &s)
{
    return COrxString(s.data(), static_cast<unsigned>(s.size()));
}

// The same two characters in both encodings: two bytes each in GBK, three each in UTF-8, so 4
// bytes against 6.
const std::string kNiHaoGbk = "\xC4\xE3\xBA\xC3";
const std::string kNiHaoUtf8 = "\xE4\xBD\xA0\xE5\xA5\xBD";

// Runs the iconv tool over data; false when it reports a failure.
bool IconvTool(const char *from, const char *to, const std::string &data, std::string &out)
{
    std::string dir = ORX_TEST_BINARY_DIR;
    // The process id keeps test processes that run at the same time from overwriting each other's
    // files.
    std::string in = dir + "/iconv_in_" + std::to_string(getpid());
    std::string res = dir + "/iconv_out_" + std::to_string(getpid());
    {
        // The inner scope closes the stream, and so flushes it, before the command reads the file.
        std::ofstream f(in, std::ios::binary);
        f.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    std::string cmd = std::string("iconv -f ") + from + " -t " + to + " '" + in + "' > '" + res +
                      "' 2>/dev/null";
    int rc = std::system(cmd.c_str());
    std::ifstream f(res, std::ios::binary);
    // The output is collected even when the tool fails, so out means something only when the
    // result is true.
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    std::remove(in.c_str());
    std::remove(res.c_str());
    return rc == 0;
}

} // namespace

// A copied descriptor would be closed twice, once by each owner; moving stays possible and is
// tested below.
static_assert(!std::is_copy_constructible<CCharsetConvert>::value, "one owner per descriptor");
static_assert(!std::is_copy_assignable<CCharsetConvert>::value, "one owner per descriptor");

TEST(StringConversion, NiHaoBothWays)
{
    COrxString s = Str(kNiHaoGbk);
    ASSERT_EQ(0, ORX::GBKToUTF8(s));
    EXPECT_EQ(kNiHaoUtf8, Bytes(s));
    ASSERT_EQ(0, ORX::UTF8ToGBK(s));
    EXPECT_EQ(kNiHaoGbk, Bytes(s));
}

TEST(StringConversion, EmptyAsciiAndInvalid)
{
    COrxString empty;
    EXPECT_EQ(0, ORX::UTF8ToGBK(empty));
    EXPECT_EQ(0, ORX::GBKToUTF8(empty));
    EXPECT_EQ(0u, empty.length());

    COrxString ascii("plain ASCII 123");
    EXPECT_EQ(0, ORX::UTF8ToGBK(ascii));
    EXPECT_EQ("plain ASCII 123", Bytes(ascii));
    EXPECT_EQ(0, ORX::GBKToUTF8(ascii));
    EXPECT_EQ("plain ASCII 123", Bytes(ascii));

    // One bad sequence fails the whole string and leaves it as it was.
    const std::string badUtf8[] = {"ab\xFF" "cd", kNiHaoUtf8 + "\xE4\xBD", "\xC0\xAF", "x\x80"};
    // The four cases are a byte that UTF-8 never uses, a character cut after two of its three
    // bytes, an overlong form of the slash, and a continuation byte with no lead. The first
    // literal is split because the hex escape would otherwise take in the letters c and d.
    for (const auto &bad : badUtf8) {
        COrxString s = Str(bad);
        EXPECT_EQ(-1, ORX::UTF8ToGBK(s));
        EXPECT_EQ(bad, Bytes(s));
    }
    // An emoji has no GBK form.
    COrxString emoji = Str(kNiHaoUtf8 + "\xF0\x9F\x98\x80");
    // Here the input is valid UTF-8 and only the target lacks the character, yet the convertible
    // part before it is not kept either.
    EXPECT_EQ(-1, ORX::UTF8ToGBK(emoji));
    EXPECT_EQ(kNiHaoUtf8 + "\xF0\x9F\x98\x80", Bytes(emoji));

    const std::string badGbk[] = {kNiHaoGbk + "\xC4", "\xFF\xFF"};
    for (const auto &bad : badGbk) {
        COrxString s = Str(bad);
        EXPECT_EQ(-1, ORX::GBKToUTF8(s));
        EXPECT_EQ(bad, Bytes(s));
    }
}

TEST(StringConversion, SingleGbkBytesThatGrowToThreeUtf8Bytes)
{
    // 0x80 is the euro sign: each byte becomes three, more than twice the input.
    const std::string euros[] = {"\x80", "\x80\x80", "a\x80\x80\x80"};
    // The last case grows from 4 bytes to 10, so an output buffer of twice the input, 8 bytes,
    // would be too small.
    for (const std::string &gbk : euros) {
        COrxString s = Str(gbk);
        ASSERT_EQ(0, ORX::GBKToUTF8(s)) << Bytes(s);
        std::string want;
        for (char c : gbk)
            want += c == 'a' ? std::string("a") : std::string("\xE2\x82\xAC");
        EXPECT_EQ(want, Bytes(s));
    }
}

TEST(StringConversion, AgreesWithIconvTool)
{
    const std::string corpus[] = {
        "Hello, world",
        kNiHaoUtf8,
        "\xE5\xBC\xA0\xE4\xB8\x89 (Zhang San) 01",                  // 张三
        "\xEF\xBC\x8C\xE3\x80\x82\xEF\xBC\x81 \xE2\x80\x94 \xE2\x84\x83", // ，。！ — ℃
        "\xE3\x81\x82\xE3\x82\xA2 \xCE\xB1\xCE\xB2 \xD0\x96",          // あア αβ Ж
        "\xE4\xB8\xA2\xE4\xB8\xA8\xE4\xBA\x8D",                        // level-2 characters
        "tab\there\r\nnew line",
    };
    std::string all;
    for (const auto &c : corpus)
        all += c + "|";
    // Long enough to leave the inline buffer both ways.
    std::string longText;
    // Each round adds 8 bytes of UTF-8 that become 6 in GBK, so the text is 480 bytes one way and
    // 360 the other.
    for (int i = 0; i < 60; ++i)
        longText += kNiHaoUtf8 + "ab";

    for (const std::string &text : {corpus[0], corpus[1], corpus[2], corpus[3], corpus[4],
                                    corpus[5], corpus[6], all, longText}) {
        std::string toolGbk;
        ASSERT_TRUE(IconvTool("UTF-8", "GBK", text, toolGbk)) << text;
        COrxString s = Str(text);
        ASSERT_EQ(0, ORX::UTF8ToGBK(s)) << text;
        EXPECT_EQ(toolGbk, Bytes(s)) << text;

        std::string toolUtf8;
        ASSERT_TRUE(IconvTool("GBK", "UTF-8", toolGbk, toolUtf8));
        // s still holds the GBK result from above, so this converts our own output back and must
        // arrive at the original text.
        ASSERT_EQ(0, ORX::GBKToUTF8(s));
        EXPECT_EQ(toolUtf8, Bytes(s));
        EXPECT_EQ(text, Bytes(s));
    }

    // Where the tool refuses, so do we.
    std::string out;
    std::string emoji = "a\xF0\x9F\x98\x80";
    // A missing tool would also give false here, but the assertions in the loop have already shown
    // that it runs.
    EXPECT_FALSE(IconvTool("UTF-8", "GBK", emoji, out));
    COrxString s = Str(emoji);
    EXPECT_EQ(-1, ORX::UTF8ToGBK(s));
}

TEST(CharsetConvert, ClosedConverterRefuses)
{
    CCharsetConvert conv;
    EXPECT_FALSE(conv.IsOpen());
    char in[] = "abc";
    char out[8];
    unsigned inLeft = 3, outLeft = sizeof out;
    // A refused call must leave both counts untouched, since callers work out from them what was
    // read and written.
    EXPECT_EQ(-1, conv.Iconv(in, inLeft, out, outLeft));
    EXPECT_EQ(3u, inLeft);
    EXPECT_EQ(8u, outLeft);

    EXPECT_EQ(-1, conv.OpenIconv("NO-SUCH-CHARSET", "UTF-8"));
    EXPECT_FALSE(conv.IsOpen());
    EXPECT_EQ(-1, conv.OpenIconv(nullptr, "UTF-8"));
}

TEST(CharsetConvert, ConvertsAndSkipsStrayBytes)
{
    CCharsetConvert conv;
    ASSERT_EQ(0, conv.OpenGBKToUTF8Iconv());
    ASSERT_EQ(0, conv.OpenGBKToUTF8Iconv()); // the first descriptor is closed, not leaked
    EXPECT_TRUE(conv.IsOpen());

    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {kNiHaoGbk, kNiHaoUtf8},
        {"\xC4\xE3\xFF\xBA\xC3", kNiHaoUtf8},       // stray 0xFF in the middle
        {"A\xFF\xFF" "B", "AB"},
        {kNiHaoGbk + "\xC4", kNiHaoUtf8},           // cut character at the end
        {"", ""},
    };
    // One converter serves all the cases in turn, so the cut character in the fourth must leave
    // nothing behind that shows up in the fifth.
    for (const auto &c : cases) {
        std::string in = c.in;
        char out[64];
        unsigned inLeft = static_cast<unsigned>(in.size());
        unsigned outLeft = sizeof out;
        // The empty case passes a null input with a count of 0, which must succeed and write
        // nothing.
        EXPECT_EQ(0, conv.Iconv(in.empty() ? nullptr : &in[0], inLeft, out, outLeft));
        EXPECT_EQ(0u, inLeft);
        // The bytes written are the capacity less what is left: for the first case 64 - 58 = 6.
        EXPECT_EQ(c.out, std::string(out, sizeof out - outLeft));
    }

    // The same object is reopened for the opposite direction without an explicit close.
    ASSERT_EQ(0, conv.OpenUTF8ToGBKIconv());
    std::string in = kNiHaoUtf8;
    char out[8];
    unsigned inLeft = static_cast<unsigned>(in.size()), outLeft = sizeof out;
    EXPECT_EQ(0, conv.Iconv(&in[0], inLeft, out, outLeft));
    EXPECT_EQ(kNiHaoGbk, std::string(out, sizeof out - outLeft));

    conv.CloseIconvCD();
    EXPECT_FALSE(conv.IsOpen());
    // Closing a converter that is already closed must do no harm.
    conv.CloseIconvCD();
}

TEST(CharsetConvert, OutputFullIsAFailure)
{
    CCharsetConvert conv;
    ASSERT_EQ(0, conv.OpenGBKToUTF8Iconv());
    std::string in = kNiHaoGbk + kNiHaoGbk;
    char out[4];
    unsigned inLeft = static_cast<unsigned>(in.size()), outLeft = sizeof out;
    // The first character takes 3 of the 4 output bytes, and the second needs 3 more where only 1
    // is left.
    EXPECT_EQ(-1, conv.Iconv(&in[0], inLeft, out, outLeft));
    // What fit is there, and what did not fit is reported unconsumed.
    EXPECT_EQ("\xE4\xBD\xA0", std::string(out, sizeof out - outLeft));
    // Only the first two-byte character counts as consumed: 8 - 2 = 6.
    EXPECT_EQ(6u, inLeft);
}

TEST(CharsetConvert, MoveHandsTheDescriptorOver)
{
    CCharsetConvert a;
    ASSERT_EQ(0, a.OpenGBKToUTF8Iconv());
    CCharsetConvert b(std::move(a));
    EXPECT_FALSE(a.IsOpen());
    EXPECT_TRUE(b.IsOpen());
    CCharsetConvert c;
    ASSERT_EQ(0, c.OpenUTF8ToGBKIconv());
    c = std::move(b); // c's own descriptor is closed first
    EXPECT_FALSE(b.IsOpen());
    EXPECT_TRUE(c.IsOpen());
    std::string in = kNiHaoGbk;
    char out[16];
    unsigned inLeft = 4, outLeft = sizeof out;
    // c was opened for UTF-8 to GBK, so a correct result in the other direction shows that it now
    // works with the descriptor that began in a.
    EXPECT_EQ(0, c.Iconv(&in[0], inLeft, out, outLeft));
    EXPECT_EQ(kNiHaoUtf8, std::string(out, sizeof out - outLeft));
}
