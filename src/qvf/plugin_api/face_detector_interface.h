// The face detector as the video capture service uses it. No detector comes with this system:
// a host that has one installs a maker with CCaptureVideo::SetFaceDetectorMaker. The service
// makes a detector when face processing is switched on (45059) and again whenever the picture
// size changes, initialises it, gives it the service as callback, asks it for the pixel type it
// wants, and hands it CFaceFrames of that type (copies of the captured pictures from the
// service's copy pool). The detector answers each through OnFaceInfoDetected, on any thread; it
// retains a frame it keeps past Detect and releases it when done. The service uninitialises a
// detector and deletes it (plain delete) when face processing ends or the size changes.
#ifndef QVF_PLUGIN_API_FACE_DETECTOR_INTERFACE_H_
#define QVF_PLUGIN_API_FACE_DETECTOR_INTERFACE_H_

#include <cstdint>
#include <vector>

#include "qvf/media_frame/media_frame.h"

// One face: its box in pixels and the detector's orientation code.
struct SFaceInfo {
    int32_t nLeft = 0;
    int32_t nTop = 0;
    int32_t nRight = 0;
    int32_t nBottom = 0;
    int32_t nOrientation = 0;
};

// A picture for the face path: built at the start of a copy-pool block (RcRelease frees it), its
// faces filled by the capture service once the detector has answered.
class CFaceFrame : public CYUVFrame {
public:
    CFaceFrame() {}
    bool IsExternal() override { return true; }

    std::vector<SFaceInfo> m_vecFaces;

protected:
    ~CFaceFrame() override = default;
};

class IFaceInfoDataCallback {
public:
    virtual ~IFaceInfoDataCallback() {}
    // The faces found in frame (a CFaceFrame handed to Detect); 0.
    virtual int OnFaceInfoDetected(CYUVFrame *frame, std::vector<SFaceInfo> &faces) = 0;
};

class IFaceInfoDetector {
public:
    virtual ~IFaceInfoDetector() {}
    virtual bool Init() = 0;
    virtual void UnInit() = 0;
    // The EPicType of the pictures it wants.
    virtual int GetPixelType() = 0;
    virtual void Detect(CFaceFrame *frame) = 0;
    virtual void SetCallback(IFaceInfoDataCallback *callback) = 0;
};

// Makes one detector (not yet initialised), or null.
typedef IFaceInfoDetector *(*FaceInfoDetectorMaker)();

#endif  // QVF_PLUGIN_API_FACE_DETECTOR_INTERFACE_H_
