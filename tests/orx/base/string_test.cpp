/*
 * Pins down the behaviour of COrxString that callers can observe: where the text is stored, how
 * capacity grows, and what searching, ordering, trimming and number formatting return. Short text
 * lives inside the object and longer text in a heap block, so many cases sit right at the length
 * where one gives way to the other. Others pass the string its own text as the source, where
 * storage could change while it is being read.
 */
#include "orx/base/orx_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Copies by length, so text after an embedded NUL still takes part in the comparison.
std::string S(const COrxString &s) { return std::string(s.c_str(), s.length()); }
}

TEST(OrxString, StorageMovesBetweenInlineAndHeap)
{
    // 127 characters plus the NUL are the most that stay inline; one more moves the text to the
    // heap.
    COrxString s(std::string(127, 'a').c_str());
    EXPECT_TRUE(s.is_inline());
    s += 'b';
    EXPECT_FALSE(s.is_inline());
    EXPECT_EQ(s.capacity(), 192);
    EXPECT_EQ(s.length(), 128u);
    EXPECT_EQ(S(s), std::string(127, 'a') + "b");
    s.TrimRight(1);
    EXPECT_TRUE(s.is_inline());
    EXPECT_EQ(S(s), std::string(127, 'a'));

    COrxString t(std::string(200, 'x').c_str());
    t.TrimLeft(73); // 127 left: back inline
    EXPECT_TRUE(t.is_inline());
    EXPECT_EQ(S(t), std::string(127, 'x'));
}

TEST(OrxString, CapacityStepsOf64)
{
    // Capacity counts the NUL and rounds up to a multiple of 64: 191 + 1 fits 192 exactly, while
    // 192 + 1 needs 256.
    struct Case { unsigned len; int cap; } cases[] = {{128, 192}, {191, 192}, {192, 256}, {1000, 1024}};
    for (auto c : cases) {
        COrxString s;
        std::string text(c.len, 'q');
        s.assign(text.c_str(), c.len);
        EXPECT_EQ(s.capacity(), c.cap) << c.len;
        EXPECT_EQ(S(s), text);
    }
    // Appending keeps the block while it has room, then grows it.
    COrxString s(std::string(130, 'z').c_str());
    s.append(std::string(61, 'y').c_str(), 61); // 191 + NUL fits 192
    EXPECT_EQ(s.capacity(), 192);
    s += 'w';
    EXPECT_EQ(s.capacity(), 256);
    EXPECT_EQ(s.length(), 192u);
}

TEST(OrxString, AssignFromRangeOfItself)
{
    COrxString s(std::string(300, 'a').append("tail").c_str());
    // The source lies in the heap block that the move to inline storage gives up, so the four
    // bytes must be copied out before that block is released.
    s.assign(s.c_str() + 300, 4); // heap to inline
    EXPECT_EQ(S(s), "tail");
    COrxString big((std::string(150, 'b') + std::string(150, 'c')).c_str());
    big.assign(big.c_str() + 150, 150); // stays on the heap, overlapping source
    EXPECT_EQ(S(big), std::string(150, 'c'));
    COrxString self(std::string(100, 'd').c_str());
    self += self; // grows out of the inline buffer from its own text
    EXPECT_EQ(S(self), std::string(200, 'd'));
    // This time the source text starts out on the heap, since 200 characters exceed the inline
    // limit.
    self += self;
    EXPECT_EQ(S(self), std::string(400, 'd'));
}

TEST(OrxString, IndexAndOrder)
{
    COrxString abc("abc"), ab("ab"), empty;
    // Indexing at the length gives the NUL and beyond it 0xFF, but an empty string gives 0xFF even
    // at index 0.
    EXPECT_EQ(abc[3], '\0');
    EXPECT_EQ(abc[4], static_cast<char>(0xFF));
    EXPECT_EQ(empty[0], static_cast<char>(0xFF));
    EXPECT_TRUE(ab < abc);
    EXPECT_FALSE(abc < ab);
    EXPECT_TRUE(abc > ab);
    EXPECT_FALSE(ab > abc);
    COrxString abc2("abc");
    EXPECT_FALSE(abc < abc2);
    EXPECT_FALSE(abc > abc2);
    EXPECT_TRUE(abc == abc2);
    // Bytes compare unsigned: 0xE4 sorts after 'z'.
    EXPECT_TRUE(COrxString("z") < COrxString("\xE4"));
    // Embedded NUL is part of equality.
    COrxString n1("a\0b", 3), n2("a\0c", 3);
    EXPECT_FALSE(n1 == n2);
    EXPECT_TRUE(n1 < n2);
}

TEST(OrxString, FindAndSubstrTables)
{
    const unsigned npos = COrxString::npos;
    // A start equal to the length finds nothing, as with start 5 in "hello".
    struct FindCh { const char *s; char c; unsigned start; unsigned want; } chars[] = {
        {"hello", 'x', 5, npos}, {"hello", 'l', 0, 2}, {"hello", 'l', 3, 3}, {"hello", 'o', 5, npos},
        {"", 'a', 0, npos},
    };
    for (auto &c : chars)
        EXPECT_EQ(COrxString(c.s).find(c.c, c.start), c.want) << c.s << " " << c.c;
    // An empty search text is found at 0, except in an empty string, where the result is npos.
    struct FindStr { const char *s, *sub; unsigned want; } strs[] = {
        {"hello", "", 0}, {"", "", npos}, {"", "a", npos}, {"hello", "llo", 2}, {"hello", "lol", npos},
    };
    for (auto &c : strs)
        EXPECT_EQ(COrxString(c.s).find(COrxString(c.sub)), c.want) << c.s << "/" << c.sub;
    EXPECT_EQ(COrxString("a/b/c").find_r('/'), 3u);
    EXPECT_EQ(COrxString("abc").find_r('/'), npos);

    // A length that runs past the end gives an empty result, not a shortened one: 2 + 5 = 7
    // exceeds 6. Only npos means "up to the end".
    struct Sub { const char *s; unsigned pos, len; const char *want; } subs[] = {
        {"abcdef", 2, 5, ""}, {"abcdef", 2, npos, "cdef"}, {"abcdef", 7, npos, ""},
        {"abcdef", 0, 6, "abcdef"}, {"abcdef", 6, 0, ""}, {"abcdef", 1, 2, "bc"},
    };
    for (auto &c : subs) {
        EXPECT_EQ(S(COrxString(c.s).substr(c.pos, c.len)), c.want) << c.pos << "," << c.len;
        // The old content shows that the output is replaced even when the result is empty.
        COrxString out("previous");
        COrxString(c.s).substr(out, c.pos, c.len);
        EXPECT_EQ(S(out), c.want);
    }
}

TEST(OrxString, TrimCaseAndNumbers)
{
    COrxString s("  a b  ");
    s.TrimLeft();
    EXPECT_EQ(S(s), "a b  ");
    s.TrimRight();
    EXPECT_EQ(S(s), "a b");
    // Trimming without a count removes spaces only, so the tab stays.
    COrxString tabs("\ta\t");
    tabs.TrimLeft();
    EXPECT_EQ(S(tabs), "\ta\t");
    COrxString t("abc");
    t.TrimLeft(0);
    EXPECT_EQ(S(t), "abc");
    // A count above the length empties the string.
    t.TrimRight(10);
    EXPECT_EQ(S(t), "");

    // Only ASCII letters change case; the two high bytes must survive both conversions.
    COrxString m("MiXeD-\xC4\xE3");
    m.MakeLower();
    EXPECT_EQ(S(m), "mixed-\xC4\xE3");
    m.MakeUpper();
    EXPECT_EQ(S(m), "MIXED-\xC4\xE3");

    COrxString d;
    d = 1.0;
    EXPECT_EQ(S(d), "1.00000000");
    // For a double, << replaces the content as assignment does, while += further down appends.
    d << 1.5;
    EXPECT_EQ(S(d), "1.50000000");
    // With eight decimals this value needs 41 + 1 + 8 = 50 characters, and the text is cut at 31,
    // before the decimal point is reached.
    d = 1e40;
    EXPECT_EQ(d.length(), 31u);
    EXPECT_EQ(S(d), std::string("10000000000000000303786028427003666890752.00000000").substr(0, 31));
    COrxString a("x=");
    // A short is appended as decimal digits, here its lowest value, whereas a char is appended as
    // itself.
    a += static_cast<short>(-32768);
    a += ',';
    a += -0.25;
    EXPECT_EQ(S(a), "x=-32768,-0.25000000");
    d = 'c';
    EXPECT_EQ(S(d), "c");
}

TEST(OrxString, NposCanBeBoundToAReference)
{
    // Bound to references (as the assertion macros do): needs the constant's definition.
    const unsigned &npos = COrxString::npos;
    EXPECT_EQ(COrxString::npos, COrxString("abc").find('z'));
    EXPECT_EQ(0xFFFFFFFFu, npos);
}
