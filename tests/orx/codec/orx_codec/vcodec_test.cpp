// Binary value codec: counted and C strings, blobs, date texts and big-endian numbers
// (the numbers packed by python3's struct module).
#include "orx/codec/orx_codec/orx_vcodec.h"
#include "orx/codec/codec_test_util.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// Message bytes in a heap block of exactly their size.
class Body {
public:
    // An empty message still gets a block of one byte, but its state has length 0, so nothing in
    // it can be read. The state starts out empty and is set once the bytes are in place.
    explicit Body(const std::string &bytes) : m_buf(new char[bytes.size() ? bytes.size() : 1]), m_state(nullptr, 0)
    {
        std::memcpy(m_buf.get(), bytes.data(), bytes.size());
        m_state = COrxDecodeState(m_buf.get(), static_cast<uint32_t>(bytes.size()));
    }
    // Returned by reference, so reads made through it move the cursor that consumed() reports.
    COrxDecodeState &state() { return m_state; }
    uint32_t consumed() const { return m_state.Consumed(); }

private:
    std::unique_ptr<char[]> m_buf;
    // Points into m_buf, so it must not be used after the Body is gone.
    COrxDecodeState m_state;
};

// Builds the four-byte big-endian length prefix: 3 becomes 00 00 00 03, the highest byte first.
std::string Be32(uint32_t n)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(n >> (24 - 8 * i));
    return s;
}

TEST(OrxVCodec, DecodeStateFields)
{
    char bytes[3] = {1, 2, 3};
    COrxDecodeState st(bytes, 3);
    EXPECT_EQ(st.m_nLength, 3u);
    EXPECT_EQ(st.m_pStart, bytes);
    EXPECT_EQ(st.m_pCursor, bytes);
    EXPECT_EQ(st.Remaining(), 3u);
    unsigned char b = 0;
    EXPECT_EQ(OrxVCodecBindAttr(b, st), 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(st.Remaining(), 2u);
    // A null start counts as an empty message, even though a length of 10 is given.
    COrxDecodeState empty(nullptr, 10);
    EXPECT_TRUE(empty.AtEnd());
    EXPECT_EQ(empty.Read(b), -1);
}

// A counted string is a four-byte length followed by that many bytes. If the prefix is incomplete,
// nothing is consumed. If the length exceeds what is left, the prefix stays consumed, so the
// cursor is at 4. The target keeps its old text in both cases.
TEST(OrxVCodec, CountedStrings)
{
    const struct {
        const char *name;
        std::string bytes;
        int rc;
        std::string value;
        uint32_t consumed;
    } cases[] = {
        {"empty", Be32(0) + "rest", 0, "", 4},
        {"text", Be32(3) + "abcd", 0, "abc", 7},
        {"exact", Be32(2) + "xy", 0, "xy", 6},
        {"embedded_nul", Be32(3) + std::string("a\0b", 3), 0, std::string("a\0b", 3), 7},
        {"too_long", Be32(5) + "abcd", -1, "keep", 4},
        {"huge_length", Be32(0xFFFFFFFFu) + "abcd", -1, "keep", 4},
        {"short_length", std::string("\0\0\0", 3), -1, "keep", 0},
        {"nothing", "", -1, "keep", 0},
    };
    for (const auto &c : cases) {
        Body body(c.bytes);
        COrxString s("keep");
        EXPECT_EQ(OrxVCodecBindAttr(s, body.state()), c.rc) << c.name;
        // Built from pointer and length, because the embedded_nul value would otherwise be cut
        // after its first character.
        EXPECT_EQ(std::string(s.c_str(), s.length()), c.value) << c.name;
        EXPECT_EQ(body.consumed(), c.consumed) << c.name;

        // A second body is needed, since the first one's cursor has already moved. The other
        // string type must give the same results.
        Body again(c.bytes);
        ORX_CODEC::COrxDateTimeString dts("keep");
        EXPECT_EQ(OrxVCodecBindAttr(dts, again.state()), c.rc) << c.name;
        EXPECT_EQ(std::string(dts.c_str(), dts.length()), c.value) << c.name;
    }
    // A long text goes to the heap like any other string.
    std::string big(1000, 'z');
    Body body(Be32(1000) + big);
    COrxString s;
    ASSERT_EQ(OrxVCodecBindAttr(s, body.state()), 0);
    EXPECT_EQ(std::string(s.c_str(), s.length()), big);
}

// A C string ends at its NUL, which is consumed along with the text, so "abc" takes 4 bytes. When
// no NUL is found within the target's capacity, the read fails without moving the cursor.
TEST(OrxVCodec, CStrings)
{
    const struct {
        const char *name;
        std::string bytes;
        int rc;
        std::string value;
        uint32_t consumed;
    } cases[] = {
        {"text", std::string("abc\0def", 7), 0, "abc", 4},
        {"empty", std::string("\0x", 2), 0, "", 1},
        {"fills_the_array", std::string("abcdefg\0", 8), 0, "abcdefg", 8},
        {"one_too_long", std::string("abcdefgh\0", 9), -1, "", 0},
        {"no_nul", "abc", -1, "", 0},
        {"nothing", "", -1, "", 0},
    };
    for (const auto &c : cases) {
        Body body(c.bytes);
        char dest[8];
        // The filler shows whether a failed read wrote anything into the array.
        std::memset(dest, '#', sizeof dest);
        EXPECT_EQ(OrxVCodecBindAttr(dest, body.state()), c.rc) << c.name;
        EXPECT_EQ(body.consumed(), c.consumed) << c.name;
        if (c.rc == 0) {
            EXPECT_STREQ(dest, c.value.c_str()) << c.name;
        }
        else
            EXPECT_EQ(std::string(dest, sizeof dest), std::string(8, '#')) << c.name; // untouched

        Body again(c.bytes);
        ORX_CODEC::COrxCStyleString cs("keep");
        int rc = OrxVCodecBindAttr(cs, again.state());
        // The string object has no fixed capacity, so only a missing NUL makes it fail. The
        // one_too_long row therefore succeeds here although it fails for the array of 8.
        bool fitsAnyString = c.bytes.find('\0') != std::string::npos;
        EXPECT_EQ(rc, fitsAnyString ? 0 : -1) << c.name;
        if (rc == 0) {
            EXPECT_EQ(std::string(cs.c_str()), c.bytes.substr(0, c.bytes.find('\0'))) << c.name;
        } else {
            EXPECT_STREQ(cs.c_str(), "keep") << c.name;
        }
    }
    // An explicit capacity bounds a plain pointer the same way.
    Body body(std::string("abcd\0", 5));
    char small[16];
    // Four characters and the NUL need a capacity of 5. The failed call leaves the cursor at the
    // start, so the next call can read the same text again.
    EXPECT_EQ(OrxVCodecBindAttr(small, 4, body.state()), -1);
    EXPECT_EQ(OrxVCodecBindAttr(small, 5, body.state()), 0);
    EXPECT_STREQ(small, "abcd");
}

TEST(OrxVCodec, Blobs)
{
    {
        Body body(Be32(0) + "x");
        ORX_CODEC::COrxBlob blob;
        EXPECT_EQ(OrxVCodecBindAttr(blob, body.state()), 0);
        // A length of zero gives a null pointer rather than an empty allocation, and only the
        // prefix is consumed.
        EXPECT_EQ(blob.m_pData, nullptr);
        EXPECT_EQ(blob.m_nLen, 0u);
        EXPECT_EQ(body.consumed(), 4u);
    }
    {
        // Zero and 0xff bytes check that the content is copied by count and not treated as text.
        Body body(Be32(3) + std::string("\x00\xff\x10", 3));
        ORX_CODEC::COrxBlob blob;
        ASSERT_EQ(OrxVCodecBindAttr(blob, body.state()), 0);
        ASSERT_EQ(blob.m_nLen, 3u);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(blob.m_pData), 3), std::string("\x00\xff\x10", 3));
        EXPECT_EQ(body.consumed(), 7u);
        // Reading again into the same blob releases the old bytes (the leak check sees it).
        Body second(Be32(2) + "hi");
        ASSERT_EQ(OrxVCodecBindAttr(blob, second.state()), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(blob.m_pData), blob.m_nLen), "hi");
        blob.FreeBuffer();
    }
    {
        // A length beyond the message is refused before anything is allocated.
        Body body(Be32(0x7FFFFFFFu) + "abc");
        ORX_CODEC::COrxBlob blob;
        EXPECT_EQ(OrxVCodecBindAttr(blob, body.state()), -1);
        EXPECT_EQ(blob.m_pData, nullptr);
        // As with counted strings, the prefix stays consumed after a refused length.
        EXPECT_EQ(body.consumed(), 4u);
    }
    {
        // Two bytes cannot hold the length prefix, so the cursor does not move.
        Body body(std::string("\0\0", 2));
        ORX_CODEC::COrxBlob blob;
        EXPECT_EQ(OrxVCodecBindAttr(blob, body.state()), -1);
        EXPECT_EQ(body.consumed(), 0u);
    }
}

// Each text is a fixed run of digits followed by one more byte that is consumed whatever its
// value: these cases use X, a NUL, a space and Z. That makes 9 bytes for a date, 7 for a time and
// 15 for both together. Without the extra byte the read fails.
TEST(OrxVCodec, DateAndTimeTexts)
{
    {
        Body body("20210119Xrest");
        ORX_CODEC::COrxDate d;
        ASSERT_EQ(OrxVCodecBindAttr(d, body.state()), 0);
        EXPECT_EQ(d.m_year, 2021);
        EXPECT_EQ(d.m_month, 1);
        EXPECT_EQ(d.m_day, 19);
        EXPECT_EQ(body.consumed(), 9u);
    }
    {
        Body body("20210119");
        ORX_CODEC::COrxDate d;
        EXPECT_EQ(OrxVCodecBindAttr(d, body.state()), -1);
        // The failed read leaves the default date in place.
        EXPECT_EQ(d.m_year, 1970);
        EXPECT_EQ(body.consumed(), 0u);
    }
    {
        // Fields stop at the first non-digit, like the C library's conversion.
        Body body(std::string("20x1 9-5\0", 9));
        ORX_CODEC::COrxDate d;
        ASSERT_EQ(OrxVCodecBindAttr(d, body.state()), 0);
        // The eight characters split into "20x1", " 9" and "-5". The first stops at x and gives
        // 20, the second skips its space, and the third is negative and wraps to 251 in the
        // unsigned day field.
        EXPECT_EQ(d.m_year, 20);
        EXPECT_EQ(d.m_month, 9);
        EXPECT_EQ(d.m_day, static_cast<uint8_t>(-5));
    }
    {
        Body body("070809 ");
        ORX_CODEC::COrxTime t;
        ASSERT_EQ(OrxVCodecBindAttr(t, body.state()), 0);
        EXPECT_EQ(t.m_hour, 7);
        EXPECT_EQ(t.m_minute, 8);
        EXPECT_EQ(t.m_second, 9);
        EXPECT_EQ(body.consumed(), 7u);
        Body shortBody("070809");
        EXPECT_EQ(OrxVCodecBindAttr(t, shortBody.state()), -1);
    }
    {
        Body body("20240506070809Z");
        ORX_CODEC::COrxDateTime dt;
        ASSERT_EQ(OrxVCodecBindAttr(dt, body.state()), 0);
        EXPECT_EQ(dt.m_year, 2024);
        EXPECT_EQ(dt.m_month, 5);
        EXPECT_EQ(dt.m_day, 6);
        EXPECT_EQ(dt.m_hour, 7);
        EXPECT_EQ(dt.m_minute, 8);
        EXPECT_EQ(dt.m_second, 9);
        EXPECT_EQ(body.consumed(), 15u);
        Body shortBody("20240506070809");
        EXPECT_EQ(OrxVCodecBindAttr(dt, shortBody.state()), -1);
    }
}

// Fixed-width numbers as python3's struct packs them in network order.
TEST(OrxVCodec, FixedWidthNumbersMatchPythonStruct)
{
    // The > sign selects big-endian order with standard sizes and no padding, so the 16 values
    // take 69 bytes. They are sent as hex because the raw bytes are not printable text.
    const char *script = R"PY(
import struct, sys
vals = (-128, 255, -32768, 65535, -2147483648, 4294967295,
        -9223372036854775808, 18446744073709551615, 1.5, -2.0 ** -20, 3.141592653589793,
        -1e300, 1, 0x0102, 0x01020304, 0x0102030405060708)
sys.stdout.write(struct.pack('>bBhHiIqQffdd?hiq', *vals).hex())
)PY";
    std::string hex;
    ASSERT_EQ(codec_test::RunPython(script, "", hex), 0) << hex;
    Body body(codec_test::FromHex(hex));
    COrxDecodeState &st = body.state();
    signed char i8 = 0;
    unsigned char u8 = 0;
    short i16 = 0;
    unsigned short u16 = 0;
    int i32 = 0;
    unsigned int u32 = 0;
    long long i64 = 0;
    unsigned long long u64 = 0;
    float f1 = 0, f2 = 0;
    double d1 = 0, d2 = 0;
    bool flag = false;
    short s = 0;
    int i = 0;
    long long l = 0;
    // The message carries no type marks, so the reads must follow the order of the pack format
    // exactly. One wrong width would shift every value after it.
    ASSERT_EQ(OrxVCodecBindAttr(i8, st), 0);
    ASSERT_EQ(OrxVCodecBindAttr(u8, st), 0);
    ASSERT_EQ(OrxVCodecBindAttr(i16, st), 0);
    ASSERT_EQ(OrxVCodecBindAttr(u16, st), 0);
    ASSERT_EQ(OrxVCodecBindAttr(i32, st), 0);
    ASSERT_EQ(OrxVCodecBindAttr(u32, st), 0);
    ASSERT_EQ(OrxVCodecBindAttr(i64, st), 0);
    ASSERT_EQ(OrxVCodecBindAttr(u64, st), 0);
    ASSERT_EQ(OrxVCodecBindAttr(f1, st), 0);
    ASSERT_EQ(OrxVCodecBindAttr(f2, st), 0);
    ASSERT_EQ(OrxVCodecBindAttr(d1, st), 0);
    ASSERT_EQ(OrxVCodecBindAttr(d2, st), 0);
    ASSERT_EQ(OrxVCodecBindAttr(flag, st), 0);
    ASSERT_EQ(OrxVCodecBindAttr(s, st), 0);
    ASSERT_EQ(OrxVCodecBindAttr(i, st), 0);
    ASSERT_EQ(OrxVCodecBindAttr(l, st), 0);
    // Reaching the end exactly confirms that the widths read add up to the bytes packed.
    EXPECT_TRUE(st.AtEnd());
    EXPECT_EQ(i8, -128);
    EXPECT_EQ(u8, 255);
    EXPECT_EQ(i16, SHRT_MIN);
    EXPECT_EQ(u16, 65535);
    EXPECT_EQ(i32, INT_MIN);
    EXPECT_EQ(u32, UINT_MAX);
    EXPECT_EQ(i64, LLONG_MIN);
    EXPECT_EQ(u64, ULLONG_MAX);
    EXPECT_EQ(f1, 1.5f);
    // Powers of two like this one are exact in a float, so plain equality is enough.
    EXPECT_EQ(f2, -std::ldexp(1.0f, -20));
    EXPECT_EQ(d1, 3.141592653589793);
    EXPECT_EQ(d2, -1e300);
    EXPECT_TRUE(flag);
    // The bytes in these last three values all differ, so a wrong byte order shows: swapped, this
    // one would read 0x0201.
    EXPECT_EQ(s, 0x0102);
    EXPECT_EQ(i, 0x01020304);
    EXPECT_EQ(l, 0x0102030405060708LL);
}

// Each row offers one byte less than its type needs, and the read must fail without consuming
// those bytes. With one byte more it must succeed and use up the message.
TEST(OrxVCodec, FixedWidthReadsNeedTheirBytes)
{
    const struct {
        const char *name;
        // The number of bytes offered, one short of the width: 3 for a four-byte int.
        unsigned have;
        std::function<int(COrxDecodeState &)> read;
    } cases[] = {
        {"byte", 0, [](COrxDecodeState &s) { unsigned char v; return OrxVCodecBindAttr(v, s); }},
        {"short", 1, [](COrxDecodeState &s) { short v; return OrxVCodecBindAttr(v, s); }},
        {"int", 3, [](COrxDecodeState &s) { int v; return OrxVCodecBindAttr(v, s); }},
        {"float", 3, [](COrxDecodeState &s) { float v; return OrxVCodecBindAttr(v, s); }},
        {"long long", 7, [](COrxDecodeState &s) { long long v; return OrxVCodecBindAttr(v, s); }},
        {"double", 7, [](COrxDecodeState &s) { double v; return OrxVCodecBindAttr(v, s); }},
    };
    for (const auto &c : cases) {
        Body body(std::string(c.have, '\x01'));
        EXPECT_EQ(c.read(body.state()), -1) << c.name;
        EXPECT_EQ(body.consumed(), 0u) << c.name;
        Body enough(std::string(c.have + 1, '\x01'));
        EXPECT_EQ(c.read(enough.state()), 0) << c.name;
        EXPECT_TRUE(enough.state().AtEnd()) << c.name;
    }
}

} // namespace
