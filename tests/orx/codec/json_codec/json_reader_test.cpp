// JSON reader: tokens, names, strings, numbers, skipping, value binding and record decoding,
// including the lenient forms callers rely on and the refusals of bad input.
#include "orx/codec/codec_test_records.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The text in a heap block of exactly its size, so reads past it are caught by the sanitizer.
class Input {
public:
    // Empty text still gets a block of one byte, but the reader is told length 0, so touching that
    // byte is a mistake in the reader.
    explicit Input(const std::string &text) : m_buf(new char[text.size() ? text.size() : 1])
    {
        std::memcpy(m_buf.get(), text.data(), text.size());
        m_reader = create_json_reader(m_buf.get(), static_cast<unsigned>(text.size()));
    }
    // The body runs before m_buf is released, so the reader goes while its text still exists. The
    // unique_ptr also makes Input non-copyable, so the reader is freed once.
    ~Input() { json_reader_free(m_reader); }
    SJsonReader *r() const { return m_reader; }
    // The unread tail, which shows how far a call consumed the text.
    std::string Rest() const { return std::string(m_reader->text + m_reader->position, Left()); }
    unsigned Left() const { return m_reader->length - m_reader->position; }

private:
    std::unique_ptr<char[]> m_buf;
    SJsonReader *m_reader;
};

// Copies the viewed bytes out of the text. A length of -1 can occur, and passed on unchecked it
// would turn into a huge size.
std::string View(const st_json_buf &v) { return std::string(v.ptr, v.len > 0 ? v.len : 0); }

TEST(JsonReader, TokenKinds)
{
    // The first byte after the blanks decides the kind, so "t" alone is already a boolean token
    // and "-" a number. Blanks are space, tab, CR and LF; a vertical tab is not among them. A 0xff
    // byte ends the text even when more follows.
    const struct {
        std::string text;
        int kind;
    } cases[] = {
        {"{", JSON_TOKEN_OBJECT_BEGIN}, {"}", JSON_TOKEN_OBJECT_END}, {"[", JSON_TOKEN_ARRAY_BEGIN},
        {"]", JSON_TOKEN_ARRAY_END},    {",", JSON_TOKEN_COMMA},      {":", JSON_TOKEN_COLON},
        {"\"", JSON_TOKEN_STRING},      {"-", JSON_TOKEN_NUMBER},     {"7", JSON_TOKEN_NUMBER},
        {"t", JSON_TOKEN_BOOLEAN},      {"f", JSON_TOKEN_BOOLEAN},    {"n", JSON_TOKEN_NULL},
        {"+1", JSON_TOKEN_OTHER},       {".5", JSON_TOKEN_OTHER},     {"", JSON_TOKEN_END},
        {" \t\r\n", JSON_TOKEN_END},    {"\xff{", JSON_TOKEN_END},    {" \t\r\n{", JSON_TOKEN_OBJECT_BEGIN},
        {"\v{", JSON_TOKEN_OTHER},
    };
    for (const auto &c : cases) {
        Input in(c.text);
        EXPECT_EQ(json_reader_next_no_move(in.r()), c.kind) << c.text;
        // Taken after the peek, so the check below concerns json_reader_next alone.
        unsigned before = in.r()->position;
        EXPECT_EQ(json_reader_next(in.r()), c.kind) << c.text;
        // The position is not checked for 0xff, where the end comes from a byte in the text.
        if (c.kind == JSON_TOKEN_END && c.text.find('\xff') == std::string::npos) {
            EXPECT_EQ(in.r()->position, before) << c.text; // the end consumes nothing
        }
    }
}

TEST(JsonReader, MemberNames)
{
    const struct {
        std::string text;
        int rc;
        std::string name;
        std::string rest;
    } cases[] = {
        {R"("abc":1)", 0, "abc", ":1"},
        {R"( , "abc":1)", 0, "abc", ":1"},
        {R"("":1)", 0, "", ":1"},
        {R"("a\"b":1)", 0, "a\\", "b\":1"}, // no escapes in names
        {R"(,,"a")", -1, "", ""},
        {R"(abc)", -1, "", ""},
        {R"("abc)", -1, "", ""},
        {"\"ab\xff\"", -1, "", ""},
    };
    for (const auto &c : cases) {
        Input in(c.text);
        st_json_buf v{nullptr, 0};
        ASSERT_EQ(json_reader_get_name(v, in.r()), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(View(v), c.name) << c.text;
            EXPECT_EQ(in.Rest(), c.rest) << c.text;
        }
    }
}

TEST(JsonReader, StringsAreUnescapedInPlace)
{
    const struct {
        std::string text;
        int rc;
        std::string value;
    } cases[] = {
        {R"("plain")", 0, "plain"},
        {R"("")", 0, ""},
        {R"("q\"b\\s\/t\tn\nr\rf\fb\b")", 0, "q\"b\\s/t\tn\nr\rf\fb\b"},
        {R"("\u0041\u00e9\u4e2d")", 0, "A\xc3\xa9\xe4\xb8\xad"},
        {R"("\ud83d\ude00!")", 0, "\xf0\x9f\x98\x80!"},
        {R"("\uD83D\uDE00")", 0, "\xf0\x9f\x98\x80"},
        {R"("x\ud83dy")", 0, "x\xef\xbf\xbdy"},       // lone high surrogate
        {R"("\ude00")", 0, "\xef\xbf\xbd"},           // lone low surrogate
        {R"("\ud83d\u0041")", 0, "\xef\xbf\xbd" "A"}, // high surrogate then a plain unit
        {R"("\u0000z")", 0, std::string("\0z", 2)},
        {R"("\u12")", 0, "\\u12"},   // not an escape: kept
        {R"("\x\q")", 0, "\\x\\q"},  // unknown escapes kept
        {"\"raw\x01\xe4\xb8\xad\"", 0, "raw\x01\xe4\xb8\xad"},
        {R"("abc)", -1, ""},
        {R"("abc\)", -1, ""},
        {R"("ab\")", -1, ""},
        {"\"a\xff\"", -1, ""},
        {R"(abc")", -1, ""},
    };
    for (const auto &c : cases) {
        Input in(c.text);
        st_json_buf v{nullptr, 0};
        ASSERT_EQ(json_reader_get_string(v, in.r()), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(View(v), c.value) << c.text;
        }
        // Checked for the refused texts too: a failure must not push the position past the end, or
        // a later read would start outside the buffer.
        EXPECT_LE(in.r()->position, in.r()->length) << c.text;
    }
}

// Removing escapes shortens a string where it stands; the freed bytes become blanks, so the
// rest of the text and earlier views stay where they were (no move of the whole tail).
TEST(JsonReader, UnescapingLeavesTheRestOfTheTextInPlace)
{
    Input in(R"("a\nb\u00e9",12,"c\td")");
    // A copy taken before reading, because unescaping rewrites the text itself; just its size is
    // used below.
    const std::string whole = std::string(in.r()->text, in.r()->length);
    st_json_buf first, second;
    ASSERT_EQ(json_reader_get_string(first, in.r()), 0);
    EXPECT_EQ(View(first), "a\nb\xc3\xa9");
    EXPECT_EQ(in.r()->length, whole.size());
    EXPECT_EQ(in.Rest(), R"(,12,"c\td")");
    EXPECT_EQ(json_reader_next(in.r()), JSON_TOKEN_COMMA);
    int n = 0;
    ASSERT_EQ(JsonBindAttr(n, in.r()), 0);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(json_reader_next(in.r()), JSON_TOKEN_COMMA);
    ASSERT_EQ(json_reader_get_string(second, in.r()), 0);
    EXPECT_EQ(View(second), "c\td");
    // Read again after the second string was unescaped, because a caller may hold views of several
    // members at once.
    EXPECT_EQ(View(first), "a\nb\xc3\xa9");
    EXPECT_EQ(in.Left(), 0u);
    // The first string shrinks from 12 bytes with its quotes to 7 and leaves five blanks before
    // the comma. The second shrinks from 6 to 5 and leaves one at the end.
    EXPECT_EQ(std::string(in.r()->text, in.r()->length), "\"a\nb\xc3\xa9\"     ,12,\"c\td\" ");
}

// The opening quote as the last byte reports a view of length -1, which binders refuse.
TEST(JsonReader, QuoteAtTheEnd)
{
    Input in("\"");
    st_json_buf v{nullptr, 0};
    EXPECT_EQ(json_reader_get_string(v, in.r()), 0);
    // The call reports success here, so its result alone does not say that the view is usable; a
    // caller has to look at the length as well.
    EXPECT_EQ(v.len, -1);
    Input in2("\"");
    COrxString s("keep");
    EXPECT_EQ(JsonBindAttr(s, in2.r()), -1);
    // The refused bind must leave the old string in place.
    EXPECT_STREQ(s.c_str(), "keep");
}

TEST(JsonReader, NumbersBooleansNull)
{
    {
        Input in("-12.5e+3x");
        st_json_buf v;
        ASSERT_EQ(json_reader_get_number(v, in.r()), 0);
        // Sign, fraction and exponent belong to the view, and the first byte that cannot continue
        // a number ends it.
        EXPECT_EQ(View(v), "-12.5e+3");
        EXPECT_EQ(in.Rest(), "x");
    }
    {
        Input in("\"1\"");
        st_json_buf v;
        EXPECT_EQ(json_reader_get_number(v, in.r()), -1);
        // The refusal leaves the position alone, so the caller can still read the value as a
        // string.
        EXPECT_EQ(in.r()->position, 0u);
    }
    // The word is compared in full: "trux" and "falsy" begin like a boolean but are refused.
    const struct {
        std::string text;
        int rc;
        bool value;
    } bools[] = {{"true", 0, true}, {"false", 0, false}, {"tru", -1, false}, {"fals", -1, false},
                 {"trux", -1, false}, {"falsy", -1, false}, {"null", -1, false}};
    for (const auto &c : bools) {
        Input in(c.text);
        // Starts as false, so a refused "tru" that had already stored true would be noticed.
        bool b = false;
        EXPECT_EQ(json_reader_get_boolean(b, in.r()), c.rc) << c.text;
        EXPECT_EQ(b, c.value) << c.text;
    }
    // Blanks before the word are skipped, text after it is left alone, and the case of the letters
    // matters.
    const struct {
        std::string text;
        int rc;
    } nulls[] = {{"null", 0}, {"  null,", 0}, {"nul", -1}, {"nulL", -1}, {"true", -1}};
    for (const auto &c : nulls) {
        Input in(c.text);
        EXPECT_EQ(json_reader_get_null(in.r()), c.rc) << c.text;
    }
}

TEST(JsonReader, Utf8ConvertCheck)
{
    // The compiler turns the double backslashes into single ones, so the text is 14 bytes long:
    // the first 'u' is at index 2 with its digits from 3, and the second is at 9 with "zz12" from
    // 10.
    char text[] = "x\\u00e9 \\uzz12";
    const int len = static_cast<int>(std::strlen(text));
    EXPECT_TRUE(json_UTF8_convert(text, 3, len));   // "00e9", after the 'u'
    EXPECT_FALSE(json_UTF8_convert(text, 2, len));  // a backslash precedes
    EXPECT_FALSE(json_UTF8_convert(text, 10, len)); // "zz12"
    // Index 11 leaves three bytes, one too few for four digits.
    EXPECT_FALSE(json_UTF8_convert(text, len - 3, len));
    EXPECT_FALSE(json_UTF8_convert(text, -1, len));
}

TEST(JsonReader, SkipNode)
{
    // Skipping starts at the colon after a name and takes the colon and one value. The comma or
    // closing brace behind the value stays for the caller. Brackets count just outside strings, so
    // the skipper has to follow quotes and escapes as it goes.
    const struct {
        std::string text;
        int rc;
        std::string rest;
    } cases[] = {
        {R"(:"x}"}rest)", 0, "}rest"},
        {R"(:12.5,)", 0, ","},
        {R"(:true,)", 0, ","},
        {R"(:null})", 0, "}"},
        {R"(:{"a":"}"},)", 0, ","},                 // brace inside a string
        {R"(:{"a":"\"}{"},)", 0, ","},              // escaped quote before the brace
        {R"(:[1,"]",[2,{"b":"["}]],)", 0, ","},
        {R"(:{"a":{"b":[1,{"c":2}]}}x)", 0, "x"},
        {R"( : { } ,)", 0, " ,"},
        {R"("x")", -1, ""},                         // no colon
        {R"(:+1)", -1, ""},
        {R"(:tru)", -1, ""},
        {R"(:{"a":1)", -1, ""},
        {R"(:{"a":"})", -1, ""},
        {R"(:)", -1, ""},
    };
    for (const auto &c : cases) {
        Input in(c.text);
        ASSERT_EQ(JSON_CODE::SkipNode(in.r()), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(in.Rest(), c.rest) << c.text;
        }
    }
}

TEST(JsonReader, SkipNodeNestingIsCapped)
{
    // Objects and arrays alternate, so both kinds count towards the limit. A depth of 3 gives
    // :{"a":[{"a":1}]}.
    auto nested = [](unsigned depth) {
        std::string s = ":";
        for (unsigned i = 0; i < depth; ++i)
            s += i % 2 ? "[" : "{\"a\":";
        s += "1";
        // The test comes before the decrement, so the unsigned counter runs from depth - 1 down to
        // 0 and the brackets close in reverse order.
        for (unsigned i = depth; i-- > 0;)
            s += i % 2 ? "]" : "}";
        return s;
    };
    // The limit itself is still accepted; one level more is refused.
    Input ok(nested(ORX_JSON_MAX_DEPTH));
    EXPECT_EQ(JSON_CODE::SkipNode(ok.r()), 0);
    EXPECT_EQ(ok.Left(), 0u);
    Input deep(nested(ORX_JSON_MAX_DEPTH + 1));
    EXPECT_EQ(JSON_CODE::SkipNode(deep.r()), -1);
    // Without the cap, a skipper that recursed for each bracket could run out of stack here.
    Input hostile(":" + std::string(100000, '['));
    EXPECT_EQ(JSON_CODE::SkipNode(hostile.r()), -1);
}

// ---- value binding ----

template <class T> int Bind(const std::string &text, T &value)
{
    // The text is gone when this returns, so a bound string must hold its own copy of the
    // characters.
    Input in(text);
    return JsonBindAttr(value, in.r());
}

template <class T> struct NumCase {
    std::string text;
    int rc;
    T value; // expected; on failure the value must be left at its sentinel
};

// The sentinel is put in before each conversion and must still be there after a refusal. It should
// differ from the expected values, or a stray write could go unnoticed.
template <class T> void CheckNumbers(const char *type, const std::vector<NumCase<T>> &cases, T sentinel)
{
    for (const auto &c : cases) {
        T v = sentinel;
        EXPECT_EQ(Bind(c.text, v), c.rc) << type << " " << c.text;
        EXPECT_EQ(v, c.rc == 0 ? c.value : sentinel) << type << " " << c.text;
    }
}

TEST(JsonBind, Integers)
{
    // Conversion stops at the first byte that is not a digit, so "1e3" is 1 and a lone minus is 0.
    // INT_MIN has to be accepted although its digits without the sign do not fit an int.
    CheckNumbers<int>("int",
                      {{"12", 0, 12},
                       {"12.5", 0, 12},      // digits up to the first other byte
                       {"-12.5", 0, -12},
                       {"1e3", 0, 1},
                       {"-0", 0, 0},
                       {"-", 0, 0},
                       {"2147483647", 0, INT_MAX},
                       {"-2147483648", 0, INT_MIN},
                       {"2147483648", -1, 0},
                       {"-2147483649", -1, 0},
                       {"99999999999999999999999", -1, 0},
                       {"\"12\"", -1, 0},
                       {"null", -1, 0},
                       {"", -1, 0}},
                      77);
    // The range is that of the target type: 70000 must be refused, not wrapped to 70000 - 65536 =
    // 4464.
    CheckNumbers<short>("short",
                        {{"70000", -1, 0}, {"32767", 0, 32767}, {"-32768", 0, -32768}, {"-32769", -1, 0}}, 5);
    // A minus sign is refused for an unsigned type unless the value is zero.
    CheckNumbers<unsigned short>("ushort", {{"65535", 0, 65535}, {"65536", -1, 0}, {"-3", -1, 0}, {"-0", 0, 0}},
                                 9);
    CheckNumbers<unsigned int>("uint", {{"4294967295", 0, UINT_MAX}, {"4294967296", -1, 0}, {"-1", -1, 0}}, 9);
    // The values next to the limits do not fit the type, so overflow has to be noticed while the
    // digits are being added up.
    CheckNumbers<long long>("llong",
                            {{"-9223372036854775808", 0, LLONG_MIN},
                             {"9223372036854775807", 0, LLONG_MAX},
                             {"9223372036854775808", -1, 0},
                             {"-9223372036854775809", -1, 0}},
                            3);
    CheckNumbers<unsigned long long>(
        "ullong", {{"18446744073709551615", 0, ULLONG_MAX}, {"18446744073709551616", -1, 0}, {"-5", -1, 0}}, 3);
}

TEST(JsonBind, FloatingPoint)
{
    // Overflow is refused, but underflow gives 0. An exponent without digits is dropped, so "1.5e"
    // is 1.5. In the long case, 200 zeros put the 1 at 10^-201, and e200 brings it back to 10^-1,
    // so neither the digits nor the exponent may be judged alone.
    CheckNumbers<double>("double",
                         {{"1.5", 0, 1.5},
                          {"-0.25", 0, -0.25},
                          {"2.5E-3", 0, 0.0025},
                          {"1e22", 0, 1e22},
                          {"7", 0, 7},
                          {"1.5e", 0, 1.5},
                          {"-", 0, 0},
                          {"1e999", -1, 0},
                          {"-1e999", -1, 0},
                          {"1e-999", 0, 0},
                          {"0." + std::string(200, '0') + "1e200", 0, 1e-1},
                          {"true", -1, 0}},
                         42);
    // 1e39 fits a double but not a float, so it must be refused and not stored as infinity.
    CheckNumbers<float>("float", {{"1.5", 0, 1.5f}, {"3.4e38", 0, 3.4e38f}, {"1e39", -1, 0}, {"-1e39", -1, 0}},
                        42);
    // A number that ends the text: the conversion stays inside it.
    for (const char *text : {"3", "3.25", "-1e5"}) {
        // The buffer has no closing zero, so a conversion that expects one would read past the
        // block.
        double d = 0;
        EXPECT_EQ(Bind(text, d), 0) << text;
    }
}

TEST(JsonBind, StringsBooleansAndDates)
{
    COrxString s("old");
    EXPECT_EQ(Bind(R"("a\/b\u00e9")", s), 0);
    EXPECT_STREQ(s.c_str(), "a/b\xc3\xa9");
    // A number is not turned into a string, and the value from the previous bind survives.
    EXPECT_EQ(Bind("12", s), -1);
    EXPECT_STREQ(s.c_str(), "a/b\xc3\xa9");

    bool b = true;
    EXPECT_EQ(Bind("false", b), 0);
    EXPECT_FALSE(b);
    EXPECT_EQ(Bind("true", b), 0);
    EXPECT_TRUE(b);
    EXPECT_EQ(Bind("\"true\"", b), -1);

    ORX_CODEC::COrxDateTime dt;
    // The parts are taken from fixed places in a text of 19 characters, which is why the
    // separators may vary but a year of three digits needs its leading zero.
    EXPECT_EQ(Bind("\"2024-05-06 07:08:09\"", dt), 0);
    EXPECT_EQ(dt.m_year, 2024);
    EXPECT_EQ(dt.m_month, 5);
    EXPECT_EQ(dt.m_day, 6);
    EXPECT_EQ(dt.m_hour, 7);
    EXPECT_EQ(dt.m_minute, 8);
    EXPECT_EQ(dt.m_second, 9);
    EXPECT_EQ(Bind("\"999-01-02 03:04:05\"", dt), -1); // 18 characters
    // Still 2024: the refused text has changed nothing.
    EXPECT_EQ(dt.m_year, 2024);
    EXPECT_EQ(Bind("\"0999/01/02T03:04:05\"", dt), 0); // separators are not checked
    EXPECT_EQ(dt.m_year, 999);
    EXPECT_EQ(Bind("2024", dt), -1);

    ORX_CODEC::COrxDate d;
    // Eight characters where ten are needed; a month or day without its leading zero is refused.
    EXPECT_EQ(Bind("\"2021-3-4\"", d), -1);
    EXPECT_EQ(Bind("\"2021-03-04\"", d), 0);
    EXPECT_EQ(d.m_year, 2021);
    EXPECT_EQ(d.m_month, 3);
    EXPECT_EQ(d.m_day, 4);
    // The day is still 5, because a short month does not move the place where the day is read.
    EXPECT_EQ(Bind("\"2021-1x-05\"", d), 0); // digits up to the first other byte
    EXPECT_EQ(d.m_month, 1);
    EXPECT_EQ(d.m_day, 5);

    ORX_CODEC::COrxTime t;
    EXPECT_EQ(Bind("\"23:59:58\"", t), 0);
    EXPECT_EQ(t.m_hour, 23);
    EXPECT_EQ(t.m_minute, 59);
    EXPECT_EQ(t.m_second, 58);
    // Seven characters where eight are needed.
    EXPECT_EQ(Bind("\"23:59:5\"", t), -1);
}

TEST(JsonBind, ResetGivesDefaults)
{
    // Long enough to show that a reset returns the string to its inline storage and does not
    // merely set the length to 0.
    COrxString s(std::string(200, 'x').c_str());
    JsonBindAttr(s);
    EXPECT_EQ(s.length(), 0u);
    EXPECT_TRUE(s.is_inline());
    int i = 4;
    double d = 2;
    bool b = true;
    JsonBindAttr(i);
    JsonBindAttr(d);
    JsonBindAttr(b);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(d, 0);
    EXPECT_FALSE(b);
    ORX_CODEC::COrxDateTime dt;
    dt.m_year = 2000;
    dt.m_second = 3;
    JsonBindAttr(dt);
    // Two fields were changed, and comparing with a fresh object covers the rest as well.
    EXPECT_TRUE(dt == ORX_CODEC::COrxDateTime());
    ORX_CODEC::COrxDate day;
    day.m_day = 9;
    JsonBindAttr(day);
    // A date resets to the first day of 1970, not to zeros.
    EXPECT_EQ(day.m_year, 1970);
    EXPECT_EQ(day.m_day, 1);
}

// ---- records ----

template <class R> int Decode(const std::string &text, R &rec)
{
    // Clears what an earlier decode left in rec, so an absent member shows its default and not an
    // old value.
    JsonBindAttr(rec);
    Input in(text);
    return JsonBindAttr(rec, in.r());
}

TEST(JsonRecord, ReplyTable)
{
    // An object without members is accepted although both names are required, while one holding
    // just unknown names is refused. Of two equal names the first wins, and null counts as present
    // but leaves the default. A comma may be missing between members but may not follow the last
    // one.
    const struct {
        const char *name;
        std::string text;
        int rc;
        int code;
        const char *describe;
    } cases[] = {
        {"plain", R"({"nResultCode":0,"strResultDescribe":"ok"})", 0, 0, "ok"},
        {"blanks", " {\r\n\t\"nResultCode\" : 5 ,\n \"strResultDescribe\" : \"x\" } ", 0, 5, "x"},
        {"empty_object", "{}", 0, 0, ""},
        {"missing_required", R"({"a":1})", -1, 0, ""},
        {"one_required_missing", R"({"nResultCode":3})", -1, 3, ""},
        {"no_comma", R"({"nResultCode":1 "strResultDescribe":"x"})", 0, 1, "x"},
        {"trailing_comma", R"({"nResultCode":1,"strResultDescribe":"x",})", -1, 1, "x"},
        {"null_keeps_default", R"({"nResultCode":null,"strResultDescribe":"x"})", 0, 0, "x"},
        {"duplicate_keeps_first", R"({"nResultCode":1,"nResultCode":2,"strResultDescribe":"x"})", 0, 1, "x"},
        {"unknown_skipped", R"({"zz":[1,{"q":null}],"nResultCode":4,"strResultDescribe":"x","yy":false})", 0, 4,
         "x"},
        {"unknown_string_with_braces", R"({"zz":"}{][","nResultCode":4,"strResultDescribe":"x"})", 0, 4, "x"},
        {"unknown_object_with_braces", R"({"zz":{"q":"}}","r":"\"}"},"nResultCode":4,"strResultDescribe":"x"})",
         0, 4, "x"},
        {"wrong_kind", R"({"nResultCode":"4","strResultDescribe":"x"})", -1, 0, ""},
        {"out_of_range", R"({"nResultCode":2147483648,"strResultDescribe":"x"})", -1, 0, ""},
        {"reordered", R"({"strResultDescribe":"y","nResultCode":-1})", 0, -1, "y"},
        {"trailing_text_ignored", R"({"nResultCode":1,"strResultDescribe":"x"} garbage)", 0, 1, "x"},
        {"not_an_object", R"([1])", -1, 0, ""},
        {"unterminated", R"({"nResultCode":1,"strResultDescribe":"x")", -1, 1, "x"},
        {"bad_member_value", R"({"nResultCode":,"strResultDescribe":"x"})", -1, 0, ""},
    };
    for (const auto &c : cases) {
        SResultReply rec;
        EXPECT_EQ(Decode(c.text, rec), c.rc) << c.name;
        // Checked after failures too: members decoded before the error keep their values. The
        // unterminated text returns -1 yet leaves 1 and "x" in the record.
        EXPECT_EQ(rec.nResultCode, c.code) << c.name;
        EXPECT_STREQ(rec.strResultDescribe.c_str(), c.describe) << c.name;
    }
}

TEST(JsonRecord, OptionalMembers)
{
    SFullReply rec;
    // A failing optional member is logged, stays absent with its reset value, and the record goes on.
    ASSERT_EQ(Decode(R"({"nResultCode":0,"strResultDescribe":"","sCount":70000,"strNote":"n"})", rec), 0);
    // 70000 exceeds the short limit of 32767, so the member is treated as absent while strNote
    // after it is still decoded.
    EXPECT_FALSE(rec.bHasCount);
    EXPECT_EQ(rec.sCount, 0);
    EXPECT_TRUE(rec.bHasNote);
    EXPECT_STREQ(rec.strNote.c_str(), "n");

    // The same record is used again, so the note "n" from the first text must be gone.
    ASSERT_EQ(Decode(R"({"nResultCode":0,"strResultDescribe":"","sCount":null,"strNote":null})", rec), 0);
    EXPECT_FALSE(rec.bHasCount);
    EXPECT_FALSE(rec.bHasNote);
    // For an optional member, null means the same as leaving it out.
    EXPECT_EQ(rec.strNote.length(), 0u);
}

TEST(JsonRecord, RoundTripOfEveryValueType)
{
    SFullReply in;
    // Limits of the types are used where possible, because digits or signs are most easily lost
    // there.
    in.nResultCode = INT_MIN;
    // Mixes characters that need escaping, a control byte and a multi-byte character.
    in.strResultDescribe = "q\"\\/\t\x01 \xe4\xb8\xad";
    in.sLevel = -3;
    in.usPort = 8080;
    in.uFlags = 0x80000001u;
    in.llSize = LLONG_MIN;
    in.ullId = ULLONG_MAX;
    // 0.125 and -1234.5 have exact binary forms, so the comparisons below can ask for equality.
    in.fRate = 0.125f;
    in.dScore = -1234.5;
    in.dtStamp.m_year = 2024;
    in.dtStamp.m_second = 59;
    // Has to be written as 0999, since the date binder refuses fewer than ten characters.
    in.dDay.m_year = 999;
    in.tClock.m_minute = 30;
    in.bHasNote = true;
    // The temporary std::string lives until the end of the statement, long enough for its
    // characters to be copied.
    in.strNote = std::string(500, 'n').c_str();
    for (int i = 0; i < 3; ++i) {
        SItem item;
        item.nId = i;
        item.strName = "item";
        item.bOnline = i == 1;
        in.lstItem.push_back(item);
    }
    // The empty inner list sits between two filled ones, so losing it would shift the rows.
    in.lstGrid = {{1, -2}, {}, {3}};

    SJsonWriter *w = create_json_writer();
    JsonBindAttr(in, w);
    // Copied with its length before the writer, which owns the text, is freed.
    std::string text(w->text, w->length);
    json_writer_free(w);

    SFullReply out;
    ASSERT_EQ(Decode(text, out), 0) << text;
    EXPECT_EQ(out.nResultCode, in.nResultCode);
    EXPECT_TRUE(out.strResultDescribe == in.strResultDescribe);
    EXPECT_EQ(out.sLevel, in.sLevel);
    EXPECT_EQ(out.usPort, in.usPort);
    EXPECT_EQ(out.uFlags, in.uFlags);
    EXPECT_EQ(out.llSize, in.llSize);
    EXPECT_EQ(out.ullId, in.ullId);
    EXPECT_EQ(out.fRate, in.fRate);
    EXPECT_EQ(out.dScore, in.dScore);
    EXPECT_TRUE(out.dtStamp == in.dtStamp);
    EXPECT_TRUE(out.dDay == in.dDay);
    EXPECT_TRUE(out.tClock == in.tClock);
    EXPECT_TRUE(out.bHasNote);
    EXPECT_TRUE(out.strNote == in.strNote);
    // in.bHasCount was not set, so the absence must survive the trip as well.
    EXPECT_FALSE(out.bHasCount);
    EXPECT_EQ(out.lstItem, in.lstItem);
    EXPECT_EQ(out.lstGrid, in.lstGrid);
}

TEST(JsonRecord, Lists)
{
    // Elements read before an error stay in the list, so "[1,2" fails but leaves 1 and 2.
    const struct {
        std::string text;
        int rc;
        std::vector<int> value;
    } cases[] = {
        {"[]", 0, {}},
        {"[ ]", 0, {}},
        {"[1]", 0, {1}},
        {"[1,2,3]", 0, {1, 2, 3}},
        {"[1 2]", 0, {1, 2}}, // a missing comma is tolerated
        {"[1,\"x\"]", -1, {1}},
        {"[1,2", -1, {1, 2}},
        {"[null]", -1, {}},
        {"{}", -1, {9}},
    };
    for (const auto &c : cases) {
        // The 9 shows when old content is dropped: an opening bracket clears it, even if the first
        // element then fails, while "{}" is refused before the list is touched.
        std::vector<int> v{9};
        Input in(c.text);
        EXPECT_EQ(JsonBindAttr(v, in.r()), c.rc) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(JsonRecord, NestingIsCapped)
{
    // Each level is one record and one list.
    auto tree = [](unsigned levels) {
        // tree(1) is {"n":1,"lstChild":[{}]}, which is three deep: two for the level and one for
        // the innermost record.
        std::string s;
        for (unsigned i = 0; i < levels; ++i)
            s += "{\"n\":1,\"lstChild\":[";
        s += "{}";
        for (unsigned i = 0; i < levels; ++i)
            s += "]}";
        return s;
    };
    SNode ok;
    // With an even limit D, D/2 - 1 levels reach a depth of 2 * (D/2 - 1) + 1 = D - 1 and pass.
    EXPECT_EQ(Decode(tree(ORX_JSON_MAX_DEPTH / 2 - 1), ok), 0);
    SNode deep;
    // One level more reaches 2 * (D/2) + 1 = D + 1 and is refused.
    EXPECT_EQ(Decode(tree(ORX_JSON_MAX_DEPTH / 2), deep), -1);
    SNode hostile;
    EXPECT_EQ(Decode(tree(5000), hostile), -1);
    // Skipped unknown members count from the depth the record is at.
    std::string skipped = "{\"x\":" + std::string(ORX_JSON_MAX_DEPTH, '[') + std::string(ORX_JSON_MAX_DEPTH, ']') + "}";
    SNode s;
    // The record itself takes one level, so D brackets make D + 1.
    EXPECT_EQ(Decode(skipped, s), -1);
    std::string fits = "{\"x\":" + std::string(ORX_JSON_MAX_DEPTH - 1, '[') +
                       std::string(ORX_JSON_MAX_DEPTH - 1, ']') + "}";
    // D - 1 brackets inside the record reach exactly D, which is still allowed.
    EXPECT_EQ(Decode(fits, s), 0);
}

} // namespace
