// Feeds arbitrary bytes to the JSON reader: record decoding, the skip step and a token walk.
// A decoded record must encode to text that decodes again with the same strings.
#include "orx/codec/codec_test_records.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// An exact-size heap copy of prefix and input with a reader over it, so that a sanitizer sees any
// read past the text. The destructor body frees the reader before the member buf goes, so the
// reader never outlives its text.
struct Copy {
    Copy(const uint8_t *data, size_t size, const char *prefix = "")
    {
        size_t p = std::strlen(prefix);
        len = p + size;
        // Empty input still gets one byte of room, while the reader is told length 0.
        buf.reset(new char[len ? len : 1]);
        std::memcpy(buf.get(), prefix, p);
        if (size)
            std::memcpy(buf.get() + p, data, size);
        reader = create_json_reader(buf.get(), static_cast<unsigned>(len));
    }
    ~Copy() { json_reader_free(reader); }
    std::unique_ptr<char[]> buf;
    size_t len;
    SJsonReader *reader;
};

// Holds after failed reads too: callers run it before looking at the result, so an error must also
// bring depth back to 0.
void CheckReader(const SJsonReader *r)
{
    if (r->position > r->length || r->depth != 0)
        __builtin_trap();
}

std::string Encode(const SFullReply &rec)
{
    SJsonWriter *w = create_json_writer();
    JsonBindAttr(rec, w);
    // Taken by length, so zero bytes inside survive, and copied before the writer is freed.
    std::string text(w->text, w->length);
    json_writer_free(w);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        Copy in(data, size);
        SFullReply rec;
        int rc = JsonBindAttr(rec, in.reader);
        CheckReader(in.reader);
        if (rc == 0) {
            std::string text = Encode(rec);
            // A 0xFF byte reads as the end of the text, so such strings cannot come back.
            if (text.find('\xff') == std::string::npos) {
                Copy again(reinterpret_cast<const uint8_t *>(text.data()), text.size());
                SFullReply back;
                if (JsonBindAttr(back, again.reader) != 0 || !(back.strResultDescribe == rec.strResultDescribe) ||
                    back.nResultCode != rec.nResultCode || !(back.lstItem == rec.lstItem) ||
                    back.lstGrid != rec.lstGrid)
                    __builtin_trap();
            }
        }
    }
    {
        // The colon puts the input where a member's value stands: input 12 is read as :12.
        Copy in(data, size, ":");
        JSON_CODE::SkipNode(in.reader);
        CheckReader(in.reader);
    }
    {
        Copy in(data, size);
        st_json_buf v;
        bool b;
        // The cap ends the walk even if a step consumes nothing; the end token sets steps to 4096,
        // so the loop stops after this round's checks.
        for (int steps = 0; steps < 4096; ++steps) {
            int kind = json_reader_next_no_move(in.reader);
            int rc = 0;
            switch (kind) {
            case JSON_TOKEN_END: steps = 4096; break;
            case JSON_TOKEN_STRING: rc = json_reader_get_string(v, in.reader); break;
            case JSON_TOKEN_NUMBER: rc = json_reader_get_number(v, in.reader); break;
            case JSON_TOKEN_BOOLEAN: rc = json_reader_get_boolean(b, in.reader); break;
            case JSON_TOKEN_NULL: rc = json_reader_get_null(in.reader); break;
            default: json_reader_next(in.reader); break;
            }
            // A non-empty value must be a view into the copy and may touch its end: with length 5,
            // offset 1 and len 4 pass, len 5 traps.
            if (rc == 0 && (kind == JSON_TOKEN_STRING || kind == JSON_TOKEN_NUMBER) && v.len > 0 &&
                (v.ptr < in.buf.get() || v.ptr + v.len > in.buf.get() + in.reader->length))
                __builtin_trap();
            // After a failed get, step on by one token rather than retry the same one.
            if (rc != 0)
                json_reader_next(in.reader);
            CheckReader(in.reader);
        }
    }
    return 0;
}
