// KVQrEncoder: a text into a QR Code symbol (ISO/IEC 18004 model 2, versions 1 to 40, levels
// L, M, Q, H; numeric, alphanumeric, 8-bit byte and Kanji segments; the eight data masks).
//
// Everything lives in fixed buffers inside the object: a call allocates nothing, and one object
// serves one thread at a time (about 100 KB: keep it as a member, not on a small stack).
// After encodeData returns true, m_nSymbolSize and m_byModules describe the symbol:
// m_byModules[x][y] for 0 <= x, y < m_nSymbolSize is 1 for a dark module and 0 for a light one;
// x is the column (left to right), y the row (top to bottom). No quiet zone is included.
//
// Input bytes are classified on their own: a pair 0x81-0x9F or 0xE0-0xEB followed by a byte
// >= 0x40 is taken as a Shift JIS Kanji character. Text must therefore be ASCII or Shift JIS;
// UTF-8 with non-ASCII characters would be read back as other characters (percent-encode them).
#ifndef JURISLINE_MODEL_KVQRENCODER_H_
#define JURISLINE_MODEL_KVQRENCODER_H_

#include <cstdint>

// The standard's constant tables, visible so that tests can check them.
namespace KVQrTables {

enum { kMinVersion = 1, kMaxVersion = 40, kLevels = 4, kMaxSize = 177 };

// Total codewords of a version (1..40).
int totalCodewords(int version);
// Data codewords of a version (1..40) at a level (0 L, 1 M, 2 Q, 3 H).
int dataCodewords(int version, int level);
// Error-correction codewords per block, and the number of blocks.
int ecCodewordsPerBlock(int version, int level);
int blockCount(int version, int level);
// Alignment pattern centre coordinates of a version into centres[7]; returns their number
// (0 for version 1).
int alignmentCentres(int version, int centres[7]);
// Character-count indicator length in bits of a mode (0 numeric, 1 alphanumeric, 2 byte,
// 3 Kanji) in a version group (0: versions 1-9, 1: 10-26, 2: 27-40).
int countIndicatorBits(int mode, int group);
// GF(256) with the primitive polynomial x^8 + x^4 + x^3 + x^2 + 1: alpha^e (any e >= 0), and
// the logarithm of a non-zero element.
uint8_t gfExp(int e);
int gfLog(uint8_t value);
// The Reed-Solomon generator of a degree used by some block (7..30; nullptr for others):
// degree + 1 coefficients, highest power first, the first being 1.
const uint8_t *generator(int degree);
// The 15 format bits of a level and mask, BCH coded and masked with 0x5412.
int formatBits(int level, int mask);
// The 18 version bits of a version 7..40, BCH coded.
int versionBits(int version);

} // namespace KVQrTables

// One row or column of a symbol as bits (the encoder's mask evaluation).
struct KVQrLine {
    uint64_t w[3];
};

class KVQrEncoder {
public:
    enum Mode : uint8_t { ModeNumeric = 0, ModeAlphanumeric = 1, ModeByte = 2, ModeKanji = 3 };
    enum {
        kMaxSize = KVQrTables::kMaxSize,
        kMaxDataCodewords = 2956,  // version 40, level L
        kMaxStreamBits = kMaxDataCodewords * 8,
        kMaxCodewords = 3706,      // version 40
        kMaxBlockCodewords = 153,  // data and error correction of the longest block
        kMaxTextBytes = 7089,      // digits in version 40 at L: nothing longer can fit
    };

    KVQrEncoder() = default;
    KVQrEncoder(const KVQrEncoder &) = delete;
    KVQrEncoder &operator=(const KVQrEncoder &) = delete;

    // level 0..3 (L, M, Q, H); version 0 for the smallest that holds the text, or 1..40;
    // allowLarger lets a given version that is too small grow; mask 0..7, or -1 to choose by
    // penalty; length <= 0 reads text up to its first zero byte. False for an empty text, for
    // one that fits in no version (or not in the given one when it may not grow), and for
    // arguments out of their ranges.
    bool encodeData(int level, int version, bool allowLarger, int mask, const char *text, int length);

    // The segments and the bit stream of the last group tried (for inspection).
    int segmentCount() const { return m_nSegmentCount; }
    Mode segmentMode(int i) const { return static_cast<Mode>(m_bySegmentModes[i]); }
    int segmentLength(int i) const { return m_nSegmentLengths[i]; }
    // Bits of the segments before the terminator; -1 when the stream overflowed.
    int dataBitCount() const { return m_nDataBits; }
    int codewordCount() const { return m_nCodewordCount; }
    // The penalty of each mask, from the last call that chose its mask.
    int maskPenalty(int mask) const { return m_nPenalties[mask]; }

    // Results of the last successful call.
    int m_nLevel = 0;
    int m_nVersion = 0;
    int m_nMask = -1;
    int m_nSymbolSize = 0;
    uint8_t m_byModules[kMaxSize][kMaxSize];

private:
    void classify(const uint8_t *text, int length);
    void mergeNumericAlphanumeric(int group);
    void mergeIntoBytes(int group);
    void removeSegment(int i);
    int segmentBits(int mode, int length, int group) const;
    bool writeStream(const uint8_t *text, int group);
    void putBits(uint32_t value, int bits);
    int chooseVersion(const uint8_t *text, int length, int level, int version, bool allowLarger);
    void padStream(int capacityBytes);
    void buildCodewords();
    void placeFunctionPatterns();
    void placeFinder(int cx, int cy);
    void placeAlignment(int cx, int cy);
    void placeVersionInformation();
    void placeFormatInformation(int mask);
    void placeData();
    void applyMask(int mask);
    void buildLines();
    int penalty(int mask);
    void setFunction(int x, int y, bool dark);

    uint8_t m_byData[kMaxDataCodewords];
    int m_nDataBits = 0;
    int m_nSegmentCount = 0;
    uint8_t m_bySegmentModes[kMaxTextBytes];
    int m_nSegmentLengths[kMaxTextBytes];
    int m_nCodewordCount = 0;
    uint8_t m_byCodewords[kMaxCodewords];
    uint8_t m_byEcWork[kMaxBlockCodewords];
    // The symbol as bit lines while the mask is chosen (bit x + 4 of row y, bit y + 4 of
    // column x): modules before masking, and where a mask applies.
    KVQrLine m_baseRows[kMaxSize];
    KVQrLine m_dataRows[kMaxSize];
    KVQrLine m_baseCols[kMaxSize];
    KVQrLine m_dataCols[kMaxSize];
    int m_nPenalties[8] = {};
};

#endif
