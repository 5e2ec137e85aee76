// The black-list file of one group: an 8-byte header whose text (up to the first zero byte of
// its first 7 bytes) is "1.0.0", then records to the end of the file, each (little-endian, no
// padding): uint32 P < 64, P bytes picture code, uint32 Q < 64, Q bytes person code, int32
// feature size S > 0, S feature bytes. A short read, a code length of 64 or more, a feature size
// of 0, below 0 or above BLACK_LIST_MAX_FEATURE, or a failed allocation ends the file: the
// records before it are kept, the one read in part is dropped.
//
// Plain C++ (no kernel), so the fuzz target builds it alone. Any thread.
#ifndef QVF_PLUGIN_FACEMATCH_BLACK_LIST_FILE_H_
#define QVF_PLUGIN_FACEMATCH_BLACK_LIST_FILE_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace facematch {

enum : uint32_t {
    BLACK_LIST_HEADER_SIZE = 8,
    BLACK_LIST_MAX_CODE = 64,             // code lengths must stay below this
    BLACK_LIST_MAX_FEATURE = 1024 * 1024  // larger features end the file
};

extern const char kBlackListVersion[];  // "1.0.0"

struct SBlackListRecord {
    std::string strPicCode;
    std::string strPersonCode;
    std::vector<uint8_t> vecFeature;
};

enum class EBlackListEnd {
    END_OF_FILE,      // every record was whole
    VERSION_MISMATCH, // the header's text is not the version; nothing read
    DAMAGED           // a record was cut short or out of bounds; the ones before are kept
};

struct SBlackListResult {
    std::string strVersion;  // the header's text as read ("" for a file shorter than the header)
    EBlackListEnd end = EBlackListEnd::END_OF_FILE;
};

// Reads the file open at file (from its current position) and appends its records to out.
SBlackListResult ReadBlackListFile(std::FILE *file, std::vector<SBlackListRecord> &out);

}  // namespace facematch

#endif  // QVF_PLUGIN_FACEMATCH_BLACK_LIST_FILE_H_
