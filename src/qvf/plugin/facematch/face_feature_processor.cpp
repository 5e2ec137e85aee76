/*
 * Wraps one face kit engine and the work buffer it runs in. Init must succeed before extraction or
 * matching does anything, and extraction also needs a data callback set. An extracted feature is
 * not returned but passed to that callback inside the call, and the callback may in turn call
 * MatchFeature on the same engine.
 */
#include "qvf/plugin/facematch/face_feature_processor.h"

#include <cstdlib>
#include <new>

#include "platform/facekit/facekit.h"
#include "qvf/lib/common/tbasic.h"

CWinFaceFeatureProcessor::~CWinFaceFeatureProcessor() { UnInit(); }

bool CWinFaceFeatureProcessor::Init()
{
    // Makes a repeated Init start afresh. If a later step fails, the buffer stays in m_pWorkMem
    // until UnInit frees it.
    UnInit();
    m_pWorkMem = static_cast<uint8_t *>(std::malloc(WORK_BUFFER_SIZE));
    if (!m_pWorkMem)
        return false;
    FACEKIT_ENGINE engine = nullptr;
    if (AFR_FSDK_InitialEngine(m_pWorkMem, WORK_BUFFER_SIZE, &engine) != 0 || !engine)
        return false;
    m_hEngine = engine;
    return true;
}

void CWinFaceFeatureProcessor::UnInit()
{
    // The engine works in m_pWorkMem, so it is shut down before that memory is freed.
    if (m_hEngine) {
        AFR_FSDK_UninitialEngine(m_hEngine);
        m_hEngine = nullptr;
    }
    if (m_pWorkMem) {
        std::free(m_pWorkMem);
        m_pWorkMem = nullptr;
    }
}

bool CWinFaceFeatureProcessor::ExtractFeature(CYUVFrame *frame, SFaceInfo face)
{
    if (!m_hEngine || !m_pCallback || !frame)
        return false;
    FACEKIT_PICTURE picture{};
    picture.nFormat = FACEKIT_PAF_I420;
    picture.nWidth = static_cast<int32_t>(frame->m_nWidth);
    picture.nHeight = static_cast<int32_t>(frame->m_nHeight);
    for (int i = 0; i < 3; ++i) {
        picture.pPlane[i] = frame->GetPlane(i);
        picture.nPitch[i] = frame->GetLineSize(i);
    }
    const FACEKIT_FACE_INPUT input{face.nLeft, face.nTop, face.nRight, face.nBottom, face.nOrientation};
    FACEKIT_FACE_MODEL model{nullptr, 0};
    if (AFR_FSDK_ExtractFRFeature(m_hEngine, &picture, &input, &model) != 0)
        return false;
    m_pCallback->OnFaceFeatureExtracted(face, model.pFeature, model.nFeatureSize);
    return true;
}

bool CWinFaceFeatureProcessor::MatchFeature(const uint8_t *a, int sizeA, const uint8_t *b, int sizeB, float *score)
{
    if (!m_hEngine)
        return false;
    // The kit's model struct takes a non-const pointer, hence the casts.
    const FACEKIT_FACE_MODEL ma{const_cast<uint8_t *>(a), sizeA};
    const FACEKIT_FACE_MODEL mb{const_cast<uint8_t *>(b), sizeB};
    const int32_t rc = AFR_FSDK_FacePairMatching(m_hEngine, &ma, &mb, score);
    if (rc == 0)
        return true;
    tbaisc_printf(TBASIC_TRACE_LEVEL, "face match failed, ret = 0x%x", static_cast<unsigned>(rc));
    return false;
}
