// Reads a finished symbol back the way a reader does, without the encoder's tables: both copies
// of the format information and of the version information, checked against their BCH codes
// (format: (15,5) with generator 0x537 under the mask 0x5412; version: (18,6) with 0x1F25).
// Shared by the encoder's tests and its fuzz target.
#ifndef TESTS_JURISLINE_MODEL_QR_SYMBOL_CHECK_H_
#define TESTS_JURISLINE_MODEL_QR_SYMBOL_CHECK_H_

#include <string>

#include "Jurisline/Model/KVQrEncoder.h"

namespace qrtest {

// Remainder of a binary polynomial modulo gen (degree genDegree).
inline int PolyRemainder(int word, int gen, int genDegree)
{
    for (int bit = 30; bit >= genDegree; --bit)
        if (word & (1 << bit))
            word ^= gen << (bit - genDegree);
    return word;
}

struct FormatRead {
    bool ok = false;  // both copies equal and a valid codeword
    int level = -1;   // 0 L, 1 M, 2 Q, 3 H
    int mask = -1;
};

// Module at column x, row y.
inline int Dark(const KVQrEncoder &qr, int x, int y) { return qr.m_byModules[x][y]; }

inline FormatRead ReadFormat(const KVQrEncoder &qr)
{
    const int n = qr.m_nSymbolSize;
    // First copy, most significant bit first: row 8 from the left edge (skipping the timing
    // column), then column 8 upwards from row 8 (skipping the timing row).
    int a = 0;
    for (int x = 0; x <= 8; ++x)
        if (x != 6)
            a = (a << 1) | Dark(qr, x, 8);
    for (int y = 7; y >= 0; --y)
        if (y != 6)
            a = (a << 1) | Dark(qr, 8, y);
    // Second copy: column 8 upwards from the bottom edge (7 bits), then row 8 from column
    // size - 8 to the right edge (8 bits).
    int b = 0;
    for (int y = n - 1; y >= n - 7; --y)
        b = (b << 1) | Dark(qr, 8, y);
    for (int x = n - 8; x < n; ++x)
        b = (b << 1) | Dark(qr, x, 8);
    FormatRead r;
    if (a != b)
        return r;
    const int word = a ^ 0x5412;
    if (PolyRemainder(word, 0x537, 10) != 0)
        return r;
    static const int kLevelOf[4] = {1, 0, 3, 2};  // level bits 00 M, 01 L, 10 H, 11 Q
    r.ok = true;
    r.level = kLevelOf[(word >> 13) & 3];
    r.mask = (word >> 10) & 7;
    return r;
}

// The version both version blocks name, 0 when the symbol has none (below version 7, where
// the blocks are data), -1 when they disagree or are no codeword.
inline int ReadVersion(const KVQrEncoder &qr)
{
    const int n = qr.m_nSymbolSize;
    if (n < 45)
        return 0;
    int upperRight = 0, lowerLeft = 0;
    for (int i = 17; i >= 0; --i) {
        upperRight = (upperRight << 1) | Dark(qr, n - 11 + i % 3, i / 3);
        lowerLeft = (lowerLeft << 1) | Dark(qr, i / 3, n - 11 + i % 3);
    }
    if (upperRight != lowerLeft || PolyRemainder(upperRight, 0x1F25, 12) != 0)
        return -1;
    return upperRight >> 12;
}

// Empty when the symbol holds together: entries 0 or 1, the dark module set, the format
// information of the encoder's level and mask, the version information of its version.
inline std::string CheckSymbol(const KVQrEncoder &qr)
{
    const int n = qr.m_nSymbolSize;
    if (qr.m_nVersion < 1 || qr.m_nVersion > 40 || n != 4 * qr.m_nVersion + 17)
        return "size " + std::to_string(n) + " does not match version " + std::to_string(qr.m_nVersion);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            if (qr.m_byModules[x][y] > 1)
                return "entry [" + std::to_string(x) + "][" + std::to_string(y) + "] is not 0 or 1";
    if (Dark(qr, 8, n - 8) != 1)
        return "dark module light";
    const FormatRead f = ReadFormat(qr);
    if (!f.ok)
        return "format information unreadable";
    if (f.level != qr.m_nLevel || f.mask != qr.m_nMask)
        return "format information names level " + std::to_string(f.level) + " mask " + std::to_string(f.mask);
    const int v = ReadVersion(qr);
    if (v != (qr.m_nVersion >= 7 ? qr.m_nVersion : 0))
        return "version information reads " + std::to_string(v);
    return std::string();
}

} // namespace qrtest

#endif
