// BitVector: reads a byte range bit by bit, most significant bit first, never past its bit
// count: a read that would cross the end returns 0 and marks the vector overrun, so a parser of
// network input checks Overrun() once at the end of a section.
#ifndef QVF_LIB_COMMON_BIT_VECTOR_H_
#define QVF_LIB_COMMON_BIT_VECTOR_H_

#include <cstddef>
#include <cstdint>

#include "qvf/lib/common/common_export.h"

class QVF_COMMON_API BitVector {
public:
    // data must hold at least (startBit + bitCount + 7) / 8 bytes.
    BitVector(const uint8_t *data, size_t startBit, size_t bitCount);

    // n in 0..32 bits as an unsigned value.
    uint32_t getBits(unsigned n);
    uint32_t getOneBit() { return getBits(1); }
    void skipBits(size_t n);
    // Exp-Golomb codes of H.264: ue(v) up to 32 bits of value, se(v).
    uint32_t getExpGolomb();
    int32_t getSignedExpGolomb();

    size_t curBitIndex() const { return m_nCurBit; }
    size_t totNumBits() const { return m_nTotBits; }
    size_t numBitsRemaining() const { return m_nTotBits - m_nCurBit; }
    bool Overrun() const { return m_bOverrun; }

private:
    const uint8_t *m_pData;
    size_t m_nBase;     // first bit of the range within m_pData
    size_t m_nTotBits;  // bits in the range
    size_t m_nCurBit;   // bits read so far
    bool m_bOverrun;
};

#endif
