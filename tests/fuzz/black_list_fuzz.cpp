// Random black-list files through the face matching service's reader (from a C file over memory):
// every record kept must be whole and within the caps, and its bytes must be the ones the file
// holds at that place; a wrong header keeps nothing.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvf/plugin/facematch/black_list_file.h"

using namespace facematch;

namespace {

uint32_t U32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!f)
        return 0;
    std::vector<SBlackListRecord> out;
    const SBlackListResult r = ReadBlackListFile(f, out);
    std::fclose(f);
    if (r.strVersion.size() > 7)
        __builtin_trap();
    if (r.end == EBlackListEnd::VERSION_MISMATCH) {
        if (!out.empty() || r.strVersion == kBlackListVersion)
            __builtin_trap();
        return 0;
    }
    // Walk the input as the format says and compare.
    size_t at = BLACK_LIST_HEADER_SIZE;
    for (const SBlackListRecord &rec : out) {
        if (rec.strPicCode.size() >= BLACK_LIST_MAX_CODE || rec.strPersonCode.size() >= BLACK_LIST_MAX_CODE ||
            rec.vecFeature.empty() || rec.vecFeature.size() > BLACK_LIST_MAX_FEATURE)
            __builtin_trap();
        for (const std::string *code : {&rec.strPicCode, &rec.strPersonCode}) {
            if (at + 4 + code->size() > size || U32(data + at) != code->size() ||
                std::memcmp(data + at + 4, code->data(), code->size()) != 0)
                __builtin_trap();
            at += 4 + code->size();
        }
        if (at + 4 + rec.vecFeature.size() > size || U32(data + at) != rec.vecFeature.size() ||
            std::memcmp(data + at + 4, rec.vecFeature.data(), rec.vecFeature.size()) != 0)
            __builtin_trap();
        at += 4 + rec.vecFeature.size();
    }
    // A whole file ends exactly after its last record; a damaged one has bytes left.
    if ((r.end == EBlackListEnd::END_OF_FILE) != (at == size))
        __builtin_trap();
    return 0;
}
