// CSampleGrabberCallback: every camera sample into a CYUVFrame for the capture service. The
// capture graph tells it the connected format (width, height, fourcc of the camera layer) and
// the picture type to deliver (9 I420; 4 NV12; any other number gets I420 labelled 9). For each
// sample BufferCB decodes MJPEG (CFFmpegMJpegDecoder), crops and rotates by the orientation
// word, converts with libyuv into one block (from the service's pool, else a plain Rc block)
// that holds the frame object at its start and the picture at the first 32-byte boundary after
// it, stamps it with the tick count and hands it to the data callback; while samples flow it
// keeps the display awake (at most every 5 s, process-wide). An MJPEG sample that needs neither
// crop nor rotation into I420 is decoded straight into the frame's picture.
//
// Orientation word: bits 0-3 rotation (2: 180, 3: 270, 4: 90 degrees clockwise), bits 8-11
// crop (2: 16:9, 3: 4:3, 4: 1:1); read anew for every sample.
//
// Samples: formats YUYV, BGR24 (rows top-down), YV12 (Y, V, U) and MJPEG; a decoded MJPEG
// picture is I420 (Y, U, V). A sample longer than its picture is read up to the picture size,
// a shorter one is dropped with a line; nothing is read past a sample. Sizes must be even and
// at most MAX_DIMENSION.
//
// Threads: BufferCB runs on the camera's streaming thread; conversion happens outside m_lock and
// delivery under it, so once SetCallback(null) has returned no frame reaches the old receiver.
// A data callback that calls SetCallback (or the source's StopCapture) is refused with a line:
// the lock is not recursive. The other setters are plain stores, made while stopped.
#ifndef QVF_PLUGIN_VCAP_DSHOW_SAMPLE_GRABBER_CALLBACK_H_
#define QVF_PLUGIN_VCAP_DSHOW_SAMPLE_GRABBER_CALLBACK_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qvf/plugin/vcap_dshow/vcap_dshow_export.h"

class CFFmpegMJpegDecoder;
class CMemoryMgr;
class ICaptureVideoDataCallback;

// Results of the grabber and graph operations (the HRESULT values the callers compare with).
enum : int32_t {
    VCAP_S_OK = 0,
    VCAP_E_FAIL = static_cast<int32_t>(0x80004005u),
    VCAP_E_POINTER = static_cast<int32_t>(0x80004003u)
};

class QVF_VCAP_DSHOW_API CSampleGrabberCallback {
public:
    enum : int32_t { MAX_DIMENSION = 8192, KEEP_AWAKE_MS = 5000 };
    // The picture a decoded MJPEG sample becomes (Y, U, V), as a subtype of this class.
    enum : uint32_t { SUBTYPE_I420 = 0x30323449u /* "I420" */ };

    CSampleGrabberCallback();
    ~CSampleGrabberCallback();
    CSampleGrabberCallback(const CSampleGrabberCallback &) = delete;
    CSampleGrabberCallback &operator=(const CSampleGrabberCallback &) = delete;

    // One camera sample; VCAP_S_OK also when no callback is set (the picture is dropped).
    int32_t BufferCB(double sampleTime, const uint8_t *buffer, long length);

    void SetCallback(ICaptureVideoDataCallback *callback);
    void SetMemoryMgr(CMemoryMgr *pool);
    void SetPictureType(int type) { m_nPictureType.store(type); }
    void SetOrientation(int orientation) { m_nOrientation.store(static_cast<uint32_t>(orientation)); }
    // The connected format, written by the graph before it runs.
    void SetConnectedFormat(int width, int height, uint32_t fourcc)
    {
        m_nWidth = width;
        m_nHeight = height;
        m_nSubtype = fourcc;
    }

    // True on the thread that is inside this callback's VideoDataCallback.
    bool InDelivery() const;
    const std::string &DumpDir() const { return m_szDumpDir; }
    const std::string &DumpFile() const { return m_szDumpFile; }

    // The crop and output geometry of one orientation word for a W x H picture.
    struct SGeometry {
        int cropWidth = 0;
        int cropHeight = 0;
        int outWidth = 0;
        int outHeight = 0;
        int rotation = 0;  // degrees clockwise
    };
    static SGeometry Geometry(int width, int height, uint32_t orientation);
    static bool AsksTransformation(uint32_t orientation);

private:
    void CreateDumpFile();
    static bool EnsureBuffer(std::vector<uint8_t> &buffer, int &size, int width, int height);
    // Fills the picture; the data length and output size, or false (block already released).
    bool Transform(const uint8_t *sample, uint32_t length, uint32_t subtype, int type, uint32_t orientation,
                   uint8_t *picture, int *outWidth, int *outHeight, uint32_t *dataLength);
    bool Plain(const uint8_t *sample, uint32_t length, uint32_t subtype, int type, uint8_t *picture,
               uint32_t *dataLength);
    void KeepAwake();

    int m_nWidth = 0;
    int m_nHeight = 0;
    uint32_t m_nSubtype = 0;
    std::atomic<int> m_nPictureType{9};
    std::string m_szDumpDir;
    std::string m_szDumpFile;
    std::mutex m_lock;
    ICaptureVideoDataCallback *m_pDataCallback = nullptr;  // guarded by m_lock
    std::atomic<CMemoryMgr *> m_pMemoryMgr{nullptr};
    // Streaming thread only.
    std::vector<uint8_t> m_pChromaBuf;
    int m_nChromaBufSize = 0;
    std::unique_ptr<CFFmpegMJpegDecoder> m_pMjpegDecoder;
    std::vector<uint8_t> m_pMjpegBuf;
    int m_nMjpegBufSize = 0;
    std::atomic<uint32_t> m_nOrientation{0};
};

#endif  // QVF_PLUGIN_VCAP_DSHOW_SAMPLE_GRABBER_CALLBACK_H_
