// JSON writer: byte-exact outputs, checked again by python3's json module, and buffer growth.
#include "orx/codec/codec_test_records.h"
#include "orx/codec/codec_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include "support/orx_test_workroot.h"

namespace {

// Pairs create_json_writer with json_writer_free, so the writer is released even when an ASSERT
// macro returns from a test early.
struct WriterDeleter {
    void operator()(SJsonWriter *w) const { json_writer_free(w); }
};
using WriterPtr = std::unique_ptr<SJsonWriter, WriterDeleter>;

// Copies exactly length bytes instead of stopping at a NUL, so a stray zero byte in the output
// would show up in a comparison.
std::string Text(const SJsonWriter *w) { return std::string(w->text, w->length); }

// Works for types that have a JsonBindAttr overload for the writer. Each call uses a new writer,
// so the result holds the bytes of this one value and nothing left from an earlier one.
template <class T> std::string Encode(const T &value)
{
    WriterPtr w(create_json_writer());
    JsonBindAttr(value, w.get());
    return Text(w.get());
}

std::string EncodeString(const std::string &s)
{
    WriterPtr w(create_json_writer());
    json_writer_write_string(s.data(), static_cast<unsigned>(s.size()), w.get());
    return Text(w.get());
}

// The casts narrow without a range check, so callers have to pass values that fit: the year in 16
// signed bits, the other fields in 8 unsigned bits.
ORX_CODEC::COrxDateTime MakeDateTime(int y, int mo, int d, int h, int mi, int s)
{
    ORX_CODEC::COrxDateTime v;
    v.m_year = static_cast<int16_t>(y);
    v.m_month = static_cast<uint8_t>(mo);
    v.m_day = static_cast<uint8_t>(d);
    v.m_hour = static_cast<uint8_t>(h);
    v.m_minute = static_cast<uint8_t>(mi);
    v.m_second = static_cast<uint8_t>(s);
    return v;
}

// One row of the output table. The write function is stored rather than its result, because both
// table tests call it and each call encodes afresh.
struct WriterCase {
    const char *name;
    std::function<std::string()> write;
    std::string expected;
    // python3's compact re-dump gives the same bytes (false where python shortens floats).
    bool canonical;
};

// Builds the table shared by the byte-exact test and the python test. A new row is picked up by
// both, so its output must be valid JSON and its canonical flag must be right.
std::vector<WriterCase> WriterCases()
{
    // Integer fields are set to the limits of their types, so a wrong width or signedness changes
    // the expected text.
    SFullReply full;
    full.nResultCode = -7;
    full.strResultDescribe = "done";
    full.sLevel = SHRT_MIN;
    full.usPort = 65535;
    full.uFlags = UINT_MAX;
    full.llSize = LLONG_MIN;
    full.ullId = ULLONG_MAX;
    full.fRate = 1.5f;
    full.dScore = -0.25;
    full.dtStamp = MakeDateTime(2024, 5, 6, 7, 8, 9);
    // Only the year is set. Month and day keep their defaults of 1, which gives "0999-01-01" in
    // the expected text. The clock below likewise shows zero minutes and seconds.
    full.dDay.m_year = 999;
    full.tClock.m_hour = 23;
    // The flag does not appear in the expected text; only sCount does.
    full.bHasCount = true;
    full.sCount = 3;
    SItem a;
    a.nId = 1;
    a.strName = "a";
    full.lstItem.push_back(a);
    // The empty middle row checks that an inner list without elements still writes its brackets
    // and its comma: [[1,2],[],[3]].
    full.lstGrid = {{1, 2}, {}, {3}};

    // Floating values have eight decimals within a limit of 31 characters. For 1e22 the 23 digits
    // and the point leave room for seven decimals. -1e-10 rounds to zero but keeps its sign. The
    // full record is captured by copy, because the lambda is called after this function has
    // returned.
    return {
        {"result_only_reply",
         [] {
             SResultReply r;
             r.strResultDescribe = "ok";
             return Encode(r);
         },
         R"({"nResultCode":0,"strResultDescribe":"ok"})", true},
        {"empty_record",
         [] {
             WriterPtr w(create_json_writer());
             json_writer_write_start_token(w.get());
             json_writer_write_end_token(w.get());
             return Text(w.get());
         },
         "{}", true},
        {"empty_list", [] { return Encode(std::vector<int>()); }, "[]", true},
        {"all_optionals_absent",
         [] {
             WriterPtr w(create_json_writer());
             json_writer_write_start_token(w.get());
             // With the presence flag false neither the name nor the value is written, so the
             // braces stay empty.
             JsonEncodeOptional(1, false, ORX_JSON_NAME("a"), w.get());
             json_writer_write_end_token(w.get());
             return Text(w.get());
         },
         "{}", true},
        {"one_element_list", [] { return Encode(std::vector<int>{5}); }, "[5]", true},
        {"full_record", [full] { return Encode(full); },
         R"({"nResultCode":-7,"strResultDescribe":"done","sLevel":-32768,"usPort":65535,)"
         R"("uFlags":4294967295,"llSize":-9223372036854775808,"ullId":18446744073709551615,)"
         R"("fRate":1.50000000,"dScore":-0.25000000,"dtStamp":"2024-05-06 07:08:09",)"
         R"("dDay":"0999-01-01","tClock":"23:00:00","sCount":3,)"
         R"("lstItem":[{"nId":1,"strName":"a","bOnline":false}],"lstGrid":[[1,2],[],[3]]})",
         false},
        {"int_min", [] { return Encode(INT_MIN); }, "-2147483648", true},
        {"llong_min", [] { return Encode(LLONG_MIN); }, "-9223372036854775808", true},
        {"zero", [] { return Encode(0); }, "0", true},
        {"float_eight_decimals", [] { return Encode(1.5f); }, "1.50000000", false},
        {"double_1e22_cut_to_31", [] { return Encode(1e22); }, "10000000000000000000000.0000000", false},
        {"double_tiny_negative", [] { return Encode(-1e-10); }, "-0.00000000", false},
        {"double_nan_as_null", [] { return Encode(std::nan("")); }, "null", true},
        {"double_inf_as_null", [] { return Encode(std::numeric_limits<double>::infinity()); }, "null", true},
        {"booleans", [] { return Encode(true) + "," + Encode(false); }, "true,false", false},
        {"short_escapes_solidus_raw", [] { return EncodeString("\"\\\t/\b\f\n\r"); }, R"("\"\\\t/\b\f\n\r")",
         true},
        {"control_bytes_as_u00xx",
         [] { return EncodeString(std::string("a\x01z\x1f\x7f", 5) + std::string(1, '\0')); },
         "\"a\\u0001z\\u001f\x7f\\u0000\"", true},
        {"utf8_raw", [] { return EncodeString("\xe4\xb8\xad\xe6\x96\x87"); }, "\"\xe4\xb8\xad\xe6\x96\x87\"", true},
        {"datetime_year_999", [] { return Encode(MakeDateTime(999, 1, 2, 3, 4, 5)); }, "\"999-01-02 03:04:05\"",
         true},
        {"date_year_999",
         [] {
             // A date pads its year to four digits, giving 0999, while the date-time row above
             // prints the same year as 999.
             ORX_CODEC::COrxDate d;
             d.m_year = 999;
             d.m_month = 12;
             d.m_day = 31;
             return Encode(d);
         },
         "\"0999-12-31\"", true},
        {"new_time", [] { return Encode(ORX_CODEC::COrxTime()); }, "\"00:00:00\"", true},
        {"long_string_value", [] { return Encode(COrxString(std::string(300, 'x').c_str())); },
         "\"" + std::string(300, 'x') + "\"", true},
    };
}

TEST(JsonWriter, OutputsAreByteExact)
{
    for (const WriterCase &c : WriterCases())
        EXPECT_EQ(c.write(), c.expected) << c.name;
}

// Every output parses with python3's json module; where python's compact dump is the same
// text, the bytes must match, which also checks what each escape means.
TEST(JsonWriter, OutputsParseWithPython)
{
    // The table is kept in a variable because the answer lines are matched to its rows by index
    // further down.
    std::vector<WriterCase> cases = WriterCases();
    // Each output is stored as one line of hex, so no byte in it can be taken for a line break.
    std::string path = codec_test::TempPath("writer_outputs");
    {
        // The inner block closes the file, and so flushes it, before python opens it.
        std::ofstream f(path, std::ios::binary);
        for (const WriterCase &c : cases)
            f << codec_test::ToHex(c.write()) << "\n";
    }
    // Parse errors are caught per line, so each input line gives one answer line. Compact
    // separators and ensure_ascii=False make python write its text in the writer's own style, with
    // UTF-8 left raw.
    const char *script = R"PY(
import json, sys
for line in open(sys.argv[1]):
    text = bytes.fromhex(line.strip()).decode('utf-8')
    try:
        # the writer's booleans case is two values; wrap it so it is one document
        obj = json.loads('[' + text + ']')[0] if text == 'true,false' else json.loads(text)
        print('OK ' + json.dumps(obj, ensure_ascii=False, separators=(',', ':')).encode('utf-8').hex())
    except Exception as e:
        print('ERR ' + str(e))
)PY";
    std::string out;
    ASSERT_EQ(codec_test::RunPython(script, path, out), 0) << out;
    std::remove(path.c_str());
    std::vector<std::string> lines = codec_test::SplitLines(out);
    // This has to stop the test on a mismatch, since the loop indexes lines by row number.
    ASSERT_EQ(lines.size(), cases.size()) << out;
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(lines[i].substr(0, 3), "OK ") << cases[i].name << ": " << lines[i];
        // Rows that are not canonical still had to parse. For example, 1.50000000 is valid but
        // python dumps it as 1.5.
        if (cases[i].canonical) {
            EXPECT_EQ(codec_test::FromHex(lines[i].substr(3)), cases[i].expected) << cases[i].name;
        }
    }
}

// The first end token takes the place of the comma after null. The second finds a closing brace as
// the last byte, so it is simply appended. The unbalanced result shows that nesting is not
// checked.
TEST(JsonWriter, EndTokenDropsOnlyATrailingComma)
{
    WriterPtr w(create_json_writer());
    json_writer_write_start_token(w.get());
    json_writer_write_name("a", 1, w.get());
    json_writer_write_null(w.get());
    json_writer_write_comma(w.get());
    json_writer_write_end_token(w.get());
    json_writer_write_end_token(w.get());
    EXPECT_EQ(Text(w.get()), "{\"a\":null}}");
}

// The quote inside the name is not escaped, so callers must pass names that are already valid JSON
// text. Both json_write_buffer overloads add raw bytes without quotes or separators.
TEST(JsonWriter, NamesAreWrittenAsGiven)
{
    WriterPtr w(create_json_writer());
    json_writer_write_name("a\"b", 3, w.get());
    json_write_buffer("xy", 2, w.get());
    json_write_buffer('z', w.get());
    EXPECT_EQ(Text(w.get()), "\"a\"b\":xyz");
}

// The number texts do not follow the process locale.
TEST(JsonWriter, NumbersIgnoreTheProcessLocale)
{
    const orxtest::TempDir locales("orx_locale");
    const std::string dir = locales.Path();
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build de_DE here";
    // LOCPATH must be set before setlocale, which searches that directory for the locale just
    // built.
    setenv("LOCPATH", dir.c_str(), 1);
    const char *set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    std::string formatted;
    // This sample proves that the C library formats with a decimal comma while the locale is
    // active. It is compared only after the locale has been restored.
    if (set) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", 1.5);
        formatted = buf;
    }
    std::string written = Encode(1.5);
    SJsonReader *r = nullptr;
    char text[] = "[2.75]";
    double back = 0;
    // The reader gets just the four characters 2.75; the closing bracket lies outside the given
    // length.
    r = create_json_reader(text + 1, 4);
    int rc = JsonBindAttr(back, r);
    json_reader_free(r);
    // The locale and LOCPATH are reset before the first assertion, because a failing ASSERT
    // returns at once and would leave the German locale active for later tests.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    ASSERT_TRUE(set) << "locale not loadable";
    ASSERT_EQ(formatted, "1,50"); // the locale really is active
    EXPECT_EQ(written, "1.50000000");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(back, 2.75);
}

// Growth: single bytes double the buffer, a run of n bytes gives capacity x 2 + n.
TEST(JsonWriter, BufferGrowthSteps)
{
    std::string big(30000, 'v');
    {
        WriterPtr w(create_json_writer());
        EXPECT_EQ(w->capacity, 10240u);
        EXPECT_EQ(w->length, 0u);
        // The string body grows the buffer as single bytes do: 10240, 20480, then 40960, enough
        // for 30000 characters and two quotes.
        json_writer_write_string(big.data(), 30000, w.get());
        EXPECT_EQ(w->capacity, 40960u);
        EXPECT_EQ(w->length, 30002u);
        EXPECT_EQ(Text(w.get()), "\"" + big + "\"");
    }
    {
        WriterPtr w(create_json_writer());
        std::string part(10000, 'v');
        json_writer_write_string(part.data(), 10000, w.get()); // 10002 bytes, still 10240
        EXPECT_EQ(w->capacity, 10240u);
        json_writer_write_string(part.data(), 300, w.get()); // crosses one doubling
        EXPECT_EQ(w->capacity, 20480u);
    }
    {
        WriterPtr w(create_json_writer());
        // A name is added as one run, so a single step gives 20480 + 30000 = 50480. The length is
        // the name plus two quotes and a colon.
        json_writer_write_name(big.data(), 30000, w.get());
        EXPECT_EQ(w->capacity, 10240u * 2 + 30000);
        EXPECT_EQ(w->length, 30003u);
    }
    // The buffer is first filled to a chosen level, then one write either just fits or crosses the
    // edge.
    struct Fill {
        unsigned fill;
        std::function<void(SJsonWriter *)> write;
        unsigned capacity;
    };
    // Filling 10237 bytes and adding the four of null needs 10241, so the capacity becomes 20480 +
    // 4. From 10236 the same write ends exactly at 10240 and nothing grows. In the "\n" row the
    // opening quote takes the last byte, and the two-byte escape then gives 20480 + 2.
    const Fill fills[] = {
        {10237, [](SJsonWriter *w) { json_writer_write_null(w); }, 20484},
        {10236, [](SJsonWriter *w) { json_writer_write_null(w); }, 10240},
        {10237, [](SJsonWriter *w) { json_writer_write_boolean(true, w); }, 20484},
        {10236, [](SJsonWriter *w) { json_writer_write_boolean(false, w); }, 20485},
        {10235, [](SJsonWriter *w) { json_writer_write_boolean(false, w); }, 10240},
        {10239, [](SJsonWriter *w) { json_writer_write_string("\n", 1, w); }, 20482}, // quote fits, escape not
        {10239, [](SJsonWriter *w) { JsonBindAttr(-123, w); }, 20484},
        {10240, [](SJsonWriter *w) { json_writer_write_comma(w); }, 20480},
    };
    for (const Fill &f : fills) {
        WriterPtr w(create_json_writer());
        std::string pad(f.fill, ' ');
        json_write_buffer(pad.data(), f.fill, w.get());
        f.write(w.get());
        EXPECT_EQ(w->capacity, f.capacity) << "fill " << f.fill;
        // The bytes written before the growth must survive the move to a larger buffer.
        EXPECT_EQ(std::string(w->text, f.fill), pad);
    }
}

} // namespace
