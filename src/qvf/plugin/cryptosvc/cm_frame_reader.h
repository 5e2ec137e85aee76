// Cuts the byte stream of a network crypto device into response frames. A frame takes
// 8 + the 16-bit big-endian word at offset 2 bytes, so none exceeds 65,543. Bytes are read
// into the buffer after the ones kept; every complete frame is delivered in order; an
// incomplete rest stays at the start of the buffer. The buffer grows in steps of 64 to the
// frame's length (or to the rest + 64 while fewer than a header's 12 bytes are known).
#ifndef QVF_PLUGIN_CRYPTOSVC_CM_FRAME_READER_H_
#define QVF_PLUGIN_CRYPTOSVC_CM_FRAME_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

enum {
    CM_FRAME_READER_STEP = 64,
    CM_FRAME_MAX_BYTES = 8 + 0xFFFF
};

class CCmFrameReader {
public:
    // Gets one complete frame; returns false when the reader was dropped inside (nothing more
    // is delivered then).
    typedef std::function<bool(unsigned char *frame, unsigned int length)> Deliver;

    // Takes length bytes: 0, or -1 when the buffer could not grow (the link is to be reset).
    int Push(const unsigned char *data, size_t length, const Deliver &deliver);
    // Forgets everything buffered (a reset link).
    void Clear() { m_nUsed = 0; }

    size_t Buffered() const { return m_nUsed; }
    size_t Capacity() const { return m_buf.size(); }

private:
    // The room the buffered rest needs: its frame's length, or the rest + 64 before a header.
    size_t Needed() const;
    int Grow(size_t needed);

    std::vector<unsigned char> m_buf;
    size_t m_nUsed = 0;
};

#endif
