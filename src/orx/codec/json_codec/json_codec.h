// Streaming JSON writer and reader working directly on byte buffers, plus the per-type
// binding steps (JsonBindAttr) that generated record code calls. The writer's output is
// part of the client/server contract and is kept byte for byte.
#ifndef ORX_CODEC_JSON_CODEC_JSON_CODEC_H_
#define ORX_CODEC_JSON_CODEC_JSON_CODEC_H_

#include "orx/base/orx_export.h"

#include "orx/base/orx_string.h"
#include "orx/codec/orx_codec/orx_datetime.h"

#include <charconv>
#include <cstdint>
#include <cstring>

// Deepest nesting of objects and arrays the reader and the skip step accept.
const unsigned ORX_JSON_MAX_DEPTH = 64;

struct ORX_API SJsonWriter {
    char *text;        // own heap buffer, not NUL-terminated
    uint32_t capacity; // 10240 at creation
    uint32_t length;   // bytes written so far
};

struct ORX_API SJsonReader {
    char *text;        // caller's bytes; string reads unescape them in place
    uint32_t length;   // valid bytes
    uint32_t position; // next unread byte
    uint32_t depth;    // open records and lists while decoding, checked against the cap
};

// A view into the reader's text; never NUL-terminated. Unescaping a string shortens it in place
// and turns the freed bytes into blanks, so earlier views and the rest of the text stay put.
struct ORX_API st_json_buf {
    char *ptr;
    int32_t len;
};

enum {
    JSON_TOKEN_END = -1,
    JSON_TOKEN_OBJECT_BEGIN = 0,
    JSON_TOKEN_OBJECT_END = 1,
    JSON_TOKEN_ARRAY_BEGIN = 2,
    JSON_TOKEN_ARRAY_END = 3,
    JSON_TOKEN_COMMA = 4,
    JSON_TOKEN_COLON = 5,
    JSON_TOKEN_STRING = 6,
    JSON_TOKEN_NUMBER = 7,
    JSON_TOKEN_BOOLEAN = 8,
    JSON_TOKEN_NULL = 9,
    JSON_TOKEN_OTHER = 10
};

// ---- writer: appends to the text, growing the buffer; never fails once created ----
ORX_API SJsonWriter *create_json_writer();
ORX_API void json_writer_free(SJsonWriter *writer);
ORX_API void json_writer_write_start_token(SJsonWriter *writer);
// Drops a trailing comma before the '}'.
ORX_API void json_writer_write_end_token(SJsonWriter *writer);
ORX_API void json_writer_write_array_start_token(SJsonWriter *writer);
ORX_API void json_writer_write_array_end_token(SJsonWriter *writer);
ORX_API void json_writer_write_comma(SJsonWriter *writer);
ORX_API void json_writer_write_null(SJsonWriter *writer);
// "name": with the name's bytes as given (names are never escaped).
ORX_API void json_writer_write_name(const char *name, unsigned len, SJsonWriter *writer);
// A quoted string with the JSON escapes.
ORX_API void json_writer_write_string(const char *text, unsigned len, SJsonWriter *writer);
ORX_API void json_writer_write_boolean(const bool &value, SJsonWriter *writer);
ORX_API void json_write_buffer(const char *bytes, unsigned len, SJsonWriter *writer);
ORX_API void json_write_buffer(char byte, SJsonWriter *writer);

// In-place steps for the writer's hot paths, inline: each writes only when its bytes fit the
// buffer as it is and says whether it did; otherwise the steps above write them, growing the
// buffer by their own rules, so the text and the buffer's growth stay the same.
inline bool json_writer_put_name(const char *name, unsigned len, SJsonWriter *writer)
{
    if (writer->capacity - writer->length < uint64_t(len) + 3)
        return false;
    char *at = writer->text + writer->length;
    at[0] = '"';
    if (len)
        std::memcpy(at + 1, name, len);
    at[len + 1] = '"';
    at[len + 2] = ':';
    writer->length += len + 3;
    return true;
}

// Room for the longest integer of 64 bits (20 bytes) and then some.
const unsigned ORX_JSON_INTEGER_ROOM = 24;

template <class I> inline bool json_writer_put_integer(I value, SJsonWriter *writer)
{
    if (writer->capacity - writer->length < ORX_JSON_INTEGER_ROOM)
        return false;
    char *at = writer->text + writer->length;
    writer->length += static_cast<uint32_t>(std::to_chars(at, at + ORX_JSON_INTEGER_ROOM, value).ptr - at);
    return true;
}

// ---- reader: 0 on success, -1 on failure, unless a token kind is the result ----
ORX_API SJsonReader *create_json_reader(char *text, unsigned len);
ORX_API void json_reader_free(SJsonReader *reader);
ORX_API int json_reader_next(SJsonReader *reader);
ORX_API int json_reader_next_no_move(SJsonReader *reader);
ORX_API int json_reader_get_name(st_json_buf &name, SJsonReader *reader);
ORX_API int json_reader_get_string(st_json_buf &value, SJsonReader *reader);
ORX_API int json_reader_get_number(st_json_buf &value, SJsonReader *reader);
ORX_API int json_reader_get_boolean(bool &value, SJsonReader *reader);
ORX_API int json_reader_get_null(SJsonReader *reader);
ORX_API bool json_UTF8_convert(char *text, int pos, int len);

namespace JSON_CODE {
// Skips a colon and the value after it.
ORX_API int SkipNode(SJsonReader *reader);
}

// ---- binding: write a value, read one (0 / -1), or reset one to its default ----
ORX_API void JsonBindAttr(const COrxString &value, SJsonWriter *writer);
ORX_API void JsonBindAttr(short value, SJsonWriter *writer);
ORX_API void JsonBindAttr(int value, SJsonWriter *writer);
ORX_API void JsonBindAttr(long long value, SJsonWriter *writer);
ORX_API void JsonBindAttr(unsigned short value, SJsonWriter *writer);
ORX_API void JsonBindAttr(unsigned int value, SJsonWriter *writer);
ORX_API void JsonBindAttr(unsigned long long value, SJsonWriter *writer);
ORX_API void JsonBindAttr(float value, SJsonWriter *writer);
ORX_API void JsonBindAttr(double value, SJsonWriter *writer);
ORX_API void JsonBindAttr(bool value, SJsonWriter *writer);
ORX_API void JsonBindAttr(const ORX_CODEC::COrxTime &value, SJsonWriter *writer);
ORX_API void JsonBindAttr(const ORX_CODEC::COrxDate &value, SJsonWriter *writer);
ORX_API void JsonBindAttr(const ORX_CODEC::COrxDateTime &value, SJsonWriter *writer);

ORX_API int JsonBindAttr(COrxString &value, SJsonReader *reader);
ORX_API int JsonBindAttr(short &value, SJsonReader *reader);
ORX_API int JsonBindAttr(int &value, SJsonReader *reader);
ORX_API int JsonBindAttr(long long &value, SJsonReader *reader);
ORX_API int JsonBindAttr(unsigned short &value, SJsonReader *reader);
ORX_API int JsonBindAttr(unsigned int &value, SJsonReader *reader);
ORX_API int JsonBindAttr(unsigned long long &value, SJsonReader *reader);
ORX_API int JsonBindAttr(float &value, SJsonReader *reader);
ORX_API int JsonBindAttr(double &value, SJsonReader *reader);
ORX_API int JsonBindAttr(bool &value, SJsonReader *reader);
ORX_API int JsonBindAttr(ORX_CODEC::COrxTime &value, SJsonReader *reader);
ORX_API int JsonBindAttr(ORX_CODEC::COrxDate &value, SJsonReader *reader);
ORX_API int JsonBindAttr(ORX_CODEC::COrxDateTime &value, SJsonReader *reader);

ORX_API void JsonBindAttr(COrxString &value);
ORX_API void JsonBindAttr(short &value);
ORX_API void JsonBindAttr(int &value);
ORX_API void JsonBindAttr(long long &value);
ORX_API void JsonBindAttr(unsigned short &value);
ORX_API void JsonBindAttr(unsigned int &value);
ORX_API void JsonBindAttr(unsigned long long &value);
ORX_API void JsonBindAttr(float &value);
ORX_API void JsonBindAttr(double &value);
ORX_API void JsonBindAttr(bool &value);
ORX_API void JsonBindAttr(ORX_CODEC::COrxTime &value);
ORX_API void JsonBindAttr(ORX_CODEC::COrxDate &value);
ORX_API void JsonBindAttr(ORX_CODEC::COrxDateTime &value);

#endif
