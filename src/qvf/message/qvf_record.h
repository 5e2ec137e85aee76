// Message records: one declaration of a record's members gives its binary body size, its
// big-endian body encoding and decoding, and its JSON writer, reader and reset.
//
// A record is a plain structure (no base class, nothing virtual) that
//   - names itself with QVF_RECORD(Name), or QVF_MSG_RECORD(Name, type) when a platform
//     message of that type carries it;
//   - lists its members once, in wire order:
//       template <class V> void QvfFields(V &v) { v("strUserID", strUserID); ... }
//     v(key, member) travels in both encodings, under that key in JSON; v.BinaryOnly(member)
//     travels in the binary body only (request heads). Unlisted members travel in neither.
// Member kinds: 32-bit integers, bool, float, double, COrxString, ORX_CODEC::COrxDateTime, a
// nested record, std::vector of any kind, COrxOptional<T>, CQvfLocalPtr, COrxMsgAddr and
// CQvfBlob (the last three binary only).
//
// Binary body: integers and floats big-endian in their own width, bool one byte, a string as
// a 32-bit count and its bytes, a list as a 32-bit count and its elements, an optional as a
// presence byte and the value only when present, a nested record as its members, a local
// pointer in 8 bytes of host order, a message address as four 16-bit values (node type, node
// id, task type, task id), a date-time as "YYYYMMDDhhmmss" and a zero byte, a blob as a 32-bit
// count and its bytes (ORX_CODEC::COrxBlob's form; the count is checked against the body before
// anything is allocated).
// In JSON a date-time is the text "%d-%02d-%02d %02d:%02d:%02d".
//
// JSON: orxcore's writer and reader (json_bind.h). Two rules differ from that reader and are
// kept here: a record with required members refuses "{}" (an empty reply is no success), and
// an optional member holding a value of the wrong kind is skipped whole and left absent.
//
// Nothing here keeps state between calls: any thread may encode or decode its own records.
#ifndef QVF_MESSAGE_QVF_RECORD_H_
#define QVF_MESSAGE_QVF_RECORD_H_

#include "orx/codec/json_codec/json_bind.h"
#include "orx/codec/orx_codec/orx_datetime.h"
#include "orx/codec/orx_codec/orx_vcodec.h"
#include "orx/msg/orx_msg.h"
#include "qvf/message/qvf_msg_export.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

// A member that may be absent: the presence flag, then the value.
template <class T>
class COrxOptional {
public:
    COrxOptional() : m_bPresent(false), m_value() {}
    COrxOptional &operator=(const T &value)
    {
        m_value = value;
        m_bPresent = true;
        return *this;
    }
    bool IsPresent() const { return m_bPresent; }
    const T &Get() const { return m_value; }
    T &Get() { return m_value; }
    void Reset()
    {
        m_bPresent = false;
        m_value = T();
    }

    bool m_bPresent;
    T m_value;
};

// A window handle or object pointer kept in a record. It never leaves the process: it travels
// in an 8-byte slot in host order, and has no JSON form (list it with BinaryOnly).
struct CQvfLocalPtr {
    void *m_ptr = nullptr;
};
static_assert(sizeof(void *) <= 8, "a pointer fits its slot");

// Opaque bytes in a record, travelling as ORX_CODEC::COrxBlob does. Unlike that blob it owns its
// bytes as a value: copies copy them, the destructor frees them. No JSON form (BinaryOnly).
struct CQvfBlob {
    std::vector<unsigned char> m_bytes;

    uint32_t Length() const { return static_cast<uint32_t>(m_bytes.size()); }
    const unsigned char *Data() const { return m_bytes.data(); }
    void Assign(const void *data, uint32_t len)
    {
        const unsigned char *p = static_cast<const unsigned char *>(data);
        m_bytes.assign(p, p + len);
    }
};

namespace QVF_MSG {

// Log lines of the JSON templates (the "INTERFACE" log), kept out of the templates.
QVF_MSG_API void LogJsonReaderFailure(const char *recordName);
QVF_MSG_API void LogJsonDecodeFailure(const char *recordName, int rc);
QVF_MSG_API void LogJsonMemberError(const char *name, unsigned len);

namespace detail {

template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(T::kRecordName)>> : std::true_type {};

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<COrxOptional<T>> : std::true_type {};

template <class T>
using EnableIfRecord = std::enable_if_t<IsRecord<T>::value, int>;
template <class T>
using EnableIfNumber = std::enable_if_t<std::is_arithmetic<T>::value && !std::is_same<T, bool>::value, int>;

// ---- binary size (declared first: the kinds nest in any order)
template <class T, EnableIfNumber<T> = 0> uint64_t SizeOf(const T &) { return sizeof(T); }
inline uint64_t SizeOf(const bool &) { return 1; }
inline uint64_t SizeOf(const COrxString &s) { return 4 + uint64_t(s.length()); }
inline uint64_t SizeOf(const CQvfLocalPtr &) { return 8; }
inline uint64_t SizeOf(const COrxMsgAddr &) { return 8; }
inline uint64_t SizeOf(const CQvfBlob &b) { return 4 + uint64_t(b.Length()); }
const uint64_t kDateTimeBytes = 15;
inline uint64_t SizeOf(const ORX_CODEC::COrxDateTime &) { return kDateTimeBytes; }
template <class T> uint64_t SizeOf(const std::vector<T> &list);
template <class T> uint64_t SizeOf(const COrxOptional<T> &opt);
template <class R, EnableIfRecord<R> = 0> uint64_t SizeOf(const R &rec);

// ---- binary encoding into a buffer of SizeOf bytes
template <class T, EnableIfNumber<T> = 0> void Put(char *&p, const T &value);
inline void Put(char *&p, const bool &value) { *p++ = value ? 1 : 0; }
inline void Put(char *&p, const COrxString &s);
inline void Put(char *&p, const CQvfLocalPtr &slot)
{
    std::memset(p, 0, 8);
    std::memcpy(p, &slot.m_ptr, sizeof slot.m_ptr);
    p += 8;
}
// Fields out of range are clamped so that each keeps its width.
inline void Put(char *&p, const ORX_CODEC::COrxDateTime &t)
{
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    char text[kDateTimeBytes + 1];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", clamp(t.m_year, 9999), clamp(t.m_month, 99),
                  clamp(t.m_day, 99), clamp(t.m_hour, 99), clamp(t.m_minute, 99), clamp(t.m_second, 99));
    std::memcpy(p, text, kDateTimeBytes); // the 15th byte is the terminator
    p += kDateTimeBytes;
}
inline void Put(char *&p, const CQvfBlob &b)
{
    Put(p, b.Length());
    if (b.Length())
        std::memcpy(p, b.Data(), b.Length());
    p += b.Length();
}
template <class T> void Put(char *&p, const std::vector<T> &list);
template <class T> void Put(char *&p, const COrxOptional<T> &opt);
template <class R, EnableIfRecord<R> = 0> void Put(char *&p, const R &rec);
inline void Put(char *&p, const COrxMsgAddr &addr)
{
    Put(p, addr.m_nNodeType);
    Put(p, addr.m_nNodeID);
    Put(p, addr.m_nTaskType);
    Put(p, addr.m_nTaskID);
}

// ---- binary decoding through orxcore's value codec: 0, or -1 when the body is short
template <class T, std::enable_if_t<std::is_arithmetic<T>::value, int> = 0>
int Get(COrxDecodeState &s, T &value)
{
    return OrxVCodecBindAttr(value, s);
}
inline int Get(COrxDecodeState &s, COrxString &value) { return OrxVCodecBindAttr(value, s); }
inline int Get(COrxDecodeState &s, ORX_CODEC::COrxDateTime &value) { return OrxVCodecBindAttr(value, s); }
inline int Get(COrxDecodeState &s, CQvfLocalPtr &slot)
{
    if (s.Remaining() < 8)
        return -1;
    std::memcpy(&slot.m_ptr, s.m_pCursor, sizeof slot.m_ptr);
    s.Skip(8);
    return 0;
}
inline int Get(COrxDecodeState &s, COrxMsgAddr &addr)
{
    if (s.Remaining() < 8)
        return -1;
    s.Read(addr.m_nNodeType);
    s.Read(addr.m_nNodeID);
    s.Read(addr.m_nTaskType);
    s.Read(addr.m_nTaskID);
    return 0;
}
// The codec's blob rule: a count past the body is refused before anything is allocated.
inline int Get(COrxDecodeState &s, CQvfBlob &b)
{
    ORX_CODEC::COrxBlob blob;
    if (OrxVCodecBindAttr(blob, s) != 0)
        return -1;
    b.Assign(blob.m_pData, blob.m_nLen);
    blob.FreeBuffer();
    return 0;
}
template <class T> int Get(COrxDecodeState &s, std::vector<T> &list);
template <class T> int Get(COrxDecodeState &s, COrxOptional<T> &opt);
template <class R, EnableIfRecord<R> = 0> int Get(COrxDecodeState &s, R &rec);

struct SizeVisitor {
    uint64_t size = 0;
    template <std::size_t N, class T> void operator()(const char (&)[N], T &m) { size += SizeOf(m); }
    template <class T> void BinaryOnly(T &m) { size += SizeOf(m); }
};

struct PutVisitor {
    char *&p;
    template <std::size_t N, class T> void operator()(const char (&)[N], T &m) { Put(p, m); }
    template <class T> void BinaryOnly(T &m) { Put(p, m); }
};

struct GetVisitor {
    COrxDecodeState &s;
    int rc = 0;
    template <std::size_t N, class T> void operator()(const char (&)[N], T &m) { BinaryOnly(m); }
    template <class T> void BinaryOnly(T &m)
    {
        if (rc == 0)
            rc = Get(s, m);
    }
};

// The encoders only read the record; QvfFields is written once, without const.
template <class R> R &Unconst(const R &rec) { return const_cast<R &>(rec); }

template <class T> uint64_t SizeOf(const std::vector<T> &list)
{
    uint64_t n = 4;
    for (const T &e : list)
        n += SizeOf(e);
    return n;
}

template <class T> uint64_t SizeOf(const COrxOptional<T> &opt)
{
    return 1 + (opt.m_bPresent ? SizeOf(opt.m_value) : 0);
}

template <class R, EnableIfRecord<R>> uint64_t SizeOf(const R &rec)
{
    SizeVisitor v;
    Unconst(rec).QvfFields(v);
    return v.size;
}

template <class T, EnableIfNumber<T>> void Put(char *&p, const T &value)
{
    typedef std::conditional_t<sizeof(T) == 8, uint64_t,
                               std::conditional_t<sizeof(T) == 4, uint32_t,
                                                  std::conditional_t<sizeof(T) == 2, uint16_t, uint8_t>>>
        U;
    static_assert(sizeof(U) == sizeof(T), "fixed-width member");
    U u;
    std::memcpy(&u, &value, sizeof u);
    for (std::size_t i = sizeof u; i-- > 0;)
        *p++ = static_cast<char>(static_cast<uint8_t>(u >> (8 * i)));
}

inline void Put(char *&p, const COrxString &s)
{
    Put(p, static_cast<uint32_t>(s.length()));
    if (s.length())
        std::memcpy(p, s.c_str(), s.length());
    p += s.length();
}

template <class T> void Put(char *&p, const std::vector<T> &list)
{
    Put(p, static_cast<uint32_t>(list.size()));
    for (const T &e : list)
        Put(p, e);
}

template <class T> void Put(char *&p, const COrxOptional<T> &opt)
{
    Put(p, opt.m_bPresent);
    if (opt.m_bPresent)
        Put(p, opt.m_value);
}

template <class R, EnableIfRecord<R>> void Put(char *&p, const R &rec)
{
    PutVisitor v{p};
    Unconst(rec).QvfFields(v);
}

// The count is checked against what the smallest elements could fill before anything grows.
template <class T> int Get(COrxDecodeState &s, std::vector<T> &list)
{
    uint32_t count = 0;
    if (s.Read(count) != 0)
        return -1;
    uint64_t least = SizeOf(T());
    if (least == 0)
        least = 1;
    if (count > s.Remaining() / least)
        return -1;
    list.clear();
    for (uint32_t i = 0; i < count; ++i) {
        T e{};
        if (Get(s, e) != 0)
            return -1;
        list.push_back(std::move(e));
    }
    return 0;
}

template <class T> int Get(COrxDecodeState &s, COrxOptional<T> &opt)
{
    bool present = false;
    if (s.Read(present) != 0)
        return -1;
    opt.Reset();
    if (!present)
        return 0;
    if (Get(s, opt.m_value) != 0)
        return -1;
    opt.m_bPresent = true;
    return 0;
}

template <class R, EnableIfRecord<R>> int Get(COrxDecodeState &s, R &rec)
{
    GetVisitor v{s};
    rec.QvfFields(v);
    return v.rc;
}

// ---- JSON

template <class T> void JsonWriteMember(const char *name, unsigned len, const T &m, SJsonWriter *w)
{
    JsonEncodeMember(m, name, len, w);
}
template <class T> void JsonWriteMember(const char *name, unsigned len, const COrxOptional<T> &m, SJsonWriter *w)
{
    JsonEncodeOptional(m.m_value, m.m_bPresent, name, len, w);
}

// Floats as "%.8lf" prints them, whole: a text past 31 characters is no longer cut (it would
// then no longer be the value). Values that have no JSON text go to orxcore's writer as before.
inline void JsonWriteFixed(double value, const char *name, unsigned len, SJsonWriter *w)
{
    if (!std::isfinite(value)) {
        JsonEncodeMember(value, name, len, w);
        return;
    }
    char text[400]; // the largest double in fixed notation with eight decimals needs 318
    const std::to_chars_result res = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 8);
    JsonPutName(name, len, w);
    json_write_buffer(text, static_cast<unsigned>(res.ptr - text), w);
    JsonPutComma(w);
}
inline void JsonWriteMember(const char *name, unsigned len, const float &m, SJsonWriter *w)
{
    JsonWriteFixed(m, name, len, w);
}
inline void JsonWriteMember(const char *name, unsigned len, const double &m, SJsonWriter *w)
{
    JsonWriteFixed(m, name, len, w);
}
inline void JsonWriteMember(const char *name, unsigned len, const COrxOptional<float> &m, SJsonWriter *w)
{
    if (m.m_bPresent)
        JsonWriteFixed(m.m_value, name, len, w);
}
inline void JsonWriteMember(const char *name, unsigned len, const COrxOptional<double> &m, SJsonWriter *w)
{
    if (m.m_bPresent)
        JsonWriteFixed(m.m_value, name, len, w);
}

template <class T> void JsonResetMember(T &m) { JsonBindAttr(m); }
template <class T> void JsonResetMember(COrxOptional<T> &m)
{
    m.m_bPresent = false;
    JsonBindAttr(m.m_value);
}

// One member for the record reader: 0 or ORX_JSON_NULL_VALUE marks it read; -1 makes the
// reader skip the value from in front of its ':' (the position is put back there).
template <class T> int JsonReadMember(const char *name, unsigned len, T &m, SJsonReader *r, bool &failed)
{
    const uint32_t at = r->position;
    int rc = JsonDecodeMember(m, name, len, r);
    if (rc == -1) {
        failed = true;
        r->position = at;
    }
    return rc;
}

// An optional member never fails the record; a value of the wrong kind is skipped whole.
template <class T>
int JsonReadMember(const char *name, unsigned len, COrxOptional<T> &m, SJsonReader *r, bool &)
{
    const uint32_t at = r->position;
    int rc = JsonDecodeMember(m.m_value, name, len, r);
    if (rc == 0) {
        m.m_bPresent = true;
        return 0;
    }
    JsonResetMember(m);
    if (rc == ORX_JSON_NULL_VALUE)
        return rc;
    LogJsonMemberError(name, len);
    r->position = at;
    return -1;
}

struct JsonWriteVisitor {
    SJsonWriter *w;
    template <std::size_t N, class T> void operator()(const char (&key)[N], T &m) { JsonWriteMember(key, N - 1, m, w); }
    template <class T> void BinaryOnly(T &) {}
};

struct JsonResetVisitor {
    template <std::size_t N, class T> void operator()(const char (&)[N], T &m) { JsonResetMember(m); }
    template <class T> void BinaryOnly(T &) {}
};

struct JsonReadVisitor {
    SJsonReader *r;
    unsigned target;
    bool &failed;
    unsigned at = 0;
    int rc = -1;
    template <std::size_t N, class T> void operator()(const char (&key)[N], T &m)
    {
        if (at++ == target)
            rc = JsonReadMember(key, N - 1, m, r, failed);
    }
    template <class T> void BinaryOnly(T &) {}
};

struct SJsonMemberTable {
    std::vector<SJsonMember> members;
    bool anyRequired = false;
};

struct JsonTableVisitor {
    SJsonMemberTable &table;
    template <std::size_t N, class T> void operator()(const char (&key)[N], T &)
    {
        const bool optional = IsOptional<T>::value;
        table.members.push_back(SJsonMember{key, N - 1, optional});
        table.anyRequired = table.anyRequired || !optional;
    }
    template <class T> void BinaryOnly(T &) {}
};

template <class R> const SJsonMemberTable &JsonMembers()
{
    // Never destroyed: a node's threads still decode messages while the process's statics go at
    // exit.
    static const SJsonMemberTable *const table = [] {
        auto *t = new SJsonMemberTable;
        JsonTableVisitor v{*t};
        R probe;
        probe.QvfFields(v);
        return t;
    }();
    return *table;
}

// True when the reader stands in front of "{" and "}"; the position is left where it was.
inline bool EmptyObjectAhead(SJsonReader *r)
{
    const uint32_t at = r->position;
    bool empty = json_reader_next(r) == JSON_TOKEN_OBJECT_BEGIN && json_reader_next(r) == JSON_TOKEN_OBJECT_END;
    r->position = at;
    return empty;
}

template <class R> void JsonEncodeRecord(const R &rec, SJsonWriter *w)
{
    json_writer_write_start_token(w);
    JsonWriteVisitor v{w};
    Unconst(rec).QvfFields(v);
    json_writer_write_end_token(w);
}

template <class R> int JsonDecodeRecord(R &rec, SJsonReader *r)
{
    const SJsonMemberTable &table = JsonMembers<R>();
    // Required members are required in an empty object too.
    if (table.anyRequired && EmptyObjectAhead(r))
        return -1;
    bool failed = false;
    int rc = ::JsonDecodeRecord(r, table.members.data(), static_cast<unsigned>(table.members.size()),
                                [&](unsigned i) {
                                    JsonReadVisitor v{r, i, failed};
                                    rec.QvfFields(v);
                                    return v.rc;
                                });
    return rc == 0 && !failed ? 0 : -1;
}

template <class R> void JsonResetRecord(R &rec)
{
    JsonResetVisitor v;
    rec.QvfFields(v);
}

} // namespace detail

// Body bytes of the record's binary encoding.
template <class R> uint64_t BinarySize(const R &rec) { return detail::SizeOf(rec); }

// Writes BinarySize(rec) bytes at out; returns the byte behind them.
template <class R> char *EncodeBinary(const R &rec, char *out)
{
    detail::Put(out, rec);
    return out;
}

// Reads the record from the state's bytes: 0, or -1 when they end too early (the record then
// holds what was read before).
template <class R> int DecodeBinary(R &rec, COrxDecodeState &state) { return detail::Get(state, rec); }
template <class R> int DecodeBinary(R &rec, const void *body, uint32_t len)
{
    COrxDecodeState state(body, len);
    return detail::Get(state, rec);
}

} // namespace QVF_MSG

// Names a record and gives it the JSON operations that orxcore's binding steps call.
#define QVF_RECORD(Name)                                                                      \
    static constexpr const char *kRecordName = #Name;                                         \
    void JsonEncode(SJsonWriter *w) const { QVF_MSG::detail::JsonEncodeRecord(*this, w); }    \
    int JsonDecode(SJsonReader *r) { return QVF_MSG::detail::JsonDecodeRecord(*this, r); }    \
    void JsonReset() { QVF_MSG::detail::JsonResetRecord(*this); }

// A record that a platform message of type msgType carries.
#define QVF_MSG_RECORD(Name, msgType) \
    QVF_RECORD(Name)                  \
    static constexpr int kMsgType = msgType;

// The record's JSON text, compact, members in declaration order; returns 0 (-1 with an empty
// text only when no writer can be had).
template <class T>
int EncodeMsgToJson(const T &rec, COrxString &out)
{
    SJsonWriter *w = create_json_writer();
    if (!w) {
        out = "";
        return -1;
    }
    JsonBindAttr(rec, w);
    out.assign(w->text, w->length);
    json_writer_free(w);
    return 0;
}

// Resets the record and reads one JSON object into it: 0, or -1 (logged in the "INTERFACE"
// log). The reader unescapes in place, so it works on its own copy of the text.
template <class T>
int DecodeJsonToMsg(T &rec, const char *text, unsigned len)
{
    std::unique_ptr<char[]> copy(new (std::nothrow) char[len ? len : 1]);
    SJsonReader *r = nullptr;
    if (copy) {
        if (len)
            std::memcpy(copy.get(), text, len);
        r = create_json_reader(copy.get(), len);
    }
    if (!r) {
        QVF_MSG::LogJsonReaderFailure(T::kRecordName);
        return -1;
    }
    JsonBindAttr(rec);
    int rc = JsonBindAttr(rec, r);
    if (rc != 0)
        QVF_MSG::LogJsonDecodeFailure(T::kRecordName, rc);
    json_reader_free(r);
    return rc;
}

template <class T>
int DecodeJsonToMsg(T &rec, const COrxString &text)
{
    return DecodeJsonToMsg(rec, text.c_str(), text.length());
}

#endif // QVF_MESSAGE_QVF_RECORD_H_
