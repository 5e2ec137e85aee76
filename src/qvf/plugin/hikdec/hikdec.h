// CHikdec: the vendor video decoder (decoder allocator id 1) for the private stream codes 3
// and 4, over the vendor's play library (qvf/lib/playctrl). Each decoder has one port. Code 4
// streams carry no header, so Init opens the port with a 40-byte header built from the picture
// size and every frame loses its 4-byte prefix; a code 3 stream opens the port with its own
// header frame (frame type 4). The library decodes on its own thread and calls back there with
// YV12 pictures and PCM audio; each becomes a CYUVFrame (pictures: object in the headroom,
// I420 planes behind it; audio: samples right behind the object, frame type 0) stamped with a
// tick from the decoder's stream clock, whose reference passes to the decoded-frame callback.
//
// Threads: the IVdecode calls come from the video decode service's thread; the decode callback,
// frame delivery and UpdatePTS run on the library's thread, which Stop ends before it returns.
// The only shared flag between them is the first-video-tick flag (atomic). The process-wide
// use count of the vendor's network library is guarded by one mutex, held only to change it.
//
// Ownership: a decoder holds one use of the network library from Init to its first UnInit
// (the destructor runs UnInit), whether Init succeeded or not.
#ifndef QVF_PLUGIN_HIKDEC_HIKDEC_H_
#define QVF_PLUGIN_HIKDEC_HIKDEC_H_

#include <atomic>
#include <cstdint>

#include "qvf/lib/common/stream_clock.h"
#include "qvf/lib/playctrl/playctrl.h"
#include "qvf/plugin_api/vdecode_interface.h"

// Codes of the private stream kinds (the video type codes of the media-type table).
enum { HIKDEC_ENCODE_HIK = 3, HIKDEC_ENCODE_ASTAR = 4 };

// Source buffers of the vendor library: streams with their own header, and code 4.
enum { HIKDEC_STREAM_BUFFER = 0x400000, HIKDEC_ASTAR_BUFFER = 0x200000 };

// The frame type of a stream header frame.
enum { HIKDEC_FRAME_HEADER = 4 };

class CHikdec : public IVdecode {
public:
    CHikdec();
    ~CHikdec() override;

    bool Init(int32_t codecId, AVCodecContext *context, int32_t param1, int32_t param2, void *window) override;
    void UnInit() override;
    bool Decode(const uint8_t *data, uint32_t size, uint64_t timeStamp, uint32_t pts, int32_t frameType) override;
    void Stop() override;
    void ResetBuffer() override;
    void SetWindow(void *) override {}
    void SetDecodedCallback(VdecodeCallback callback, void *user) override
    {
        m_pCallback = callback;
        m_pUser = user;
    }
    void SetFrameHeadroom(int32_t bytes) override { m_nHeadroom = bytes; }
    bool NeedRefeed() override { return false; }
    void SetSessionID(int32_t id) override { m_nSessionID = id; }
    void SetOption(bool value) override { m_bOption = value; }

    // The presentation tick of the frame being delivered (library thread).
    virtual uint32_t UpdatePTS();

    // One picture or block of audio from the library (library thread).
    void DeliverFrame(const uint8_t *data, int32_t size, const PLAYM4_FRAME_INFO &info);

    // The 40-byte header of a code 4 stream of width x height.
    static void BuildStreamHeader(int32_t width, int32_t height, uint8_t header[PLAYM4_HEADER_SIZE]);

    int32_t GetPort() const { return m_nPort; }
    const CStreamClock &GetStreamClock() const { return m_clock; }
    uint32_t GetDebugFlags() const { return m_nDebugFlags; }

private:
    bool OpenPort(uint8_t *header, uint32_t size, uint32_t buffer, uint32_t *flag);
    void TakeNetLibrary();
    void GiveUpNetLibrary();

    VdecodeCallback m_pCallback = nullptr;
    void *m_pUser = nullptr;
    int32_t m_nHeadroom = 0;
    int32_t m_nPort = -1;
    int32_t m_nEncodeType = 0;
    CStreamClock m_clock;
    std::atomic<bool> m_bLogFirstVideo{true};
    bool m_bLogFirstAudio = true;
    int32_t m_nSessionID = 0;
    // Written and read by the library's thread only.
    int32_t m_nOutputFrameType = 0;
    int32_t m_nClockRate = 0;
    int64_t m_llTimeStamp = 0;
    uint32_t m_nPts = 0;
    bool m_bOption = false;
    uint32_t m_nDebugFlags = 0;
    bool m_bNetInUse = false;  // this decoder holds one use of the network library
};

class CHikdecAllocator : public IVdecodeAllocator {
public:
    IVdecode *NewDecoder() override;
};

#endif  // QVF_PLUGIN_HIKDEC_HIKDEC_H_
