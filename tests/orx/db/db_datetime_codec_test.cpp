// The date values through the JSON and binary value codecs.
#include "orx/codec/json_codec/json_codec.h"
#include "orx/codec/orx_codec/orx_vcodec.h"
#include "orx/db/db_datetime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text is copied by the writer's own length, and before the writer is freed, so the returned
// string does not depend on the writer.
template <class V>
std::string JsonOf(const V &v)
{
    SJsonWriter *w = create_json_writer();
    JsonBindAttr(v, w);
    std::string s(w->text, w->length);
    json_writer_free(w);
    return s;
}

// Taking the text by value gives the reader a writable copy that outlives it. The codec's result
// code is passed through: 0 on success, -1 on refusal.
template <class V>
int ReadJson(V &v, std::string text)
{
    SJsonReader *r = create_json_reader(&text[0], static_cast<unsigned>(text.size()));
    int rc = JsonBindAttr(v, r);
    json_reader_free(r);
    return rc;
}

std::string CodecText(const CDBDateTime &v)
{
    COrxString s;
    s << v;
    return s.c_str();
}

} // namespace

TEST(DBDateCodec, JsonTextForms)
{
    CDBDate d;
    d.SetYear(999);
    d.SetMon(5);
    d.SetDay(6);
    EXPECT_EQ(JsonOf(d), "\"0999-05-06\"");
    EXPECT_EQ(JsonOf(CDBDateTime()), "\"1970-01-01 00:00:00\"");
    CDBDateTime old;
    old.SetYear(999);
    EXPECT_EQ(JsonOf(old), "\"999-01-01 00:00:00\"");
    CDBTime t;
    t.SetHour(23);
    EXPECT_EQ(JsonOf(t), "\"23:00:00\"");
}

TEST(DBDateCodec, JsonReadingAndReset)
{
    CDBDate d;
    EXPECT_EQ(ReadJson(d, "\"2021-3-4\""), -1);
    EXPECT_EQ(d.GetYear(), 1970);
    EXPECT_EQ(ReadJson(d, "\"2021-03-04\""), 0);
    EXPECT_EQ(d.GetMon(), 3);
    EXPECT_EQ(ReadJson(d, "20210304"), -1) << "a number is not a date";

    CDBDateTime dt;
    EXPECT_EQ(ReadJson(dt, "\"2024-02-29 23:59:58\""), 0);
    EXPECT_EQ(CodecText(dt), "2024-02-29 23:59:58");
    EXPECT_EQ(ReadJson(dt, "\"2024-02-29 23:59\""), -1);
    // Called with the value alone, the bind resets it to its defaults, which clears whatever the
    // reads above left.
    JsonBindAttr(dt);
    EXPECT_EQ(CodecText(dt), "1970-01-01 00:00:00");

    CDBTime t;
    EXPECT_EQ(ReadJson(t, "\"07:08:09\""), 0);
    EXPECT_EQ(t.GetSecond(), 9);
    JsonBindAttr(t);
    EXPECT_EQ(t.GetHour(), 0);
    EXPECT_EQ(t.GetSecond(), 0);
}

TEST(DBDateCodec, BinaryValues)
{
    // The year is two bytes, high byte first: 0x07E4 is 7 * 256 + 228 = 2020. Month and day take
    // one byte each.
    const unsigned char date[] = {0x07, 0xE4, 12, 31};
    CDBDate d;
    COrxDecodeState s1(date, sizeof date);
    EXPECT_EQ(OrxVCodecBindAttr(d, s1), 0);
    EXPECT_EQ(d.GetYear(), 2020);
    EXPECT_EQ(d.GetMon(), 12);
    EXPECT_EQ(d.GetDay(), 31);
    EXPECT_TRUE(s1.AtEnd());

    // Two bytes for a time: hour and minute are read, then the data end.
    const unsigned char twobytes[] = {10, 11};
    CDBTime t;
    COrxDecodeState s2(twobytes, sizeof twobytes);
    EXPECT_EQ(t.Bind(s2), -1);
    // Fields are stored as they are read, so a failed bind keeps hour and minute, and the second
    // stays at its default.
    EXPECT_EQ(t.GetHour(), 10);
    EXPECT_EQ(t.GetMinute(), 11);
    EXPECT_EQ(t.GetSecond(), 0);
    EXPECT_EQ(s2.Consumed(), 2u);

    // Seven bytes make a date-time; the trailing 0xAA must stay unread for whatever follows.
    const unsigned char stamp[] = {0x07, 0xE8, 2, 29, 23, 59, 58, 0xAA};
    CDBDateTime dt;
    COrxDecodeState s3(stamp, sizeof stamp);
    EXPECT_EQ(dt.Bind(s3), 0);
    EXPECT_EQ(CodecText(dt), "2024-02-29 23:59:58");
    EXPECT_EQ(s3.Remaining(), 1u);

    const unsigned char one[] = {0x07};
    COrxDecodeState s4(one, sizeof one);
    EXPECT_EQ(d.Bind(s4), -1) << "a year needs two bytes";
    // A year that lacks its second byte consumes nothing, not even the byte present.
    EXPECT_EQ(s4.Consumed(), 0u);
}
