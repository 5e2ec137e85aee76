/*
 * Turns an open stream into black-list records in one forward pass: the version text is checked
 * first, then records are read until the stream ends or one fails a check. Each record is built in
 * a local and appended only once whole, so out never holds a partial one. The caller keeps
 * ownership of the stream and closes it.
 */
#include "qvf/plugin/facematch/black_list_file.h"

#include <cstring>
#include <new>

namespace facematch {

const char kBlackListVersion[] = "1.0.0";

namespace {

bool ReadU32(std::FILE *f, uint32_t &v)
{
    uint8_t b[4];
    if (std::fread(b, 1, 4, f) != 4)
        return false;
    // Built by shifts, so the host's byte order does not matter: bytes 01 02 00 00 give 513.
    v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
        static_cast<uint32_t>(b[3]) << 24;
    return true;
}

bool ReadCode(std::FILE *f, std::string &code)
{
    uint32_t n = 0;
    if (!ReadU32(f, n) || n >= BLACK_LIST_MAX_CODE)
        return false;
    char buf[BLACK_LIST_MAX_CODE];
    if (n && std::fread(buf, 1, n, f) != n)
        return false;
    code.assign(buf, n);
    return true;
}

}  // namespace

SBlackListResult ReadBlackListFile(std::FILE *file, std::vector<SBlackListRecord> &out)
{
    SBlackListResult result;
    char header[BLACK_LIST_HEADER_SIZE];
    std::memset(header, 0, sizeof header);
    // A file too short for the header has no version text.
    if (std::fread(header, 1, sizeof header, file) == sizeof header)
        result.strVersion.assign(header, strnlen(header, BLACK_LIST_HEADER_SIZE - 1));
    if (result.strVersion != kBlackListVersion) {
        result.end = EBlackListEnd::VERSION_MISMATCH;
        return result;
    }
    for (;;) {
        // A clean end lies between records only.
        const int c = std::fgetc(file);
        if (c == EOF)
            return result;
        // The peeked byte is the first byte of the next picture code's length, so ReadCode must
        // see it again.
        std::ungetc(c, file);
        SBlackListRecord rec;
        uint32_t size = 0;
        // Read as unsigned, a negative size fails the upper bound: -1 becomes 4294967295.
        if (!ReadCode(file, rec.strPicCode) || !ReadCode(file, rec.strPersonCode) || !ReadU32(file, size) ||
            size == 0 || size > BLACK_LIST_MAX_FEATURE) {
            result.end = EBlackListEnd::DAMAGED;
            return result;
        }
        try {
            rec.vecFeature.resize(size);
            if (std::fread(rec.vecFeature.data(), 1, size, file) != size) {
                result.end = EBlackListEnd::DAMAGED;
                return result;
            }
            out.push_back(std::move(rec));
        } catch (const std::bad_alloc &) {
            result.end = EBlackListEnd::DAMAGED;
            return result;
        }
    }
}

}  // namespace facematch
