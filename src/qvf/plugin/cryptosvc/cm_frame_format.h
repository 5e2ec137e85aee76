// The encrypted-frame format: blocks, each a 16-bit little-endian length and that many bytes
// of device output, filling the frame exactly. Frames come from peers (received media, message
// texts, files), so every length is checked against what remains before it is used.
#ifndef QVF_PLUGIN_CRYPTOSVC_CM_FRAME_FORMAT_H_
#define QVF_PLUGIN_CRYPTOSVC_CM_FRAME_FORMAT_H_

#include <cstdint>
#include <vector>

// The number of blocks of a well-formed frame (0 for an empty one), else -1.
int CmCheckEncryptFrame(const unsigned char *data, unsigned int length);

// The offset of every block's length word, then the frame's length (blocks + 1 entries):
// 0; -12 for a frame that is not well formed or holds a block over maxBlock bytes; -8 for one
// of more than maxBlocks blocks.
int CmWalkEncryptFrame(const unsigned char *data, unsigned int length, unsigned int maxBlock,
                       unsigned int maxBlocks, std::vector<uint32_t> &starts);

#endif
