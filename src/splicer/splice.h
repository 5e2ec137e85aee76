// RTP packets in, whole media frames out. A media source asks CSpliceFactory for a splice of
// its stream's payload type, gives it an IFrameHandler, feeds every received RTP packet to
// Recive and receives each completed frame through OnFrameCallback.
//
// The base class keeps what every payload type shares: the RTP header checks, the reorder
// store of frames keyed by RTP time stamp (serial order), the rule that decides when the
// oldest frame is complete or must be given up, the loss counting and the debug dump. Each
// payload type parses one packet into a COriRtpInfo and builds the frame buffer.
//
// Ownership: splice objects, payload copies and frame buffers come from ACE_OS::malloc. A
// frame buffer handed to OnFrameCallback belongs to the receiver, which frees it with
// ACE_OS::free; the callback's result is ignored. Splices are made and released only through
// the factory and never copied (a copy would share the packet buffers).
//
// Threads: a splice has no lock; one source thread drives it, statistics calls included.
#ifndef SPLICER_SPLICE_H_
#define SPLICER_SPLICE_H_

#include <cstdint>
#include <list>
#include <map>

#include "splicer/splicer_export.h"

// The receiver of frames, implemented by every media source.
class SPLICER_API IFrameHandler {
public:
    // One completed frame: data is the start of a block whose first media-head bytes are the
    // receiver's; length counts only the frame bytes after them. The block is the receiver's.
    // kind: 1 intra frame, 2 led by parameter sets, 3 other frame, 4 vendor stream head.
    virtual int OnFrameCallback(uint32_t timestamp, unsigned char *data, uint32_t length,
                                uint32_t kind) = 0;
    // Called with true when the splice lost or dropped data (wait for the next key frame).
    virtual void SetDropFlag(bool drop);

protected:
    ~IFrameHandler() = default;
};

// The RTP fixed header as the splice reads it (big-endian fields on the wire).
struct scRtp {
    unsigned char m_nFlags;   // version (2 bits), padding 0x20, extension 0x10, CSRC count
    unsigned char m_nMarkPt;  // marker 0x80, payload type
    unsigned char m_nSeq[2];
    unsigned char m_nTimestamp[4];
    unsigned char m_nSsrc[4];
    unsigned char m_nExtProfile[2]; // only with the extension bit
    unsigned char m_nExtLength[2];  // 32-bit words, only with the extension bit
};

// Header bytes the splice looks at before it knows the extension length.
const uint32_t kRtpFixedHeaderLength = 12;
const uint32_t kRtpExtensionHeaderLength = 16;

// One received packet, filled by the payload type's parse step.
struct COriRtpInfo {
    unsigned char *m_pData = nullptr; // payload copy (or rebuilt payload), owned by the splice
    uint32_t m_nType = 0;             // payload-specific unit type
    uint32_t m_nLen = 0;              // bytes at m_pData
    uint8_t m_bMarker = 0;            // RTP marker bit
    uint8_t m_bStart = 1;             // packet starts a unit
    uint8_t m_bEnd = 1;               // packet ends a unit
    uint8_t m_bPictureStart = 1;      // packet begins a new picture
};

// Sequence numbers in wrap-around order, counted from an anchor half the number space
// before a frame's first packet: packets within 32767 of it sort in sending order, and the
// order stays a strict one whatever arrives (a plain "(a - b) mod 65536 >= 30000" is not).
struct SeqLess {
    uint16_t anchor = 0;
    bool operator()(uint16_t a, uint16_t b) const
    {
        return static_cast<uint16_t>(a - anchor) < static_cast<uint16_t>(b - anchor);
    }
};

// Time stamps in 32-bit serial order, counted from an anchor that the store moves to half
// the number space before a new key whenever a key leaves the middle half around it; keys
// within 2^30 of each other thus sort oldest first across the wrap, and the order stays a
// strict one for any keys.
struct TimestampLess {
    uint32_t anchor = 0;
    bool operator()(uint32_t a, uint32_t b) const { return a - anchor < b - anchor; }
};

// One frame being assembled: every packet that carries one time stamp key.
struct CSpliceFrameInfo {
    explicit CSpliceFrameInfo(uint16_t firstSeq = 0)
        : m_mapPacket(SeqLess{static_cast<uint16_t>(firstSeq - 0x8000)})
    {
    }
    uint32_t m_nTotalLen = 0;
    std::map<uint16_t, COriRtpInfo, SeqLess> m_mapPacket;
    uint32_t m_nMarkerCount = 0;
    uint32_t m_nStartCount = 0;
    uint32_t m_nEndCount = 0;
    uint8_t m_bPictureStart = 0;
};

class SPLICER_API CSplice {
public:
    // Feeds one whole RTP packet (header included). -1 for a bad version or a frame that
    // failed; 0 otherwise (also when the packet is dropped or only stored).
    virtual int Recive(const unsigned char *packet, uint32_t length);
    // Forgets every stored packet and frame (stream reset).
    virtual void ClearSpliceBuff();

    // Hands on what the store holds at the end of a stream, oldest first, by the same rules
    // as Recive except that nothing is waited for any more: a complete frame leaves, an
    // incomplete one leaves anyway with play priority 0 and is dropped otherwise. Download
    // paths call it when their stream ends; live sources never do. -1 when a frame failed.
    virtual int Flush();

    void SetFrameHandler(IFrameHandler *handler) { m_pFrameHandler = handler; }
    void SetMediaHead(uint32_t bytes) { m_nMediaHead = bytes; }
    void SetPlayPriority(int32_t priority) { m_nPlayPriority = priority; }
    void SetMaxSpliceCacheCount(int32_t count) { m_nMaxCacheCount = count; }
    void SetIsMobile(bool mobile) { m_bIsMobile = mobile; }
    void SetIgnoreDupTs(bool ignore) { m_bIgnoreDupTs = ignore; }

    // Lost packets in percent of the expected ones; every 60th call starts the counts afresh.
    float CalculateLost();
    uint32_t GetLostPacketNum() const;

    CSplice(const CSplice &) = delete;
    CSplice &operator=(const CSplice &) = delete;

protected:
    typedef std::map<uint32_t, CSpliceFrameInfo, TimestampLess> FrameStore;

    CSplice();
    // Only the factory destroys a splice (its memory is the factory's allocator's).
    virtual ~CSplice();
    friend class CSpliceFactory;

    // The reorder store: adds the packet to the frame of its key and hands on the oldest
    // frame when it is complete, or when the store holds too many frames.
    virtual int InsertVideoRtp2List(uint32_t timestamp, uint16_t seq, COriRtpInfo &info);
    // Builds the frame of one entry, hands it on and clears the entry (success or failure).
    virtual int SpliceFrame(uint32_t timestamp, CSpliceFrameInfo &frame) = 0;
    // Fills info from one packet: 0 = insert it, anything else = drop it.
    virtual int ParseRtpPacket(COriRtpInfo &info, const unsigned char *packet,
                               uint32_t length) = 0;
    // Frees the payloads of the frame of that key and removes it.
    virtual void ClearFrameInfo(uint32_t timestamp);

    // Header length: 12, or with the extension bit 16 + 4 x extension length. The caller has
    // checked that the packet holds 16 bytes when the extension bit is set.
    static int GetScrtpLength(const scRtp *rtp);
    // The header length when the packet holds the whole header (extension included); -1,
    // logged, when it does not. The packet holds the fixed header.
    static int64_t CheckedRtpHeadLength(const unsigned char *packet, uint32_t length);
    // Logs every stored frame, packet by packet.
    void PrintFrameList();
    // Frees one payload (the splice's allocator).
    static void FreePayload(COriRtpInfo &info);

    uint32_t m_nMediaHead;
    int32_t m_nPlayPriority;
    int32_t m_nMaxCacheCount;
    bool m_bFirstWindow;
    std::list<uint16_t> m_lstSeq;
    uint16_t m_nLastWindowSeq;
    int32_t m_nLostPacket;
    int32_t m_nExpectPacket;
    bool m_bIsMobile;
    bool m_bIgnoreDupTs;
    bool m_bFirstFrame;
    uint32_t m_nLastTimestamp;
    uint32_t m_nTsOffset;
    IFrameHandler *m_pFrameHandler;
    FrameStore m_lstSpliceFrame;
    uint32_t m_nSsrc;
    int32_t m_nCalcCount;

private:
    bool CheckFrameValid(uint32_t timestamp);
    void CountRtpPackets(bool force);
    void PrintSpliceList(uint32_t timestamp, CSpliceFrameInfo &frame);
    // Splices the oldest frame; -1 (logged) when that failed.
    int SpliceOldest();
    // Gives up the oldest frame: clears it and tells the handler.
    void DropOldest();
    // Clears the whole store; the base step of ClearSpliceBuff and of the destructor.
    void ClearStore();
    // Moves the store's anchor when key lies outside the middle half around it.
    void AnchorStore(uint32_t key);
};

// Makes and releases splices by stream type code.
class SPLICER_API CSpliceFactory {
public:
    // A new splice for the stream type code: 1 and every unknown code H.264, 2-4 and 8 the
    // vendor private stream, 5 and 6 the program stream, 7 and 9 the transport stream, 10
    // HEVC, 11 RTP JPEG, 18 the encrypted H.264-like stream. Null when allocation fails.
    static CSplice *CreateSplice(uint32_t typeCode);
    // Destroys a splice made by CreateSplice and nulls the caller's pointer; null is ignored.
    static void ReleaseSplice(CSplice *&splice);

private:
    CSpliceFactory() = delete;
};

#endif // SPLICER_SPLICE_H_
