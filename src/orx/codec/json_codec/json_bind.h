// Record binding conventions for JSON-bound messages. Generated record code (and hand-written
// records) use these steps so every module encodes and decodes records the same way.
//
// A record type R provides:
//   void JsonEncode(SJsonWriter *w) const;  // JsonEncodeMember / JsonEncodeOptional per member, in order
//   int  JsonDecode(SJsonReader *r);        // JsonDecodeRecord with its member table
//   void JsonReset();                       // JsonBindAttr(member) per member, optionals absent
// and then binds like a value: JsonBindAttr(rec, w), JsonBindAttr(rec, r), JsonBindAttr(rec).
// Lists are any container with value_type, clear(), push_back() and begin()/end().
#ifndef ORX_CODEC_JSON_CODEC_JSON_BIND_H_
#define ORX_CODEC_JSON_CODEC_JSON_BIND_H_

#include "orx/base/orx_export.h"

#include "orx/codec/json_codec/json_codec.h"
#include "orx/log/orx_log.h"

#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

// Result of a member whose value is a JSON null: the member keeps its current content.
const int ORX_JSON_NULL_VALUE = 100;

struct ORX_API SJsonMember {
    const char *name;
    unsigned len;
    bool optional;
};

template <class R>
auto JsonBindAttr(const R &rec, SJsonWriter *w) -> decltype(rec.JsonEncode(w), void())
{
    rec.JsonEncode(w);
}

template <class R>
auto JsonBindAttr(R &rec, SJsonReader *r) -> decltype(rec.JsonDecode(r))
{
    return rec.JsonDecode(r);
}

template <class R>
auto JsonBindAttr(R &rec) -> decltype(rec.JsonReset(), void())
{
    rec.JsonReset();
}

template <class L>
using JsonListOf = decltype(std::declval<L &>().push_back(std::declval<const typename L::value_type &>()),
                            std::declval<L &>().clear(), std::declval<const L &>().begin());

template <class List> void JsonEncodeList(const List &list, SJsonWriter *w);
template <class List> int JsonDecodeList(List &list, SJsonReader *r);

// Lists bind like values too, so records may hold lists of lists.
template <class L, class = JsonListOf<L>>
void JsonBindAttr(const L &list, SJsonWriter *w)
{
    JsonEncodeList(list, w);
}

template <class L, class = JsonListOf<L>>
int JsonBindAttr(L &list, SJsonReader *r)
{
    return JsonDecodeList(list, r);
}

template <class L, class = JsonListOf<L>>
void JsonBindAttr(L &list)
{
    list.clear();
}

// Counts one level of records and lists; refuses nesting past ORX_JSON_MAX_DEPTH.
class ORX_API CJsonDepthGuard {
public:
    explicit CJsonDepthGuard(SJsonReader *r) : m_r(r) { ++m_r->depth; }
    ~CJsonDepthGuard() { --m_r->depth; }
    bool TooDeep() const { return m_r->depth > ORX_JSON_MAX_DEPTH; }
    CJsonDepthGuard(const CJsonDepthGuard &) = delete;
    CJsonDepthGuard &operator=(const CJsonDepthGuard &) = delete;

private:
    SJsonReader *m_r;
};

// ---------------------------------------------------------------- encoding

// "name": and the comma after a value, written here when the buffer has room (a record's
// names are constants, so the copy is a few moves); otherwise by the writer, which grows it.
inline void JsonPutName(const char *name, unsigned len, SJsonWriter *w)
{
    if (!json_writer_put_name(name, len, w))
        json_writer_write_name(name, len, w);
}

inline void JsonPutComma(SJsonWriter *w)
{
    if (w->length < w->capacity)
        w->text[w->length++] = ',';
    else
        json_writer_write_comma(w);
}

// The integer types the writer binds, written here too when the longest fits.
template <class T>
using JsonInlineInteger = std::integral_constant<
    bool, std::is_same<T, short>::value || std::is_same<T, int>::value || std::is_same<T, long long>::value ||
              std::is_same<T, unsigned short>::value || std::is_same<T, unsigned int>::value ||
              std::is_same<T, unsigned long long>::value>;

template <class T>
inline void JsonPutValue(const T &value, SJsonWriter *w)
{
    if constexpr (JsonInlineInteger<T>::value) {
        if (json_writer_put_integer(value, w))
            return;
    }
    JsonBindAttr(value, w);
}

template <class T>
inline void JsonEncodeMember(const T &value, const char *name, unsigned len, SJsonWriter *w)
{
    JsonPutName(name, len, w);
    JsonPutValue(value, w);
    JsonPutComma(w);
}

// An absent optional member is not written at all.
template <class T>
inline void JsonEncodeOptional(const T &value, bool present, const char *name, unsigned len, SJsonWriter *w)
{
    if (present)
        JsonEncodeMember(value, name, len, w);
}

template <class List>
void JsonEncodeList(const List &list, SJsonWriter *w)
{
    json_writer_write_array_start_token(w);
    bool any = false;
    for (const auto &e : list) {
        JsonBindAttr(e, w);
        json_writer_write_comma(w);
        any = true;
    }
    if (any)
        --w->length;
    json_writer_write_array_end_token(w);
}

// ---------------------------------------------------------------- decoding

// One member: 0, ORX_JSON_NULL_VALUE for a null (value unchanged) or -1. List elements pass
// no name and get neither the colon nor the null check.
template <class T>
int JsonDecodeMember(T &value, const char *name, unsigned len, SJsonReader *r)
{
    if (len != 0) {
        if (json_reader_next(r) != JSON_TOKEN_COLON)
            return -1;
        if (json_reader_next_no_move(r) == JSON_TOKEN_NULL && json_reader_get_null(r) == 0)
            return ORX_JSON_NULL_VALUE;
    }
    if (JsonBindAttr(value, r) != 0) {
        ORX_LOG_INFO("there is an error near %.*s node.", static_cast<int>(len), name ? name : "");
        return -1;
    }
    return 0;
}

// An optional member: present only when its value was read; always reports success.
template <class T>
int JsonDecodeOptional(T &value, bool &present, const char *name, unsigned len, SJsonReader *r)
{
    int rc = JsonDecodeMember(value, name, len, r);
    present = rc == 0;
    if (rc == -1)
        ORX_LOG_INFO("there is an error near %.*s node.", static_cast<int>(len), name ? name : "");
    return 0;
}

// A record: decodeMember(i) decodes member i with JsonDecodeMember / JsonDecodeOptional and
// returns its result. Unknown and repeated members are skipped; a missing comma between
// members is tolerated; every non-optional member must be present unless the object is empty.
template <class F>
int JsonDecodeRecord(SJsonReader *r, const SJsonMember *members, unsigned count, F &&decodeMember)
{
    if (json_reader_next(r) != JSON_TOKEN_OBJECT_BEGIN)
        return -1;
    CJsonDepthGuard guard(r);
    if (guard.TooDeep())
        return -1;
    if (json_reader_next_no_move(r) == JSON_TOKEN_OBJECT_END) {
        json_reader_next(r);
        return 0;
    }
    bool local[32] = {};
    std::unique_ptr<bool[]> heap;
    bool *found = local;
    if (count > sizeof local / sizeof local[0]) {
        heap.reset(new bool[count]());
        found = heap.get();
    }
    for (;;) {
        st_json_buf name;
        if (json_reader_get_name(name, r) != 0)
            return -1;
        unsigned i = 0;
        for (; i < count; ++i)
            if (!found[i] && members[i].len == static_cast<unsigned>(name.len) &&
                std::memcmp(members[i].name, name.ptr, members[i].len) == 0)
                break;
        if (i < count && decodeMember(i) != -1)
            found[i] = true;
        else if (JSON_CODE::SkipNode(r) != 0)
            return -1;
        int next = json_reader_next_no_move(r);
        if (next == JSON_TOKEN_OBJECT_END)
            break;
        if (next == JSON_TOKEN_END)
            return -1;
    }
    for (unsigned i = 0; i < count; ++i)
        if (!members[i].optional && !found[i])
            return -1;
    json_reader_next(r);
    return 0;
}

// A list: emptied, then filled element by element; elements already appended stay on failure.
template <class List>
int JsonDecodeList(List &list, SJsonReader *r)
{
    if (json_reader_next(r) != JSON_TOKEN_ARRAY_BEGIN)
        return -1;
    CJsonDepthGuard guard(r);
    if (guard.TooDeep())
        return -1;
    list.clear();
    if (json_reader_next_no_move(r) == JSON_TOKEN_ARRAY_END) {
        json_reader_next(r);
        return 0;
    }
    for (;;) {
        typename List::value_type element{};
        JsonBindAttr(element);
        if (JsonDecodeMember(element, "", 0, r) != 0)
            return -1;
        list.push_back(std::move(element));
        int next = json_reader_next_no_move(r);
        if (next == JSON_TOKEN_ARRAY_END) {
            json_reader_next(r);
            return 0;
        }
        if (next == JSON_TOKEN_COMMA)
            json_reader_next(r);
    }
}

#endif
