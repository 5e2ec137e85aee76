// Feeds arbitrary text to the date and time text parsers of the message values and of the
// database values.
#include "orx/codec/orx_codec/orx_datetime.h"
#include "orx/db/db_datetime.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const COrxString text(reinterpret_cast<const char *>(data), static_cast<unsigned>(size));

    ORX_CODEC::COrxDateTime dt;
    ORX_CODEC::COrxDate d;
    ORX_CODEC::COrxTime t;
    dt << text;
    d << text;
    t << text;
    COrxString out;
    out << dt;
    out << d;
    out << t;

    CDBDateTime dbdt;
    CDBDate dbd;
    CDBTime dbt;
    dbdt << text;
    dbd << text;
    dbt << text;
    dbd.FlushDate(text.c_str(), static_cast<int>(text.length()));
    out << dbdt;
    out << dbd;
    out << dbt;
    return 0;
}
