// Records bound the way generated message code binds them, shared by the tests and the fuzzers.
#ifndef TESTS_ORX_CODEC_CODEC_TEST_RECORDS_H_
#define TESTS_ORX_CODEC_CODEC_TEST_RECORDS_H_

#include "orx/codec/json_codec/json_bind.h"

#include <vector>

// Expands to two arguments, the text and its length without the closing zero, so "nId" passes 3.
// It must get a string literal: for a pointer, sizeof would give the size of the pointer.
#define ORX_JSON_NAME(s) s, sizeof(s) - 1

// The result-only reply every server answer starts with.
struct SResultReply {
    int nResultCode = 0;
    COrxString strResultDescribe;

    void JsonEncode(SJsonWriter *w) const
    {
        json_writer_write_start_token(w);
        JsonEncodeMember(nResultCode, ORX_JSON_NAME("nResultCode"), w);
        JsonEncodeMember(strResultDescribe, ORX_JSON_NAME("strResultDescribe"), w);
        json_writer_write_end_token(w);
    }
    int JsonDecode(SJsonReader *r)
    {
        // The flag marks a member that may be absent; both members here are required. The position
        // in this table is the index handed to the lambda below, so the table, the count 2 and the
        // switch must change together.
        static const SJsonMember members[] = {
            {ORX_JSON_NAME("nResultCode"), false},
            {ORX_JSON_NAME("strResultDescribe"), false},
        };
        return JsonDecodeRecord(r, members, 2, [&](unsigned i) {
            switch (i) {
            case 0: return JsonDecodeMember(nResultCode, ORX_JSON_NAME("nResultCode"), r);
            default: return JsonDecodeMember(strResultDescribe, ORX_JSON_NAME("strResultDescribe"), r);
            }
        });
    }
    // Decoding leaves a member alone when its name does not occur or its value is null, so a
    // record that is used again has to be reset first.
    void JsonReset()
    {
        // With a single argument, JsonBindAttr puts the default back instead of reading or
        // writing.
        JsonBindAttr(nResultCode);
        JsonBindAttr(strResultDescribe);
    }
};

struct SItem {
    int nId = 0;
    COrxString strName;
    bool bOnline = false;

    void JsonEncode(SJsonWriter *w) const
    {
        json_writer_write_start_token(w);
        JsonEncodeMember(nId, ORX_JSON_NAME("nId"), w);
        JsonEncodeMember(strName, ORX_JSON_NAME("strName"), w);
        JsonEncodeMember(bOnline, ORX_JSON_NAME("bOnline"), w);
        json_writer_write_end_token(w);
    }
    int JsonDecode(SJsonReader *r)
    {
        // nId and strName must be present, while bOnline may be left out.
        static const SJsonMember members[] = {
            {ORX_JSON_NAME("nId"), false},
            {ORX_JSON_NAME("strName"), false},
            {ORX_JSON_NAME("bOnline"), true},
        };
        return JsonDecodeRecord(r, members, 3, [&](unsigned i) {
            switch (i) {
            case 0: return JsonDecodeMember(nId, ORX_JSON_NAME("nId"), r);
            case 1: return JsonDecodeMember(strName, ORX_JSON_NAME("strName"), r);
            default: {
                // The record has no field for presence, so the flag is dropped, and a missing
                // bOnline looks the same as false after a reset.
                bool present = false;
                return JsonDecodeOptional(bOnline, present, ORX_JSON_NAME("bOnline"), r);
            }
            }
        });
    }
    void JsonReset()
    {
        JsonBindAttr(nId);
        JsonBindAttr(strName);
        JsonBindAttr(bOnline);
    }
    // Lets whole lists of items be compared directly in a test.
    bool operator==(const SItem &o) const { return nId == o.nId && strName == o.strName && bOnline == o.bOnline; }
};

// A reply with every value type, optionals and lists.
struct SFullReply {
    int nResultCode = 0;
    COrxString strResultDescribe;
    short sLevel = 0;
    unsigned short usPort = 0;
    unsigned int uFlags = 0;
    long long llSize = 0;
    unsigned long long ullId = 0;
    float fRate = 0;
    double dScore = 0;
    ORX_CODEC::COrxDateTime dtStamp;
    ORX_CODEC::COrxDate dDay;
    ORX_CODEC::COrxTime tClock;
    // Goes with strNote: decoding sets it when the member holds a usable value, and encoding
    // consults it before writing the member.
    bool bHasNote = false;
    COrxString strNote; // optional
    // Goes with sCount in the same way. A value that does not fit a short, such as 70000, leaves
    // it false.
    bool bHasCount = false;
    short sCount = 0; // optional
    std::vector<SItem> lstItem;
    // Lists inside a list; the inner ones may be empty and differ in length.
    std::vector<std::vector<int>> lstGrid;

    void JsonEncode(SJsonWriter *w) const
    {
        json_writer_write_start_token(w);
        JsonEncodeMember(nResultCode, ORX_JSON_NAME("nResultCode"), w);
        JsonEncodeMember(strResultDescribe, ORX_JSON_NAME("strResultDescribe"), w);
        JsonEncodeMember(sLevel, ORX_JSON_NAME("sLevel"), w);
        JsonEncodeMember(usPort, ORX_JSON_NAME("usPort"), w);
        JsonEncodeMember(uFlags, ORX_JSON_NAME("uFlags"), w);
        JsonEncodeMember(llSize, ORX_JSON_NAME("llSize"), w);
        JsonEncodeMember(ullId, ORX_JSON_NAME("ullId"), w);
        JsonEncodeMember(fRate, ORX_JSON_NAME("fRate"), w);
        JsonEncodeMember(dScore, ORX_JSON_NAME("dScore"), w);
        JsonEncodeMember(dtStamp, ORX_JSON_NAME("dtStamp"), w);
        JsonEncodeMember(dDay, ORX_JSON_NAME("dDay"), w);
        JsonEncodeMember(tClock, ORX_JSON_NAME("tClock"), w);
        // The two members with a presence flag depend on it here. The others are written
        // unconditionally, even those that decoding accepts as absent.
        JsonEncodeOptional(strNote, bHasNote, ORX_JSON_NAME("strNote"), w);
        JsonEncodeOptional(sCount, bHasCount, ORX_JSON_NAME("sCount"), w);
        JsonEncodeMember(lstItem, ORX_JSON_NAME("lstItem"), w);
        JsonEncodeMember(lstGrid, ORX_JSON_NAME("lstGrid"), w);
        json_writer_write_end_token(w);
    }
    int JsonDecode(SJsonReader *r)
    {
        // Just the first two members are required, so a reply holding nothing but its result still
        // decodes. The entries stand two to a row: strNote opens the seventh row and therefore has
        // index 12. A new entry in the middle shifts the indexes after it, and the switch has to
        // follow.
        static const SJsonMember members[] = {
            {ORX_JSON_NAME("nResultCode"), false}, {ORX_JSON_NAME("strResultDescribe"), false},
            {ORX_JSON_NAME("sLevel"), true},       {ORX_JSON_NAME("usPort"), true},
            {ORX_JSON_NAME("uFlags"), true},       {ORX_JSON_NAME("llSize"), true},
            {ORX_JSON_NAME("ullId"), true},        {ORX_JSON_NAME("fRate"), true},
            {ORX_JSON_NAME("dScore"), true},       {ORX_JSON_NAME("dtStamp"), true},
            {ORX_JSON_NAME("dDay"), true},         {ORX_JSON_NAME("tClock"), true},
            {ORX_JSON_NAME("strNote"), true},      {ORX_JSON_NAME("sCount"), true},
            {ORX_JSON_NAME("lstItem"), true},      {ORX_JSON_NAME("lstGrid"), true},
        };
        // Takes the presence of the optional members that have no flag of their own. Its value is
        // not read, so sharing one variable between them is fine.
        bool unused = false;
        return JsonDecodeRecord(r, members, 16, [&](unsigned i) {
            // Name and length come from the table, so the switch cannot disagree with it about the
            // spelling.
            const SJsonMember &m = members[i];
            switch (i) {
            case 0: return JsonDecodeMember(nResultCode, m.name, m.len, r);
            case 1: return JsonDecodeMember(strResultDescribe, m.name, m.len, r);
            case 2: return JsonDecodeOptional(sLevel, unused, m.name, m.len, r);
            case 3: return JsonDecodeOptional(usPort, unused, m.name, m.len, r);
            case 4: return JsonDecodeOptional(uFlags, unused, m.name, m.len, r);
            case 5: return JsonDecodeOptional(llSize, unused, m.name, m.len, r);
            case 6: return JsonDecodeOptional(ullId, unused, m.name, m.len, r);
            case 7: return JsonDecodeOptional(fRate, unused, m.name, m.len, r);
            case 8: return JsonDecodeOptional(dScore, unused, m.name, m.len, r);
            case 9: return JsonDecodeOptional(dtStamp, unused, m.name, m.len, r);
            case 10: return JsonDecodeOptional(dDay, unused, m.name, m.len, r);
            case 11: return JsonDecodeOptional(tClock, unused, m.name, m.len, r);
            case 12: return JsonDecodeOptional(strNote, bHasNote, m.name, m.len, r);
            case 13: return JsonDecodeOptional(sCount, bHasCount, m.name, m.len, r);
            case 14: return JsonDecodeOptional(lstItem, unused, m.name, m.len, r);
            // Stands for index 15, the last entry, and a new last entry would need its own case
            // before it.
            default: return JsonDecodeOptional(lstGrid, unused, m.name, m.len, r);
            }
        });
    }
    // Assigning a fresh object takes the defaults from the member initializers, so a new field is
    // reset without a change here. The presence flags return to false as well.
    void JsonReset() { *this = SFullReply(); }
};

// A tree of lists of itself, for nesting limits.
struct SNode {
    int n = 0;
    // A vector of the type being defined is allowed because std::vector accepts an incomplete
    // element type, as long as the type is complete before its members are used.
    std::vector<SNode> lstChild;

    void JsonEncode(SJsonWriter *w) const
    {
        json_writer_write_start_token(w);
        JsonEncodeMember(n, ORX_JSON_NAME("n"), w);
        // A leaf leaves the list out, so a default node is written with n alone.
        if (!lstChild.empty())
            JsonEncodeMember(lstChild, ORX_JSON_NAME("lstChild"), w);
        json_writer_write_end_token(w);
    }
    int JsonDecode(SJsonReader *r)
    {
        // Both members may be absent, so "{}" is a valid node; the nesting test uses it as the
        // innermost leaf.
        static const SJsonMember members[] = {{ORX_JSON_NAME("n"), true}, {ORX_JSON_NAME("lstChild"), true}};
        bool unused = false;
        return JsonDecodeRecord(r, members, 2, [&](unsigned i) {
            // A bad n is tolerated as an optional value, but a bad child list has to fail the
            // record. With JsonDecodeOptional, a tree beyond the nesting limit would lose its deep
            // part and still report success.
            return i == 0 ? JsonDecodeOptional(n, unused, ORX_JSON_NAME("n"), r)
                          : JsonDecodeMember(lstChild, ORX_JSON_NAME("lstChild"), r);
        });
    }
    void JsonReset()
    {
        n = 0;
        // Drops the whole subtree, since the children own their own lists.
        lstChild.clear();
    }
};

#endif
