// The face feature processor the face matching service drives: it extracts one face's feature
// from a picture and hands it to a data callback, and compares two features to a score of 0 to 1.
// CWinFaceFeatureProcessor is the one implementation, over the face kit (platform/facekit).
//
// Threads: not thread-safe; the owner calls it from one thread and the callback runs there,
// before ExtractFeature returns. The feature handed to the callback is valid only during the call.
#ifndef QVF_PLUGIN_FACEMATCH_FACE_FEATURE_PROCESSOR_H_
#define QVF_PLUGIN_FACEMATCH_FACE_FEATURE_PROCESSOR_H_

#include <cstdint>

#include "qvf/plugin/facematch/facematch_export.h"
#include "qvf/plugin_api/face_detector_interface.h"

class QVF_FACEMATCH_API IFaceFeatureDataCallback {
public:
    virtual ~IFaceFeatureDataCallback() {}
    // One extracted feature of face; 0.
    virtual int OnFaceFeatureExtracted(SFaceInfo face, const uint8_t *feature, int size) = 0;
};

class QVF_FACEMATCH_API IFaceFeatureProcessor {
public:
    virtual bool Init() = 0;
    virtual void UnInit() = 0;
    virtual int GetProcessorKind() = 0;
    // True when the feature was extracted and handed to the callback.
    virtual bool ExtractFeature(CYUVFrame *frame, SFaceInfo face) = 0;
    virtual bool MatchFeature(const uint8_t *a, int sizeA, const uint8_t *b, int sizeB, float *score) = 0;
    virtual void SetDataCallback(IFaceFeatureDataCallback *callback) = 0;
    virtual ~IFaceFeatureProcessor() {}
};

class QVF_FACEMATCH_API CWinFaceFeatureProcessor : public IFaceFeatureProcessor {
public:
    enum { PROCESSOR_KIND = 9, WORK_BUFFER_SIZE = 41943040 };

    CWinFaceFeatureProcessor() = default;
    ~CWinFaceFeatureProcessor() override;
    CWinFaceFeatureProcessor(const CWinFaceFeatureProcessor &) = delete;
    CWinFaceFeatureProcessor &operator=(const CWinFaceFeatureProcessor &) = delete;

    bool Init() override;
    void UnInit() override;
    int GetProcessorKind() override { return PROCESSOR_KIND; }
    bool ExtractFeature(CYUVFrame *frame, SFaceInfo face) override;
    bool MatchFeature(const uint8_t *a, int sizeA, const uint8_t *b, int sizeB, float *score) override;
    void SetDataCallback(IFaceFeatureDataCallback *callback) override { m_pCallback = callback; }

private:
    IFaceFeatureDataCallback *m_pCallback = nullptr;
    void *m_hEngine = nullptr;
    uint8_t *m_pWorkMem = nullptr;
};

#endif  // QVF_PLUGIN_FACEMATCH_FACE_FEATURE_PROCESSOR_H_
