// The date values in the JSON codec and the binary value codec.
#include "orx/codec/json_codec/json_codec.h"
#include "orx/codec/orx_codec/orx_vcodec.h"
#include "orx/db/db_datetime.h"

// ---------------------------------------------------------------- binary codec data

int CDBDate::Bind(COrxDecodeState &state)
{
    // The decoded fields replace the value, so a pending value has to go first; left in place, it
    // would overwrite them at the next read. It is gone even when decoding then fails.
    Drop();
    short year;
    unsigned char b;
    if (state.Read(year) != 0)
        return -1;
    // Each field is stored as soon as it is read. If the data end after the month, the result is
    // -1 with year and month new and the day still old.
    m_nYear = year;
    if (state.Read(b) != 0)
        return -1;
    m_nMonth = b;
    if (state.Read(b) != 0)
        return -1;
    m_nDay = b;
    return 0;
}

int CDBTime::Bind(COrxDecodeState &state)
{
    Drop();
    unsigned char b;
    if (state.Read(b) != 0)
        return -1;
    m_nHour = b;
    if (state.Read(b) != 0)
        return -1;
    m_nMinute = b;
    if (state.Read(b) != 0)
        return -1;
    m_nSecond = b;
    return 0;
}

int CDBDateTime::Bind(COrxDecodeState &state)
{
    Drop();
    short year;
    if (state.Read(year) != 0)
        return -1;
    m_nYear = year;
    // The array order is the order of the bytes after the year, so it must match the encoded data.
    uint8_t *fields[] = {&m_nMonth, &m_nDay, &m_nHour, &m_nMinute, &m_nSecond};
    for (uint8_t *f : fields) {
        unsigned char b;
        if (state.Read(b) != 0)
            return -1;
        *f = b;
    }
    return 0;
}

int OrxVCodecBindAttr(CDBDate &value, COrxDecodeState &state) { return value.Bind(state); }
int OrxVCodecBindAttr(CDBTime &value, COrxDecodeState &state) { return value.Bind(state); }
int OrxVCodecBindAttr(CDBDateTime &value, COrxDecodeState &state) { return value.Bind(state); }

// ---------------------------------------------------------------- JSON

namespace {
template <class V>
void WriteJson(const V &v, SJsonWriter *writer)
{
    COrxString s;
    v.ToJsonString(s);
    json_writer_write_string(s.c_str(), s.length(), writer);
}

// The string value's view, when it holds at least min characters.
bool ReadJsonText(SJsonReader *reader, int min, st_json_buf &text)
{
    // Preset to a state that fails the test below, so a reader that returns 0 without filling the
    // view still counts as a failure.
    text.ptr = nullptr;
    text.len = -1;
    return json_reader_get_string(text, reader) == 0 && text.ptr && text.len >= min;
}
} // namespace

void JsonBindAttr(const CDBDate &value, SJsonWriter *writer) { WriteJson(value, writer); }
void JsonBindAttr(const CDBTime &value, SJsonWriter *writer) { WriteJson(value, writer); }
void JsonBindAttr(const CDBDateTime &value, SJsonWriter *writer) { WriteJson(value, writer); }

int JsonBindAttr(CDBDate &value, SJsonReader *reader)
{
    st_json_buf text;
    // FlushDate ignores shorter texts without reporting it, so the length is checked here to
    // return -1. Only the minimum counts: a 19-character date-time also passes.
    if (!ReadJsonText(reader, 10, text))
        return -1;
    value.FlushDate(text.ptr, text.len);
    return 0;
}

int JsonBindAttr(CDBTime &value, SJsonReader *reader)
{
    st_json_buf text;
    if (!ReadJsonText(reader, 8, text))
        return -1;
    value.FlushTime(text.ptr, text.len);
    return 0;
}

int JsonBindAttr(CDBDateTime &value, SJsonReader *reader)
{
    st_json_buf text;
    // 10 for the date, 1 for the separator and 8 for the time; a date alone gives -1.
    if (!ReadJsonText(reader, 19, text))
        return -1;
    value.FlushDateTime(text.ptr, text.len);
    return 0;
}

// The temporary has no pending value, and the base's assignment drops the target's.
void JsonBindAttr(CDBDate &value) { value = CDBDate(); }
void JsonBindAttr(CDBTime &value) { value = CDBTime(); }
void JsonBindAttr(CDBDateTime &value) { value = CDBDateTime(); }
