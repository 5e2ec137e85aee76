/*
 * Validates frames of length-prefixed blocks and lists where each block starts. The walk runs the
 * check over the whole frame first, so its own loop can read length words without testing bounds
 * again.
 */
#include "qvf/plugin/cryptosvc/cm_frame_format.h"

#include <cstddef>

namespace {

unsigned int GetLe16(const unsigned char *p)
{
    return static_cast<unsigned int>(p[0] | p[1] << 8);
}

} // namespace

int CmCheckEncryptFrame(const unsigned char *data, unsigned int length)
{
    if (!data && length)
        return -1;
    unsigned int offset = 0;
    int blocks = 0;
    while (length - offset >= 2) {
        const unsigned int n = GetLe16(data + offset);
        // Compared with what remains after the length word, so the step below cannot pass the end:
        // bytes 03 00 AA claim 3 where 1 is left and give -1.
        if (n > length - offset - 2)
            return -1;
        offset += 2 + n;
        ++blocks;
    }
    // A single byte left over cannot hold a length word and fails here.
    return offset == length ? blocks : -1;
}

int CmWalkEncryptFrame(const unsigned char *data, unsigned int length, unsigned int maxBlock,
                       unsigned int maxBlocks, std::vector<uint32_t> &starts)
{
    starts.clear();
    const int n = CmCheckEncryptFrame(data, length);
    if (n < 0)
        return -12;
    if (static_cast<unsigned int>(n) > maxBlocks)
        return -8;
    starts.reserve(static_cast<size_t>(n) + 1);
    for (unsigned int off = 0; off < length; off += 2 + GetLe16(data + off)) {
        if (GetLe16(data + off) > maxBlock) {
            starts.clear();
            return -12;
        }
        starts.push_back(off);
    }
    starts.push_back(length);
    return 0;
}
