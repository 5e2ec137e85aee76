// JSON encode and decode of a short reply (~150 bytes), a ~20 KB and a ~100 KB record of nested
// lists, with the platform codec and with RapidJSON on the same records and the same texts.
// Both decoders fill the same structs; both work in place on a fresh copy of the text, and
// what each decoded is compared with the record the text was made from. glibc's heap trimming
// is pinned, since whether it gives memory back between rounds otherwise decides the result.
#include "orx/codec/json_codec/json_bind.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

// Expands to two arguments, the text and its length without the terminator: NAME("nId") gives
// "nId", 3. It needs a string literal or a char array, since sizeof of a pointer would give the
// pointer's size.
#define NAME(s) s, sizeof(s) - 1

namespace {

// The short record. Its keys are spelled out again in RapidEncode, RapidDecode and Same, so a new
// member must be added in those places too, or the two codecs no longer do equal work.
struct SLoginReply {
    int nResultCode = 0;
    COrxString strResultDescribe;
    long long llUserId = 0;
    COrxString strNickName;
    COrxString strSession;
    ORX_CODEC::COrxDateTime dtExpire;
    bool bVip = false;

    // Writes the members between a start and an end token, in the order that RapidEncode follows
    // for the same record.
    void JsonEncode(SJsonWriter *w) const
    {
        json_writer_write_start_token(w);
        JsonEncodeMember(nResultCode, NAME("nResultCode"), w);
        JsonEncodeMember(strResultDescribe, NAME("strResultDescribe"), w);
        JsonEncodeMember(llUserId, NAME("llUserId"), w);
        JsonEncodeMember(strNickName, NAME("strNickName"), w);
        JsonEncodeMember(strSession, NAME("strSession"), w);
        JsonEncodeMember(dtExpire, NAME("dtExpire"), w);
        JsonEncodeMember(bVip, NAME("bVip"), w);
        json_writer_write_end_token(w);
    }
    int JsonDecode(SJsonReader *r)
    {
        // The position in this table ties a name to its member: entry i must be the one that case
        // i below decodes. The table is static, so it is built once and not for each record.
        static const SJsonMember m[] = {{NAME("nResultCode"), false}, {NAME("strResultDescribe"), false},
                                        {NAME("llUserId"), false},    {NAME("strNickName"), false},
                                        {NAME("strSession"), false},  {NAME("dtExpire"), false},
                                        {NAME("bVip"), false}};
        // The count must equal the number of table entries. The lambda picks the member by index,
        // and default takes the last one, here index 6 (bVip); a member added at the end needs its
        // own case for the old last entry.
        return JsonDecodeRecord(r, m, 7, [&](unsigned i) {
            switch (i) {
            case 0: return JsonDecodeMember(nResultCode, m[i].name, m[i].len, r);
            case 1: return JsonDecodeMember(strResultDescribe, m[i].name, m[i].len, r);
            case 2: return JsonDecodeMember(llUserId, m[i].name, m[i].len, r);
            case 3: return JsonDecodeMember(strNickName, m[i].name, m[i].len, r);
            case 4: return JsonDecodeMember(strSession, m[i].name, m[i].len, r);
            case 5: return JsonDecodeMember(dtExpire, m[i].name, m[i].len, r);
            default: return JsonDecodeMember(bVip, m[i].name, m[i].len, r);
            }
        });
    }
    // Assigning a newly constructed record brings back the initialisers above, so a new member
    // with an initialiser is covered without a change here.
    void JsonReset() { *this = SLoginReply(); }
};

// The innermost record, and the one repeated most: 168 times in kLarge and 840 times in kHuge, so
// its decoding weighs heavily in the list benchmarks.
struct SChannel {
    int nId = 0;
    COrxString strName;
    bool bOnline = false;
    double dBitrate = 0;
    ORX_CODEC::COrxDateTime dtUpdated;

    void JsonEncode(SJsonWriter *w) const
    {
        json_writer_write_start_token(w);
        JsonEncodeMember(nId, NAME("nId"), w);
        JsonEncodeMember(strName, NAME("strName"), w);
        JsonEncodeMember(bOnline, NAME("bOnline"), w);
        JsonEncodeMember(dBitrate, NAME("dBitrate"), w);
        JsonEncodeMember(dtUpdated, NAME("dtUpdated"), w);
        json_writer_write_end_token(w);
    }
    int JsonDecode(SJsonReader *r)
    {
        static const SJsonMember m[] = {{NAME("nId"), false}, {NAME("strName"), false}, {NAME("bOnline"), false},
                                        {NAME("dBitrate"), false}, {NAME("dtUpdated"), false}};
        // Five entries: indexes 0 to 3 have their own case and default takes index 4, dtUpdated.
        return JsonDecodeRecord(r, m, 5, [&](unsigned i) {
            switch (i) {
            case 0: return JsonDecodeMember(nId, m[i].name, m[i].len, r);
            case 1: return JsonDecodeMember(strName, m[i].name, m[i].len, r);
            case 2: return JsonDecodeMember(bOnline, m[i].name, m[i].len, r);
            case 3: return JsonDecodeMember(dBitrate, m[i].name, m[i].len, r);
            default: return JsonDecodeMember(dtUpdated, m[i].name, m[i].len, r);
            }
        });
    }
    void JsonReset() { *this = SChannel(); }
};

// The middle level. Its list goes through the same JsonEncodeMember and JsonDecodeMember calls as
// the plain members, so nesting needs no code of its own here, unlike the hand-written loops on
// the RapidJSON side.
struct SGroup {
    int nGroupId = 0;
    COrxString strGroupName;
    std::vector<SChannel> lstChannel;

    void JsonEncode(SJsonWriter *w) const
    {
        json_writer_write_start_token(w);
        JsonEncodeMember(nGroupId, NAME("nGroupId"), w);
        JsonEncodeMember(strGroupName, NAME("strGroupName"), w);
        JsonEncodeMember(lstChannel, NAME("lstChannel"), w);
        json_writer_write_end_token(w);
    }
    int JsonDecode(SJsonReader *r)
    {
        static const SJsonMember m[] = {
            {NAME("nGroupId"), false}, {NAME("strGroupName"), false}, {NAME("lstChannel"), false}};
        // Three entries, with default taking index 2, the channel list.
        return JsonDecodeRecord(r, m, 3, [&](unsigned i) {
            switch (i) {
            case 0: return JsonDecodeMember(nGroupId, m[i].name, m[i].len, r);
            case 1: return JsonDecodeMember(strGroupName, m[i].name, m[i].len, r);
            default: return JsonDecodeMember(lstChannel, m[i].name, m[i].len, r);
            }
        });
    }
    void JsonReset() { *this = SGroup(); }
};

// The outermost record, whose groups each hold a list of channels.
struct SChannelList {
    int nResultCode = 0;
    COrxString strResultDescribe;
    std::vector<SGroup> lstGroup;

    void JsonEncode(SJsonWriter *w) const
    {
        json_writer_write_start_token(w);
        JsonEncodeMember(nResultCode, NAME("nResultCode"), w);
        JsonEncodeMember(strResultDescribe, NAME("strResultDescribe"), w);
        JsonEncodeMember(lstGroup, NAME("lstGroup"), w);
        json_writer_write_end_token(w);
    }
    int JsonDecode(SJsonReader *r)
    {
        static const SJsonMember m[] = {
            {NAME("nResultCode"), false}, {NAME("strResultDescribe"), false}, {NAME("lstGroup"), false}};
        // The same index rule as in the other records: default stands for index 2, lstGroup.
        return JsonDecodeRecord(r, m, 3, [&](unsigned i) {
            switch (i) {
            case 0: return JsonDecodeMember(nResultCode, m[i].name, m[i].len, r);
            case 1: return JsonDecodeMember(strResultDescribe, m[i].name, m[i].len, r);
            default: return JsonDecodeMember(lstGroup, m[i].name, m[i].len, r);
            }
        });
    }
    void JsonReset() { *this = SChannelList(); }
};

// Makes a repeatable date, so that each run encodes the same text. The day is 1 + day % 28 and
// stays within 1 to 28, which exists in every month: Stamp(3) gives day 4 and Stamp(28) wraps to
// day 1. Minute and second keep the values the type starts with.
ORX_CODEC::COrxDateTime Stamp(int day)
{
    ORX_CODEC::COrxDateTime t;
    t.m_year = 2024;
    t.m_month = 5;
    t.m_day = static_cast<uint8_t>(1 + day % 28);
    t.m_hour = 12;
    return t;
}

SLoginReply MakeSmall()
{
    SLoginReply r;
    r.strResultDescribe = "ok";
    r.llUserId = 10001;
    // Bytes above 0x7f, so that the reply also takes non-ASCII text through both codecs.
    r.strNickName = "\xe5\xbc\xa0\xe4\xb8\x89";
    r.strSession = "9f86d081";
    r.dtExpire = Stamp(3);
    r.bVip = true;
    return r;
}

// Builds the groups with 21 channels each: the default 8 groups give 168 channels, and 40 groups
// give 840. The content depends on the two loop counters alone, so equal arguments give equal
// records.
SChannelList MakeLarge(int groups = 8)
{
    SChannelList list;
    list.strResultDescribe = "ok";
    for (int g = 0; g < groups; ++g) {
        SGroup group;
        group.nGroupId = g;
        // The quotation marks in the name have to be escaped in JSON, so encoding and decoding
        // both have escape work to do.
        group.strGroupName = ("group \"" + std::to_string(g) + "\"").c_str();
        for (int c = 0; c < 21; ++c) {
            SChannel ch;
            // c stays below 100, so ids do not repeat across groups: group 3, channel 5 gets 305.
            ch.nId = g * 100 + c;
            // The tab cannot stand unescaped in a JSON string, so this name needs escape handling
            // as well.
            ch.strName = ("camera " + std::to_string(c) + " / gate\t" + std::to_string(g)).c_str();
            // False for c = 0, 3, ... 18, which leaves 14 of the 21 channels online.
            ch.bOnline = c % 3 != 0;
            // Values ending in .5 of this size are exact in binary, which suits the exact
            // comparison of doubles in Same.
            ch.dBitrate = 1024.5 + c;
            ch.dtUpdated = Stamp(c);
            group.lstChannel.push_back(ch);
        }
        list.lstGroup.push_back(group);
    }
    return list;
}

// Copies the text out by pointer and length before the writer is freed, because the text is read
// through the writer. The results are the input of both decoders.
template <class R> std::string OrxEncode(const R &rec)
{
    SJsonWriter *w = create_json_writer();
    JsonBindAttr(rec, w);
    std::string s(w->text, w->length);
    json_writer_free(w);
    return s;
}

// ---- RapidJSON side: the same records written and read through its SAX writer and DOM ----

using RWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Passes the length along, so RapidJSON does not have to search for the terminator.
void RString(RWriter &w, const COrxString &s) { w.String(s.c_str(), s.length()); }

// Writes the date as "2024-05-04 12:00:00", 19 characters, the minimum length that RGetDateTime
// accepts. The snprintf result is passed on as the length, without the terminator.
void RDateTime(RWriter &w, const ORX_CODEC::COrxDateTime &t)
{
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", t.m_year, t.m_month, t.m_day, t.m_hour,
                          t.m_minute, t.m_second);
    w.String(buf, static_cast<rapidjson::SizeType>(n));
}

// Has the keys and the order of SLoginReply::JsonEncode. Keys are passed without a length here, so
// RapidJSON determines it itself.
void RapidEncode(RWriter &w, const SLoginReply &r)
{
    w.StartObject();
    w.Key("nResultCode");
    w.Int(r.nResultCode);
    w.Key("strResultDescribe");
    RString(w, r.strResultDescribe);
    w.Key("llUserId");
    w.Int64(r.llUserId);
    w.Key("strNickName");
    RString(w, r.strNickName);
    w.Key("strSession");
    RString(w, r.strSession);
    w.Key("dtExpire");
    RDateTime(w, r.dtExpire);
    w.Key("bVip");
    w.Bool(r.bVip);
    w.EndObject();
}

// Writes the three levels in one function with nested loops. Each StartObject and StartArray needs
// its matching end call at the same level, because the writer keeps track of nesting and places
// the commas from it.
void RapidEncode(RWriter &w, const SChannelList &l)
{
    w.StartObject();
    w.Key("nResultCode");
    w.Int(l.nResultCode);
    w.Key("strResultDescribe");
    RString(w, l.strResultDescribe);
    w.Key("lstGroup");
    w.StartArray();
    for (const SGroup &g : l.lstGroup) {
        w.StartObject();
        w.Key("nGroupId");
        w.Int(g.nGroupId);
        w.Key("strGroupName");
        RString(w, g.strGroupName);
        w.Key("lstChannel");
        w.StartArray();
        for (const SChannel &c : g.lstChannel) {
            w.StartObject();
            w.Key("nId");
            w.Int(c.nId);
            w.Key("strName");
            RString(w, c.strName);
            w.Key("bOnline");
            w.Bool(c.bOnline);
            w.Key("dBitrate");
            w.Double(c.dBitrate);
            w.Key("dtUpdated");
            RDateTime(w, c.dtUpdated);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// Returns false when the key is missing or its value is not a string, and leaves out as it was. o
// must be an object, as FindMember requires. The length is passed to assign, so a zero byte inside
// the string does not end it there.
bool RGetString(const rapidjson::Value &o, const char *key, COrxString &out)
{
    auto it = o.FindMember(key);
    if (it == o.MemberEnd() || !it->value.IsString())
        return false;
    out.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

// Goes through RGetString first, so a missing or non-string value fails there. A text shorter than
// the 19 characters of "2024-05-04 12:00:00" is refused before it is parsed into out.
bool RGetDateTime(const rapidjson::Value &o, const char *key, ORX_CODEC::COrxDateTime &out)
{
    COrxString s;
    if (!RGetString(o, key, s) || s.length() < 19)
        return false;
    out << s;
    return true;
}

// Returns true when each key was found with the expected type. The && chain at the end stops at
// the first missing text, so after false the record may be partly filled and must not be used.
bool RapidDecode(const rapidjson::Value &o, SLoginReply &r)
{
    if (!o.IsObject())
        return false;
    auto code = o.FindMember("nResultCode");
    auto user = o.FindMember("llUserId");
    auto vip = o.FindMember("bVip");
    // The type is tested before the value is read, because RapidJSON's GetInt, GetInt64 and
    // GetBool require a value of that type. The end test comes first in each pair, since an end
    // iterator must not be dereferenced.
    if (code == o.MemberEnd() || !code->value.IsInt() || user == o.MemberEnd() || !user->value.IsInt64() ||
        vip == o.MemberEnd() || !vip->value.IsBool())
        return false;
    r.nResultCode = code->value.GetInt();
    r.llUserId = user->value.GetInt64();
    r.bVip = vip->value.GetBool();
    return RGetString(o, "strResultDescribe", r.strResultDescribe) && RGetString(o, "strNickName", r.strNickName) &&
           RGetString(o, "strSession", r.strSession) && RGetDateTime(o, "dtExpire", r.dtExpire);
}

// Rebuilds the three levels from the parsed document. One missing or mistyped value ends the whole
// decode with false, and the groups finished before it remain in l.
bool RapidDecode(const rapidjson::Value &o, SChannelList &l)
{
    if (!o.IsObject())
        return false;
    auto code = o.FindMember("nResultCode");
    auto groups = o.FindMember("lstGroup");
    if (code == o.MemberEnd() || !code->value.IsInt() || groups == o.MemberEnd() || !groups->value.IsArray())
        return false;
    l.nResultCode = code->value.GetInt();
    if (!RGetString(o, "strResultDescribe", l.strResultDescribe))
        return false;
    // The groups are appended below, so without this a record used twice would keep its old ones.
    l.lstGroup.clear();
    for (const auto &gv : groups->value.GetArray()) {
        SGroup g;
        auto id = gv.FindMember("nGroupId");
        auto chans = gv.FindMember("lstChannel");
        if (!gv.IsObject() || id == gv.MemberEnd() || !id->value.IsInt() || chans == gv.MemberEnd() ||
            !chans->value.IsArray() || !RGetString(gv, "strGroupName", g.strGroupName))
            return false;
        g.nGroupId = id->value.GetInt();
        for (const auto &cv : chans->value.GetArray()) {
            SChannel c;
            auto cid = cv.FindMember("nId");
            auto on = cv.FindMember("bOnline");
            auto rate = cv.FindMember("dBitrate");
            if (!cv.IsObject() || cid == cv.MemberEnd() || !cid->value.IsInt() || on == cv.MemberEnd() ||
                !on->value.IsBool() || rate == cv.MemberEnd() || !rate->value.IsNumber() ||
                !RGetString(cv, "strName", c.strName) || !RGetDateTime(cv, "dtUpdated", c.dtUpdated))
                return false;
            c.nId = cid->value.GetInt();
            c.bOnline = on->value.GetBool();
            c.dBitrate = rate->value.GetDouble();
            // The channel is moved, since the local c is not needed again; this saves copying the
            // whole record into the list.
            g.lstChannel.push_back(std::move(c));
        }
        // The group goes into the list after its channels are complete, so the move takes the
        // filled list with it.
        l.lstGroup.push_back(std::move(g));
    }
    return true;
}

// ---- what was decoded ----

bool Same(const ORX_CODEC::COrxDateTime &a, const ORX_CODEC::COrxDateTime &b)
{
    // Compares the six fields that the text form carries, from year to second.
    return a.m_year == b.m_year && a.m_month == b.m_month && a.m_day == b.m_day && a.m_hour == b.m_hour &&
           a.m_minute == b.m_minute && a.m_second == b.m_second;
}

bool Same(const SLoginReply &a, const SLoginReply &b)
{
    return a.nResultCode == b.nResultCode && a.strResultDescribe == b.strResultDescribe && a.llUserId == b.llUserId &&
           a.strNickName == b.strNickName && a.strSession == b.strSession && Same(a.dtExpire, b.dtExpire) &&
           a.bVip == b.bVip;
}

bool Same(const SChannelList &a, const SChannelList &b)
{
    // The sizes are compared before the loop because it uses a's index on b; with unequal lists it
    // could read past the end of b.
    if (a.nResultCode != b.nResultCode || !(a.strResultDescribe == b.strResultDescribe) ||
        a.lstGroup.size() != b.lstGroup.size())
        return false;
    for (size_t g = 0; g < a.lstGroup.size(); ++g) {
        const SGroup &x = a.lstGroup[g], &y = b.lstGroup[g];
        // The channel counts are checked here for the same reason, before the inner loop indexes
        // y.
        if (x.nGroupId != y.nGroupId || !(x.strGroupName == y.strGroupName) || x.lstChannel.size() != y.lstChannel.size())
            return false;
        for (size_t c = 0; c < x.lstChannel.size(); ++c) {
            const SChannel &p = x.lstChannel[c], &q = y.lstChannel[c];
            // Doubles are compared exactly, so a decoder that loses the last bit of a bitrate
            // counts as different.
            if (p.nId != q.nId || !(p.strName == q.strName) || p.bOnline != q.bOnline || p.dBitrate != q.dBitrate ||
                !Same(p.dtUpdated, q.dtUpdated))
                return false;
        }
    }
    return true;
}

// ---- benchmarks ----

template <class R> void OrxEncodeBench(benchmark::State &state, const R &rec)
{
    size_t bytes = 0;
    for (auto _ : state) {
        // The writer is created and freed inside the timed loop, so its setup and buffer growth
        // are part of the result, as the StringBuffer is on the RapidJSON side.
        SJsonWriter *w = create_json_writer();
        JsonBindAttr(rec, w);
        bytes = w->length;
        benchmark::DoNotOptimize(w->text);
        json_writer_free(w);
    }
    // The length is the same in each iteration, so the last one stands for all: 1000 iterations of
    // 150 bytes report 150000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The counterpart of OrxEncodeBench. A new buffer and writer per iteration match the writer
// created there, and the "bytes" counter lets the two output sizes be compared.
template <class R> void RapidEncodeBench(benchmark::State &state, const R &rec)
{
    size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer sb;
        RWriter w(sb);
        RapidEncode(w, rec);
        bytes = sb.GetSize();
        benchmark::DoNotOptimize(sb.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Decodes once outside the timed loop and compares the result with expected, then times decoding
// without that comparison. expected must be the record that text was made from.
template <class R> void OrxDecodeBench(benchmark::State &state, const std::string &text, const R &expected)
{
    // Has no room for a terminator, as the reader is given the length. It is allocated once, and
    // the text is copied in anew before each decode.
    std::vector<char> buf(text.size());
    {
        std::memcpy(buf.data(), text.data(), text.size());
        R rec;
        SJsonReader *r = create_json_reader(buf.data(), static_cast<unsigned>(buf.size()));
        if (JsonBindAttr(rec, r) != 0 || !Same(rec, expected))
            state.SkipWithError("decoded record differs");
        json_reader_free(r);
    }
    for (auto _ : state) {
        std::memcpy(buf.data(), text.data(), text.size()); // the reader unescapes in place
        // A new record per iteration means that no list or string capacity is carried over;
        // building and destroying it is timed in both decoders.
        R rec;
        SJsonReader *r = create_json_reader(buf.data(), static_cast<unsigned>(buf.size()));
        if (JsonBindAttr(rec, r) != 0)
            state.SkipWithError("decode failed");
        json_reader_free(r);
        benchmark::DoNotOptimize(rec);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Follows the same steps as OrxDecodeBench: one checked decode, then the timed loop, with the copy
// of the text timed in both.
template <class R> void RapidDecodeBench(benchmark::State &state, const std::string &text, const R &expected)
{
    // One byte more than the text, because ParseInsitu takes no length and reads up to the
    // terminator. The buffer is declared before the documents and so outlives them, which it must,
    // since in-situ strings point into it.
    std::vector<char> buf(text.size() + 1);
    {
        std::memcpy(buf.data(), text.data(), text.size());
        buf[text.size()] = '\0';
        rapidjson::Document doc;
        doc.ParseInsitu(buf.data());
        R rec;
        if (doc.HasParseError() || !RapidDecode(doc, rec) || !Same(rec, expected))
            state.SkipWithError("decoded record differs");
    }
    for (auto _ : state) {
        std::memcpy(buf.data(), text.data(), text.size());
        buf[text.size()] = '\0';
        // A new document per iteration, so its memory is obtained and released within the timing,
        // like the reader's on the other side.
        rapidjson::Document doc;
        doc.ParseInsitu(buf.data());
        R rec;
        if (doc.HasParseError() || !RapidDecode(doc, rec))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(rec);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// These objects are initialised in the order they stand in, before main runs. Each text must
// therefore come after the record it is encoded from.
const SLoginReply kSmall = MakeSmall();
const SChannelList kLarge = MakeLarge();
const std::string kSmallText = OrxEncode(kSmall);
const std::string kLargeText = OrxEncode(kLarge);
// Five times the groups of kLarge, with the same shape of data.
const SChannelList kHuge = MakeLarge(40);
const std::string kHugeText = OrxEncode(kHuge);

// Plain functions that bind a record and its text to the templates, since BENCHMARK registers a
// function taking just the state. Each pair gets the same record, and the decoders also the same
// text.
void BM_Orx_Encode_Reply(benchmark::State &s) { OrxEncodeBench(s, kSmall); }
void BM_Rapid_Encode_Reply(benchmark::State &s) { RapidEncodeBench(s, kSmall); }
void BM_Orx_Decode_Reply(benchmark::State &s) { OrxDecodeBench<SLoginReply>(s, kSmallText, kSmall); }
void BM_Rapid_Decode_Reply(benchmark::State &s) { RapidDecodeBench<SLoginReply>(s, kSmallText, kSmall); }
void BM_Orx_Encode_NestedList(benchmark::State &s) { OrxEncodeBench(s, kLarge); }
void BM_Rapid_Encode_NestedList(benchmark::State &s) { RapidEncodeBench(s, kLarge); }
void BM_Orx_Decode_NestedList(benchmark::State &s) { OrxDecodeBench<SChannelList>(s, kLargeText, kLarge); }
void BM_Rapid_Decode_NestedList(benchmark::State &s) { RapidDecodeBench<SChannelList>(s, kLargeText, kLarge); }
void BM_Orx_Encode_Huge(benchmark::State &s) { OrxEncodeBench(s, kHuge); }
void BM_Rapid_Encode_Huge(benchmark::State &s) { RapidEncodeBench(s, kHuge); }
void BM_Orx_Decode_Huge(benchmark::State &s) { OrxDecodeBench<SChannelList>(s, kHugeText, kHuge); }
void BM_Rapid_Decode_Huge(benchmark::State &s) { RapidDecodeBench<SChannelList>(s, kHugeText, kHuge); }

// Registered in pairs, so the two codecs stand next to each other in the report for each size and
// direction.
BENCHMARK(BM_Orx_Encode_Reply);
BENCHMARK(BM_Rapid_Encode_Reply);
BENCHMARK(BM_Orx_Decode_Reply);
BENCHMARK(BM_Rapid_Decode_Reply);
BENCHMARK(BM_Orx_Encode_NestedList);
BENCHMARK(BM_Rapid_Encode_NestedList);
BENCHMARK(BM_Orx_Decode_NestedList);
BENCHMARK(BM_Rapid_Decode_NestedList);
BENCHMARK(BM_Orx_Encode_Huge);
BENCHMARK(BM_Rapid_Encode_Huge);
BENCHMARK(BM_Orx_Decode_Huge);
BENCHMARK(BM_Rapid_Decode_Huge);

} // namespace

// Written out instead of using BENCHMARK_MAIN, so that the heap settings are made before the first
// benchmark runs.
int main(int argc, char **argv)
{
    // No trimming and no mmap'd blocks: both codecs get the same, steady heap.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    benchmark::Initialize(&argc, argv);
    // An argument the library does not know ends the program with 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
