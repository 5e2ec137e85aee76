// QR Code encoder: segmentation, bit stream, version choice, Reed-Solomon blocks, placement and
// mask choice. The standard's tables are constant arrays at the top; GF(256), the generator
// polynomials and the BCH words of format and version information are computed at compile time.
#include "Jurisline/Model/KVQrEncoder.h"

#include <cassert>
#include <cstring>

namespace {

constexpr int kVersions = KVQrTables::kMaxVersion;

// Total codewords per version.
constexpr int16_t kTotalCodewords[kVersions + 1] = {
    0,    26,   44,   70,   100,  134,  172,  196,  242,  292,  346,  404,  466,  532,
    581,  655,  733,  815,  901,  991,  1085, 1156, 1258, 1364, 1474, 1588, 1706, 1828,
    1921, 2051, 2185, 2323, 2465, 2611, 2761, 2876, 3034, 3196, 3362, 3532, 3706};

// Error-correction codewords per block, by level (L, M, Q, H) and version.
constexpr int8_t kEcPerBlock[4][kVersions + 1] = {
    {0, 7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {0, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30}};

// Error-correction blocks, by level and version. Where the codewords do not divide evenly,
// the last (total mod blocks) blocks carry one data codeword more.
constexpr int8_t kBlocks[4][kVersions + 1] = {
    {0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {0, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {0, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {0, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81}};

// Alignment pattern centres per version, 0-terminated.
constexpr uint8_t kAlignment[kVersions + 1][8] = {
    {0},
    {0},
    {6, 18},
    {6, 22},
    {6, 26},
    {6, 30},
    {6, 34},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
    {6, 30, 54},
    {6, 32, 58},
    {6, 34, 62},
    {6, 26, 46, 66},
    {6, 26, 48, 70},
    {6, 26, 50, 74},
    {6, 30, 54, 78},
    {6, 30, 56, 82},
    {6, 30, 58, 86},
    {6, 34, 62, 90},
    {6, 28, 50, 72, 94},
    {6, 26, 50, 74, 98},
    {6, 30, 54, 78, 102},
    {6, 28, 54, 80, 106},
    {6, 32, 58, 84, 110},
    {6, 30, 58, 86, 114},
    {6, 34, 62, 90, 118},
    {6, 26, 50, 74, 98, 122},
    {6, 30, 54, 78, 102, 126},
    {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134},
    {6, 34, 60, 86, 112, 138},
    {6, 30, 58, 86, 114, 142},
    {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150},
    {6, 24, 50, 76, 102, 128, 154},
    {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162},
    {6, 26, 54, 82, 110, 138, 166},
    {6, 30, 58, 86, 114, 142, 170}};

// Character-count indicator lengths by mode (numeric, alphanumeric, byte, Kanji) and group.
constexpr int8_t kCountBits[4][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};
constexpr int kGroupFirst[3] = {1, 10, 27};
constexpr int kGroupLast[3] = {9, 26, 40};
constexpr int kModeIndicator[4] = {0x1, 0x2, 0x4, 0x8};

// Level bits in format information: L 01, M 00, Q 11, H 10.
constexpr int kFormatLevelBits[4] = {1, 0, 3, 2};

constexpr int kMaxGenerator = 30;

// GF(256), the generators of every degree up to 30 (log form beside), format and version words.
struct Tables {
    uint8_t exp[512] = {};
    int16_t log[256] = {};
    uint8_t gen[kMaxGenerator + 1][kMaxGenerator + 1] = {};
    uint16_t format[4][8] = {};
    uint32_t version[kVersions + 1] = {};

    constexpr Tables()
    {
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = static_cast<uint8_t>(x);
            exp[i + 255] = static_cast<uint8_t>(x);
            log[x] = static_cast<int16_t>(i);
            x <<= 1;
            if (x & 0x100)
                x ^= 0x11D;
        }
        exp[510] = exp[0];
        exp[511] = exp[1];
        log[0] = -1;
        for (int d = 1; d <= kMaxGenerator; ++d) {
            // prod (x - alpha^i), i = 0 .. d-1; coefficients highest power first.
            uint8_t *g = gen[d];
            g[0] = 1;
            for (int i = 0; i < d; ++i) {
                // multiply the i+1 coefficients by (x + alpha^i)
                g[i + 1] = 0;
                for (int j = i + 1; j >= 1; --j)
                    g[j] = static_cast<uint8_t>(g[j] ^ mul(g[j - 1], exp[i]));
            }
        }
        for (int l = 0; l < 4; ++l) {
            for (int m = 0; m < 8; ++m) {
                const int data = (kFormatLevelBits[l] << 3) | m;
                int rem = data;
                for (int i = 0; i < 10; ++i)
                    rem = (rem << 1) ^ ((rem >> 9) * 0x537);
                format[l][m] = static_cast<uint16_t>(((data << 10) | (rem & 0x3FF)) ^ 0x5412);
            }
        }
        for (int v = 7; v <= kVersions; ++v) {
            int rem = v;
            for (int i = 0; i < 12; ++i)
                rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
            version[v] = static_cast<uint32_t>((v << 12) | (rem & 0xFFF));
        }
    }

    constexpr uint8_t mul(uint8_t a, uint8_t b) const
    {
        return (a == 0 || b == 0) ? 0 : exp[log[a] + log[b]];
    }
};

constexpr Tables kTables;

inline int groupOf(int version) { return version <= 9 ? 0 : (version <= 26 ? 1 : 2); }

// Alphanumeric value of a byte, -1 when it is not in the alphanumeric set.
inline int alphanumericValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    switch (c) {
    case ' ': return 36;
    case '$': return 37;
    case '%': return 38;
    case '*': return 39;
    case '+': return 40;
    case '-': return 41;
    case '.': return 42;
    case '/': return 43;
    case ':': return 44;
    default: return -1;
    }
}

inline bool isKanjiPair(uint8_t c1, uint8_t c2)
{
    if (c2 < 0x40)
        return false;
    if (c1 >= 0x81 && c1 <= 0x9F)
        return c1 != 0x9F || c2 <= 0xFC;
    if (c1 >= 0xE0 && c1 <= 0xEB)
        return c1 != 0xEB || c2 <= 0xBF;
    return false;
}

// Build-time flags of a matrix entry: bit 0 the module as it stands (dark 1), kUnmasked the data
// bit before masking, kFunction a module that no mask touches.
constexpr uint8_t kDark = 0x01;
constexpr uint8_t kUnmasked = 0x02;
constexpr uint8_t kFunction = 0x80;

// Calls f(x, y, dark) for both copies of the format information (bit 0 the least significant
// format bit, bit 14 the first one a reader takes) and the dark module.
template <class F> void forEachFormatModule(int size, int bits, F &&f)
{
    auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
    // Around the upper-left finder: down column 8, then left along row 8.
    for (int i = 0; i <= 5; ++i)
        f(8, i, bit(i));
    f(8, 7, bit(6));
    f(8, 8, bit(7));
    f(7, 8, bit(8));
    for (int i = 9; i < 15; ++i)
        f(14 - i, 8, bit(i));
    // The copy: along row 8 under the upper-right finder, down column 8 beside the lower-left.
    for (int i = 0; i < 8; ++i)
        f(size - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i)
        f(8, size - 15 + i, bit(i));
    f(8, size - 8, true);
}

} // namespace

namespace KVQrTables {

int totalCodewords(int version) { return kTotalCodewords[version]; }

int dataCodewords(int version, int level)
{
    return kTotalCodewords[version] - kEcPerBlock[level][version] * kBlocks[level][version];
}

int ecCodewordsPerBlock(int version, int level) { return kEcPerBlock[level][version]; }

int blockCount(int version, int level) { return kBlocks[level][version]; }

int alignmentCentres(int version, int centres[7])
{
    int n = 0;
    while (n < 7 && kAlignment[version][n] != 0) {
        centres[n] = kAlignment[version][n];
        ++n;
    }
    return n;
}

int countIndicatorBits(int mode, int group) { return kCountBits[mode][group]; }

uint8_t gfExp(int e) { return kTables.exp[e % 255]; }

int gfLog(uint8_t value) { return kTables.log[value]; }

const uint8_t *generator(int degree)
{
    if (degree < 7 || degree > kMaxGenerator)
        return nullptr;
    return kTables.gen[degree];
}

int formatBits(int level, int mask) { return kTables.format[level][mask]; }

int versionBits(int version) { return static_cast<int>(kTables.version[version]); }

} // namespace KVQrTables

bool KVQrEncoder::encodeData(int level, int version, bool allowLarger, int mask, const char *text, int length)
{
    assert(level >= 0 && level <= 3);
    assert(version >= 0 && version <= kVersions);
    assert(mask >= -1 && mask <= 7);
    if (level < 0 || level > 3 || version < 0 || version > kVersions || mask < -1 || mask > 7 || !text)
        return false;
    if (length <= 0)
        length = static_cast<int>(strnlen(text, kMaxTextBytes + 1));
    // Nothing longer than the version-40 digit capacity can fit in any mode.
    if (length <= 0 || length > kMaxTextBytes)
        return false;

    m_nLevel = level;
    m_nMask = -1;
    const int chosen = chooseVersion(reinterpret_cast<const uint8_t *>(text), length, level, version, allowLarger);
    if (chosen == 0)
        return false;
    m_nVersion = chosen;
    m_nSymbolSize = 4 * chosen + 17;

    padStream(KVQrTables::dataCodewords(chosen, level));
    buildCodewords();
    placeFunctionPatterns();
    placeData();

    if (mask < 0) {
        buildLines();
        int best = 0;
        for (int m = 0; m < 8; ++m) {
            m_nPenalties[m] = penalty(m);
            if (m_nPenalties[m] < m_nPenalties[best])
                best = m;
        }
        mask = best;
    }
    applyMask(mask);
    placeFormatInformation(mask);
    m_nMask = mask;
    for (int x = 0; x < m_nSymbolSize; ++x)
        for (int y = 0; y < m_nSymbolSize; ++y)
            m_byModules[x][y] &= kDark;
    return true;
}

// Returns the version to use, or 0. The segments and the stream are left as the last group
// tried made them.
int KVQrEncoder::chooseVersion(const uint8_t *text, int length, int level, int version, bool allowLarger)
{
    int needed = 0;
    for (int group = version == 0 ? 0 : groupOf(version); group < 3 && needed == 0; ++group) {
        classify(text, length);
        mergeNumericAlphanumeric(group);
        mergeIntoBytes(group);
        if (!writeStream(text, group))
            continue;
        const int bytes = (m_nDataBits + 7) / 8;
        for (int v = kGroupFirst[group]; v <= kGroupLast[group]; ++v) {
            if (KVQrTables::dataCodewords(v, level) >= bytes) {
                needed = v;
                break;
            }
        }
    }
    if (needed == 0)
        return 0;
    if (version == 0)
        return needed;
    if (needed <= version)
        return version;
    return allowLarger ? needed : 0;
}

void KVQrEncoder::classify(const uint8_t *text, int length)
{
    m_nSegmentCount = 0;
    for (int i = 0; i < length;) {
        const uint8_t c = text[i];
        uint8_t mode;
        int n = 1;
        if (i + 1 < length && isKanjiPair(c, text[i + 1])) {
            mode = ModeKanji;
            n = 2;
        } else if (c >= '0' && c <= '9') {
            mode = ModeNumeric;
        } else if (alphanumericValue(c) >= 0) {
            mode = ModeAlphanumeric;
        } else {
            mode = ModeByte;
        }
        if (m_nSegmentCount > 0 && m_bySegmentModes[m_nSegmentCount - 1] == mode) {
            m_nSegmentLengths[m_nSegmentCount - 1] += n;
        } else {
            m_bySegmentModes[m_nSegmentCount] = mode;
            m_nSegmentLengths[m_nSegmentCount] = n;
            ++m_nSegmentCount;
        }
        i += n;
    }
}

int KVQrEncoder::segmentBits(int mode, int n, int group) const
{
    const int head = 4 + kCountBits[mode][group];
    switch (mode) {
    case ModeNumeric: {
        static const int kTail[3] = {0, 4, 7};
        return head + 10 * (n / 3) + kTail[n % 3];
    }
    case ModeAlphanumeric:
        return head + 11 * (n / 2) + 6 * (n % 2);
    case ModeByte:
        return head + 8 * n;
    default:
        return head + 13 * (n / 2);
    }
}

void KVQrEncoder::removeSegment(int i)
{
    const int tail = m_nSegmentCount - i - 1;
    if (tail > 0) {
        std::memmove(&m_bySegmentModes[i], &m_bySegmentModes[i + 1], static_cast<size_t>(tail));
        std::memmove(&m_nSegmentLengths[i], &m_nSegmentLengths[i + 1], sizeof(int) * static_cast<size_t>(tail));
    }
    --m_nSegmentCount;
}

// Neighbouring numeric and alphanumeric segments: kept apart, joined into one alphanumeric
// segment, or one of them taken into a neighbouring byte segment, whichever is shorter.
void KVQrEncoder::mergeNumericAlphanumeric(int group)
{
    uint8_t *mode = m_bySegmentModes;
    int *len = m_nSegmentLengths;
    for (int i = 0; i < m_nSegmentCount - 1;) {
        const bool pair = (mode[i] == ModeNumeric && mode[i + 1] == ModeAlphanumeric) ||
                          (mode[i] == ModeAlphanumeric && mode[i + 1] == ModeNumeric);
        if (!pair) {
            ++i;
            continue;
        }
        const int a = segmentBits(mode[i], len[i], group);
        const int b = segmentBits(mode[i + 1], len[i + 1], group);
        const int j = segmentBits(ModeAlphanumeric, len[i] + len[i + 1], group);
        if (a + b <= j) {
            ++i;
            continue;
        }
        int p = 0, q = 0;
        if (i > 0 && mode[i - 1] == ModeByte) {
            p = b + segmentBits(ModeByte, len[i - 1] + len[i], group);
            if (p > segmentBits(ModeByte, len[i - 1], group) + j)
                p = 0;
        }
        if (i + 2 < m_nSegmentCount && mode[i + 2] == ModeByte) {
            q = a + segmentBits(ModeByte, len[i + 1] + len[i + 2], group);
            if (q > segmentBits(ModeByte, len[i + 2], group) + j)
                q = 0;
        }
        if (p != 0 && (q == 0 || p < q)) {
            // segment i into the byte segment before it
            len[i - 1] += len[i];
            removeSegment(i);
        } else if (q != 0) {
            // segment i+1 becomes the byte segment that takes in i+2
            mode[i + 1] = ModeByte;
            len[i + 1] += len[i + 2];
            removeSegment(i + 2);
        } else {
            if (i + 2 < m_nSegmentCount && mode[i + 2] == ModeAlphanumeric) {
                len[i + 1] += len[i + 2];
                removeSegment(i + 2);
            }
            mode[i] = ModeAlphanumeric;
            len[i] += len[i + 1];
            removeSegment(i + 1);
            if (i > 0 && mode[i - 1] == ModeAlphanumeric) {
                len[i - 1] += len[i];
                removeSegment(i);
            }
        }
    }
}

// Neighbours that cost fewer bits as one byte segment (counting the headers saved by joining
// byte segments on either side) are joined.
void KVQrEncoder::mergeIntoBytes(int group)
{
    uint8_t *mode = m_bySegmentModes;
    int *len = m_nSegmentLengths;
    const int byteHead = 4 + kCountBits[ModeByte][group];
    for (int i = 0; i < m_nSegmentCount - 1;) {
        const int s = segmentBits(mode[i], len[i], group) + segmentBits(mode[i + 1], len[i + 1], group);
        int j = segmentBits(ModeByte, len[i] + len[i + 1], group);
        if (i > 0 && mode[i - 1] == ModeByte)
            j -= byteHead;
        if (i + 2 < m_nSegmentCount && mode[i + 2] == ModeByte)
            j -= byteHead;
        if (s <= j) {
            ++i;
            continue;
        }
        if (i > 0 && mode[i - 1] == ModeByte) {
            len[i - 1] += len[i];
            removeSegment(i);
            --i;
        }
        if (i + 2 < m_nSegmentCount && mode[i + 2] == ModeByte) {
            len[i + 1] += len[i + 2];
            removeSegment(i + 2);
        }
        mode[i] = ModeByte;
        len[i] += len[i + 1];
        removeSegment(i + 1);
        if (i > 0)
            --i;
    }
}

void KVQrEncoder::putBits(uint32_t value, int bits)
{
    if (m_nDataBits < 0)
        return;
    if (m_nDataBits + bits > kMaxStreamBits) {
        m_nDataBits = -1;
        return;
    }
    int pos = m_nDataBits;
    for (int i = bits - 1; i >= 0; --i, ++pos) {
        if ((value >> i) & 1u)
            m_byData[pos >> 3] = static_cast<uint8_t>(m_byData[pos >> 3] | (0x80u >> (pos & 7)));
    }
    m_nDataBits = pos;
}

// Writes every segment; false when the stream overflowed.
bool KVQrEncoder::writeStream(const uint8_t *text, int group)
{
    std::memset(m_byData, 0, sizeof(m_byData));
    m_nDataBits = 0;
    const uint8_t *p = text;
    for (int s = 0; s < m_nSegmentCount && m_nDataBits >= 0; ++s) {
        const int mode = m_bySegmentModes[s];
        const int n = m_nSegmentLengths[s];
        const int countBits = kCountBits[mode][group];
        // A count too large for its indicator only happens where no version of the group can
        // hold the stream; it is masked to its width and the group fails on capacity.
        const uint32_t count = static_cast<uint32_t>(mode == ModeKanji ? n / 2 : n) & ((1u << countBits) - 1);
        putBits(static_cast<uint32_t>(kModeIndicator[mode]), 4);
        putBits(count, countBits);
        switch (mode) {
        case ModeNumeric:
            for (int i = 0; i < n; i += 3) {
                const int k = n - i < 3 ? n - i : 3;
                uint32_t v = 0;
                for (int d = 0; d < k; ++d)
                    v = v * 10 + static_cast<uint32_t>(p[i + d] - '0');
                putBits(v, k == 3 ? 10 : (k == 2 ? 7 : 4));
            }
            break;
        case ModeAlphanumeric:
            for (int i = 0; i < n; i += 2) {
                if (n - i >= 2)
                    putBits(static_cast<uint32_t>(alphanumericValue(p[i]) * 45 + alphanumericValue(p[i + 1])), 11);
                else
                    putBits(static_cast<uint32_t>(alphanumericValue(p[i])), 6);
            }
            break;
        case ModeByte:
            for (int i = 0; i < n; ++i)
                putBits(p[i], 8);
            break;
        default:
            for (int i = 0; i + 1 < n; i += 2) {
                uint32_t code = (static_cast<uint32_t>(p[i]) << 8) | p[i + 1];
                code -= (code >= 0x8140 && code <= 0x9FFC) ? 0x8140 : 0xC140;
                putBits(((code >> 8) * 0xC0 + (code & 0xFF)) & 0x1FFF, 13);
            }
            break;
        }
        p += n;
    }
    return m_nDataBits >= 0;
}

// Terminator, zero bits to the byte boundary, then 0xEC 0x11 pad codewords up to the capacity.
// The buffer is zero past the stream, so the zero bits are already in place.
void KVQrEncoder::padStream(int capacityBytes)
{
    const int capacityBits = capacityBytes * 8;
    int bits = m_nDataBits + (capacityBits - m_nDataBits < 4 ? capacityBits - m_nDataBits : 4);
    for (int i = (bits + 7) / 8, k = 0; i < capacityBytes; ++i, ++k)
        m_byData[i] = (k & 1) ? 0x11 : 0xEC;
}

// Splits the data codewords into blocks, computes each block's error correction in the work
// area and writes both interleaved into m_byCodewords.
void KVQrEncoder::buildCodewords()
{
    const int total = KVQrTables::totalCodewords(m_nVersion);
    const int blocks = kBlocks[m_nLevel][m_nVersion];
    const int ec = kEcPerBlock[m_nLevel][m_nVersion];
    const int shortBlocks = blocks - total % blocks;
    const int shortData = total / blocks - ec;
    const int dataTotal = total - ec * blocks;
    const uint8_t *gen = kTables.gen[ec];
    int genLog[kMaxGenerator + 1];
    for (int j = 0; j <= ec; ++j)
        genLog[j] = kTables.log[gen[j]];

    m_nCodewordCount = total;
    const uint8_t *src = m_byData;
    for (int b = 0; b < blocks; ++b) {
        const int n = b < shortBlocks ? shortData : shortData + 1;
        for (int i = 0; i < n; ++i) {
            const int at = i < shortData ? i * blocks + b : shortData * blocks + (b - shortBlocks);
            m_byCodewords[at] = src[i];
        }
        // Long division of data * x^ec by the generator; the remainder is the error correction.
        std::memcpy(m_byEcWork, src, static_cast<size_t>(n));
        std::memset(m_byEcWork + n, 0, static_cast<size_t>(ec));
        for (int i = 0; i < n; ++i) {
            const uint8_t c = m_byEcWork[i];
            if (c == 0)
                continue;
            const int lc = kTables.log[c];
            for (int j = 1; j <= ec; ++j) {
                if (genLog[j] >= 0)
                    m_byEcWork[i + j] ^= kTables.exp[lc + genLog[j]];
            }
        }
        for (int j = 0; j < ec; ++j)
            m_byCodewords[dataTotal + j * blocks + b] = m_byEcWork[n + j];
        src += n;
    }
}

void KVQrEncoder::setFunction(int x, int y, bool dark)
{
    m_byModules[x][y] = static_cast<uint8_t>(kFunction | (dark ? kDark : 0));
}

void KVQrEncoder::placeFinder(int cx, int cy)
{
    // The 7 x 7 pattern and its light separator, clipped at the symbol's edges.
    for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
            const int x = cx + dx, y = cy + dy;
            if (x < 0 || y < 0 || x >= m_nSymbolSize || y >= m_nSymbolSize)
                continue;
            const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
            const int dist = ax > ay ? ax : ay;
            setFunction(x, y, dist != 2 && dist != 4);
        }
    }
}

void KVQrEncoder::placeAlignment(int cx, int cy)
{
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
            setFunction(cx + dx, cy + dy, (ax > ay ? ax : ay) != 1);
        }
    }
}

void KVQrEncoder::placeFunctionPatterns()
{
    const int size = m_nSymbolSize;
    for (int x = 0; x < size; ++x)
        std::memset(m_byModules[x], 0, static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) {
        setFunction(6, i, i % 2 == 0);
        setFunction(i, 6, i % 2 == 0);
    }
    placeFinder(3, 3);
    placeFinder(size - 4, 3);
    placeFinder(3, size - 4);

    int centres[7];
    const int n = KVQrTables::alignmentCentres(m_nVersion, centres);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // not over the three finders
            if ((i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0))
                continue;
            placeAlignment(centres[i], centres[j]);
        }
    }
    placeFormatInformation(0);  // reserves the format areas and sets the dark module
    placeVersionInformation();
}

void KVQrEncoder::placeVersionInformation()
{
    if (m_nVersion < 7)
        return;
    const uint32_t bits = kTables.version[m_nVersion];
    for (int i = 0; i < 18; ++i) {
        const bool dark = (bits >> i) & 1u;
        const int a = m_nSymbolSize - 11 + i % 3, b = i / 3;
        setFunction(a, b, dark);  // left of the upper-right finder
        setFunction(b, a, dark);  // above the lower-left finder
    }
}

void KVQrEncoder::placeFormatInformation(int mask)
{
    forEachFormatModule(m_nSymbolSize, kTables.format[m_nLevel][mask],
                        [this](int x, int y, bool dark) { setFunction(x, y, dark); });
}

// Codewords in two-module columns from the lower-right corner, up and down in turn, skipping
// the vertical timing column; remainder modules stay 0.
void KVQrEncoder::placeData()
{
    const int size = m_nSymbolSize;
    const int bitCount = m_nCodewordCount * 8;
    int i = 0;
    for (int right = size - 1; right >= 1; right -= 2) {
        if (right == 6)
            right = 5;
        const bool upward = ((right + 1) & 2) == 0;
        for (int vert = 0; vert < size; ++vert) {
            const int y = upward ? size - 1 - vert : vert;
            for (int k = 0; k < 2; ++k) {
                const int x = right - k;
                uint8_t &m = m_byModules[x][y];
                if (m & kFunction)
                    continue;
                if (i < bitCount && ((m_byCodewords[i >> 3] >> (7 - (i & 7))) & 1))
                    m = kUnmasked;
                else
                    m = 0;
                ++i;
            }
        }
    }
}

namespace {

// The eight mask conditions (row y, column x): true flips the module.
template <int M> inline bool maskFlips(int x, int y)
{
    switch (M) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return (x * y) % 2 + (x * y) % 3 == 0;
    case 6: return ((x * y) % 2 + (x * y) % 3) % 2 == 0;
    default: return ((x + y) % 2 + (x * y) % 3) % 2 == 0;
    }
}

template <int M> void applyMaskTo(uint8_t (*modules)[KVQrTables::kMaxSize], int size)
{
    for (int x = 0; x < size; ++x) {
        uint8_t *col = modules[x];
        for (int y = 0; y < size; ++y) {
            const uint8_t m = col[y];
            if (m & kFunction)
                continue;
            col[y] = static_cast<uint8_t>(m & kUnmasked) | static_cast<uint8_t>(((m >> 1) & 1) ^ (maskFlips<M>(x, y) ? 1 : 0));
        }
    }
}

// Lines of modules as bits: module k of a row or column is bit k + kPad, so that the
// finder-like check may look four modules past either edge and read light there.
constexpr int kPad = 4;
using Line = KVQrLine;

inline Line operator&(const Line &a, const Line &b) { return {{a.w[0] & b.w[0], a.w[1] & b.w[1], a.w[2] & b.w[2]}}; }
inline Line operator|(const Line &a, const Line &b) { return {{a.w[0] | b.w[0], a.w[1] | b.w[1], a.w[2] | b.w[2]}}; }
inline Line operator^(const Line &a, const Line &b) { return {{a.w[0] ^ b.w[0], a.w[1] ^ b.w[1], a.w[2] ^ b.w[2]}}; }
inline Line operator~(const Line &a) { return {{~a.w[0], ~a.w[1], ~a.w[2]}}; }

// Bit i of the result is bit i + s of a (0 < s < 64): the module s further on.
inline Line ahead(const Line &a, int s)
{
    return {{(a.w[0] >> s) | (a.w[1] << (64 - s)), (a.w[1] >> s) | (a.w[2] << (64 - s)), a.w[2] >> s}};
}

// Bit i of the result is bit i - s of a: the module s before.
inline Line behind(const Line &a, int s)
{
    return {{a.w[0] << s, (a.w[1] << s) | (a.w[0] >> (64 - s)), (a.w[2] << s) | (a.w[1] >> (64 - s))}};
}

// Counted in place: the baseline x86-64 target has no popcount instruction, and the library
// call costs more than the count.
inline int popcount64(uint64_t v)
{
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((v * 0x0101010101010101ull) >> 56);
}

inline int popcount(const Line &a) { return popcount64(a.w[0]) + popcount64(a.w[1]) + popcount64(a.w[2]); }

inline void setBit(Line &a, int i, bool on)
{
    const uint64_t bit = 1ull << (i & 63);
    a.w[i >> 6] = on ? (a.w[i >> 6] | bit) : (a.w[i >> 6] & ~bit);
}

// Modules 0 .. size-1.
inline Line symbolBits(int size)
{
    Line l{{0, 0, 0}};
    for (int k = 0; k < size; ++k)
        setBit(l, k + kPad, true);
    return l;
}

// Runs of five or more of one colour: each adds its length - 2, that is one per window of five
// plus two per run.
inline int runPenalty(const Line &c)
{
    const Line five = c & ahead(c, 1) & ahead(c, 2) & ahead(c, 3) & ahead(c, 4);
    const Line starts = five & ~behind(c, 1);
    return popcount(five) + 2 * popcount(starts);
}

// Runs and finder-like patterns of one line: dark, light, dark x3, light, dark with a light
// module on each side and three more light modules before or after (outside the symbol light).
inline int linePenalty(const Line &dark, const Line &inside)
{
    const Line light = ~dark;  // everything outside the symbol counts as light
    int score = runPenalty(dark) + runPenalty(light & inside);
    const Line core = dark & ahead(light, 1) & ahead(dark, 2) & ahead(dark, 3) & ahead(dark, 4) & ahead(light, 5) &
                      ahead(dark, 6) & behind(light, 1) & ahead(light, 7);
    const Line before = behind(light, 2) & behind(light, 3) & behind(light, 4);
    const Line after = ahead(light, 8) & ahead(light, 9) & ahead(light, 10);
    score += 40 * popcount(core & (before | after));
    return score;
}

// Where each mask flips a module, by row (over x) for rows y = r and by column (over y) for
// columns x = r, r = 0..11: every condition repeats every 12 rows and every 12 columns.
struct MaskLines {
    Line rows[8][12] = {};
    Line cols[8][12] = {};
    MaskLines()
    {
        for (int r = 0; r < 12; ++r) {
            for (int k = 0; k < KVQrTables::kMaxSize; ++k) {
                const bool byRow[8] = {maskFlips<0>(k, r), maskFlips<1>(k, r), maskFlips<2>(k, r), maskFlips<3>(k, r),
                                       maskFlips<4>(k, r), maskFlips<5>(k, r), maskFlips<6>(k, r), maskFlips<7>(k, r)};
                const bool byCol[8] = {maskFlips<0>(r, k), maskFlips<1>(r, k), maskFlips<2>(r, k), maskFlips<3>(r, k),
                                       maskFlips<4>(r, k), maskFlips<5>(r, k), maskFlips<6>(r, k), maskFlips<7>(r, k)};
                for (int m = 0; m < 8; ++m) {
                    setBit(rows[m][r], k + kPad, byRow[m]);
                    setBit(cols[m][r], k + kPad, byCol[m]);
                }
            }
        }
    }
};

const MaskLines &maskLines()
{
    static const MaskLines lines;
    return lines;
}

} // namespace

void KVQrEncoder::applyMask(int mask)
{
    switch (mask) {
    case 0: applyMaskTo<0>(m_byModules, m_nSymbolSize); break;
    case 1: applyMaskTo<1>(m_byModules, m_nSymbolSize); break;
    case 2: applyMaskTo<2>(m_byModules, m_nSymbolSize); break;
    case 3: applyMaskTo<3>(m_byModules, m_nSymbolSize); break;
    case 4: applyMaskTo<4>(m_byModules, m_nSymbolSize); break;
    case 5: applyMaskTo<5>(m_byModules, m_nSymbolSize); break;
    case 6: applyMaskTo<6>(m_byModules, m_nSymbolSize); break;
    default: applyMaskTo<7>(m_byModules, m_nSymbolSize); break;
    }
}

// The symbol as bit lines, rows and columns: function modules as they stand, data modules
// unmasked, and where a mask may flip.
void KVQrEncoder::buildLines()
{
    const int size = m_nSymbolSize;
    const Line zero{{0, 0, 0}};
    for (int k = 0; k < size; ++k)
        m_baseRows[k] = m_dataRows[k] = m_baseCols[k] = m_dataCols[k] = zero;
    for (int x = 0; x < size; ++x) {
        const uint8_t *col = m_byModules[x];
        for (int y = 0; y < size; ++y) {
            const uint8_t m = col[y];
            const bool isData = !(m & kFunction);
            const bool dark = isData ? (m & kUnmasked) != 0 : (m & kDark) != 0;
            if (dark) {
                setBit(m_baseRows[y], x + kPad, true);
                setBit(m_baseCols[x], y + kPad, true);
            }
            if (isData) {
                setBit(m_dataRows[y], x + kPad, true);
                setBit(m_dataCols[x], y + kPad, true);
            }
        }
    }
}

// The penalty of the symbol under a mask with its format information: runs and finder-like
// patterns in every column and row, 2 x 2 blocks, the balance of light and dark.
int KVQrEncoder::penalty(int mask)
{
    const int size = m_nSymbolSize;
    forEachFormatModule(size, kTables.format[m_nLevel][mask], [this](int x, int y, bool dark) {
        setBit(m_baseRows[y], x + kPad, dark);
        setBit(m_baseCols[x], y + kPad, dark);
    });
    const MaskLines &flips = maskLines();
    const Line inside = symbolBits(size);
    int score = 0;
    for (int x = 0; x < size; ++x)
        score += linePenalty(m_baseCols[x] ^ (flips.cols[mask][x % 12] & m_dataCols[x]), inside);
    int dark = 0;
    Line above{{0, 0, 0}};
    for (int y = 0; y < size; ++y) {
        const Line row = m_baseRows[y] ^ (flips.rows[mask][y % 12] & m_dataRows[y]);
        score += linePenalty(row, inside);
        dark += popcount(row);
        if (y > 0) {
            const Line bothDark = above & row;
            const Line bothLight = ~above & ~row & inside;
            score += 3 * (popcount(bothDark & ahead(bothDark, 1)) + popcount(bothLight & ahead(bothLight, 1)));
        }
        above = row;
    }
    const int all = size * size;
    const int lightPercent = 100 * (all - dark) / all;
    const int off = lightPercent > 50 ? lightPercent - 50 : 50 - lightPercent;
    return score + 10 * (off / 5);
}
