/*
 * Every read goes through getBits or skipBits, which check the remaining count first. A failed
 * request there jumps to the end and sets the overrun flag, which is never cleared.
 */
#include "qvf/lib/common/bit_vector.h"

BitVector::BitVector(const uint8_t *data, size_t startBit, size_t bitCount)
    : m_pData(data), m_nBase(startBit), m_nTotBits(data ? bitCount : 0), m_nCurBit(0), m_bOverrun(false)
{
}

uint32_t BitVector::getBits(unsigned n)
{
    if (n == 0)
        return 0;
    if (n > 32 || n > numBitsRemaining()) {
        m_nCurBit = m_nTotBits;
        m_bOverrun = true;
        return 0;
    }
    uint32_t value = 0;
    for (unsigned i = 0; i < n; ++i) {
        size_t bit = m_nBase + m_nCurBit++;
        // Bit 10 of the data, for example, is in byte 1 (10 >> 3) at shift 5.
        value = (value << 1) | ((m_pData[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    return value;
}

void BitVector::skipBits(size_t n)
{
    if (n > numBitsRemaining()) {
        m_nCurBit = m_nTotBits;
        m_bOverrun = true;
        return;
    }
    m_nCurBit += n;
}

uint32_t BitVector::getExpGolomb()
{
    unsigned zeros = 0;
    while (!m_bOverrun && getOneBit() == 0) {
        if (++zeros > 31) {  // a code longer than 32 bits of value is malformed
            m_bOverrun = true;
            return 0;
        }
    }
    if (m_bOverrun)
        return 0;
    // Code 00101 has two leading zeros, then reads 01: 3 + 1 = 4.
    uint64_t value = (uint64_t(1) << zeros) - 1 + getBits(zeros);
    if (m_bOverrun)
        return 0;
    return value > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(value);
}

int32_t BitVector::getSignedExpGolomb()
{
    uint32_t k = getExpGolomb();
    // Odd codes are positive and even ones negative: 3 gives 2, 4 gives -2.
    int64_t v = (k & 1) ? (int64_t(k) + 1) / 2 : -(int64_t(k) / 2);
    return static_cast<int32_t>(v);
}
