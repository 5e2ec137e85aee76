// The file readers' face: what a reader of a local file (the local file play service's, and the
// packet-file capture source's use of the packet capture reader) hands over. The readers live in
// fileplay, which defines what is declared here and exports QvfMakePcapFileProduct.
//
// A reader (IProduct) reads one kind of local file and gives every frame or audio packet it
// reads to its owner through IProductCallback::AddMapMediaItem, one CMediaItem at a time,
// before Read returns. The owner (CFileplay) calls SetCallback, SetHeadRoom, Open, then Read
// again and again, Seek at any time, Close at the end of the file, and deletes the reader when
// it ends.
//
// Ownership: AddMapMediaItem takes the item and its buffer. The buffer starts with the owner's
// head room and the payload follows it: video buffers are ACE_OS::malloc blocks (the splicer's
// too), audio buffers are Rc blocks of the common library (RcAllocWithContext, payload length
// rounded up to 64 for the allocation). ReleaseMediaItem gives both back. The callback is not
// owned by the reader.
//
// Time stamps: video in the video clock rate of CProductMediaInfo, in decode order; audio in the
// audio sample rate.
//
// Threads: a reader is called only on its owner's thread and calls back on it.
#ifndef QVF_PLUGIN_API_MEDIA_PRODUCT_INTERFACE_H_
#define QVF_PLUGIN_API_MEDIA_PRODUCT_INTERFACE_H_

#define QVF_PRODUCT_API __attribute__((visibility("default")))

#include <cstdint>
#include <cstdio>

#include "orx/base/orx_string.h"

struct AVCodecContext;

// Item types: 0 audio; video as the media frames' frame types.
enum EMediaItemType : uint32_t {
    MEDIA_ITEM_AUDIO = 0,
    MEDIA_ITEM_VIDEO_I = 1,
    MEDIA_ITEM_VIDEO_IDR = 2,
    MEDIA_ITEM_VIDEO_P = 3,
};

// One frame or audio packet from a reader.
struct QVF_PRODUCT_API CMediaItem {
    uint32_t m_nType = MEDIA_ITEM_AUDIO;
    uint32_t m_nLength = 0;      // payload bytes behind the head room
    uint32_t m_nTimeStamp = 0;   // video clock for video, sample rate for audio
    char *m_pData = nullptr;     // start of the buffer (head room first)
    uint32_t m_nReserved1 = 0;
    uint32_t m_nReserved2 = 0;

    bool IsVideo() const { return m_nType != MEDIA_ITEM_AUDIO; }
};

// Frees the item's buffer by its kind (audio: RcRelease, video: ACE_OS::free) and the item.
// Null does nothing.
QVF_PRODUCT_API void ReleaseMediaItem(CMediaItem *item);

// What a reader tells of its stream when it opens the file. The owner passes it zeroed and a
// reader leaves untouched what it does not know.
struct QVF_PRODUCT_API CProductMediaInfo {
    uint32_t m_nVideoType = 0;        // video media-type code (1 H.264, 10 H.265, ...)
    uint32_t m_nAudioType = 0;        // audio type code of the audio decode service (1 AAC, ...)
    uint32_t m_nVideoClockRate = 0;   // Hz
    uint32_t m_nAudioSampleRate = 0;  // Hz
    uint32_t m_nChannels = 0;
    double m_dFrameRate = 0.0;
};

class QVF_PRODUCT_API IProductCallback {
public:
    virtual ~IProductCallback() {}
    // Takes the item and its buffer.
    virtual void AddMapMediaItem(CMediaItem *item) = 0;
};

class QVF_PRODUCT_API IProduct {
public:
    explicit IProduct(const COrxString &fileName) : m_strFileName(fileName) {}
    virtual ~IProduct() {}
    IProduct(const IProduct &) = delete;
    IProduct &operator=(const IProduct &) = delete;

    // Opens the file and fills what the reader knows of info. A file that cannot be opened
    // shows later as a Read that hands over nothing.
    virtual void Open(CProductMediaInfo &info) = 0;
    // Reads the next portion, handing each item to the callback before returning. 1 while
    // items may follow, 0 at the end.
    virtual int Read() = 0;
    // Position in seconds.
    virtual void Seek(uint32_t seconds) { (void)seconds; }
    virtual void SetHeadRoom(uint32_t videoHeadRoom, uint32_t audioHeadRoom)
    {
        m_nVideoHeadRoom = videoHeadRoom;
        m_nAudioHeadRoom = audioHeadRoom;
    }
    // Closes the file and releases what Open made.
    virtual void Close() = 0;
    // Whole seconds.
    virtual uint32_t GetDuration() = 0;
    // The video stream's codec context (still the reader's), or null.
    virtual AVCodecContext *GetCodecContext() { return nullptr; }
    // May move the key time (ms) of an item before the owner files it.
    virtual void AdjustTimestamp(bool video, uint32_t &keyMs) { (void)video; (void)keyMs; }

    void SetCallback(IProductCallback *callback) { m_pCallback = callback; }
    IProductCallback *GetCallback() const { return m_pCallback; }
    const COrxString &GetFileName() const { return m_strFileName; }
    uint32_t GetVideoHeadRoom() const { return m_nVideoHeadRoom; }
    uint32_t GetAudioHeadRoom() const { return m_nAudioHeadRoom; }

protected:
    // Wraps a buffer laid out as described above in an item and gives it to the callback; the
    // buffer is released by its kind when there is no callback or no item can be had.
    void HandOver(uint32_t kind, uint32_t timestamp, char *buffer, uint32_t length);
    // An audio buffer for a payload of length bytes behind the audio head room; null when none.
    char *NewAudioBuffer(uint32_t length) const;

    FILE *m_pFile = nullptr;        // current file, null when none
    uint32_t m_nFileSize = 0;       // file size or end of data, as each reader says
    uint32_t m_nReadOffset = 0;
    COrxString m_strFileName;
    uint32_t m_nVideoHeadRoom = 0;
    uint32_t m_nAudioHeadRoom = 0;
    IProductCallback *m_pCallback = nullptr;  // not owned
};

// A packet capture reader (CPcapFileProduct) on the file, owned by the caller (delete); null
// when memory runs out. Defined by fileplay.
QVF_PRODUCT_API IProduct *QvfMakePcapFileProduct(const COrxString &fileName);

#endif  // QVF_PLUGIN_API_MEDIA_PRODUCT_INTERFACE_H_
