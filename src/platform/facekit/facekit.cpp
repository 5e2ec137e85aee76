// The classical face kit: luma crop, 64 x 64, equalised, LBP spatial histogram (OpenCV contrib's
// LBPHFaceRecognizer computes it), histogram intersection.
#include "platform/facekit/facekit.h"

#include <opencv2/core.hpp>
#include <opencv2/face.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

const uint32_t kMagic = 0x4B464345u;  // marks a live engine

// The engine, placed at the start of the caller's working buffer; the feature follows it.
struct Engine {
    uint32_t magic = kMagic;
    cv::Ptr<cv::face::LBPHFaceRecognizer> lbph;
    float *feature = nullptr;  // FACEKIT_FEATURE_FLOATS, inside the working buffer
    std::vector<cv::Mat> images;
    std::vector<int> labels;
};

// Rounds the engine's size up to a multiple of 64, so the floats behind it start aligned: 100
// bytes would become (100 + 63) & ~63 = 128.
constexpr size_t kEngineBytes = (sizeof(Engine) + 63) & ~size_t(63);

Engine *EngineOf(FACEKIT_ENGINE handle)
{
    auto *e = static_cast<Engine *>(handle);
    return e && e->magic == kMagic ? e : nullptr;
}

bool UsablePicture(const FACEKIT_PICTURE *p)
{
    // Only the luma plane is read, so two-plane pictures described as I420 work as well.
    return p && p->nWidth > 0 && p->nHeight > 0 && p->pPlane[0] && p->nPitch[0] >= p->nWidth;
}

}  // namespace

extern "C" {

int32_t AFR_FSDK_InitialEngine(void *work, int32_t size, FACEKIT_ENGINE *engine)
{
    // The engine is constructed right at work, hence the alignment test. The minimum size leaves
    // room for the engine and the 65,536 feature bytes after it.
    if (!work || !engine || size < FACEKIT_MIN_WORK_BUFFER ||
        reinterpret_cast<uintptr_t>(work) % alignof(std::max_align_t) != 0)
        return FACEKIT_ERR_INVALID_PARAM;
    *engine = nullptr;
    // Exceptions become error codes here, so C callers see none; on failure the handle stays null.
    try {
        auto *e = new (work) Engine;
        e->lbph = cv::face::LBPHFaceRecognizer::create(1, 8, FACEKIT_GRID, FACEKIT_GRID);
        e->feature = reinterpret_cast<float *>(static_cast<uint8_t *>(work) + kEngineBytes);
        // One image and one label, reused by each extraction; train wants both lists equally long.
        e->images.resize(1);
        e->labels.assign(1, 0);
        *engine = e;
        return FACEKIT_OK;
    } catch (...) {
        return FACEKIT_ERR_NO_MEMORY;
    }
}

int32_t AFR_FSDK_ExtractFRFeature(FACEKIT_ENGINE handle, const FACEKIT_PICTURE *picture,
                                  const FACEKIT_FACE_INPUT *face, FACEKIT_FACE_MODEL *model)
{
    Engine *e = EngineOf(handle);
    if (!e)
        return FACEKIT_ERR_BAD_STATE;
    if (!picture || !face || !model)
        return FACEKIT_ERR_INVALID_PARAM;
    if (picture->nFormat != FACEKIT_PAF_I420)
        return FACEKIT_ERR_UNSUPPORTED;
    if (!UsablePicture(picture))
        return FACEKIT_ERR_INVALID_PARAM;
    // From here on a failure leaves an empty model; the earlier returns leave it untouched.
    model->pFeature = nullptr;
    model->nFeatureSize = 0;
    // In a picture 640 wide, -10..50 is cut to 0..50, while 700..750 becomes 700..640, a width of
    // -60, and is refused below as no face.
    const int left = std::max(0, face->nLeft), top = std::max(0, face->nTop);
    const int right = std::min(picture->nWidth, face->nRight), bottom = std::min(picture->nHeight, face->nBottom);
    if (right - left < 2 || bottom - top < 2)
        return FACEKIT_ERR_NO_FACE;
    try {
        // Wraps the caller's plane without copying; the pitch as row step skips any padding at the
        // row ends.
        const cv::Mat luma(picture->nHeight, picture->nWidth, CV_8UC1, picture->pPlane[0],
                           static_cast<size_t>(picture->nPitch[0]));
        cv::Mat crop;
        cv::resize(luma(cv::Rect(left, top, right - left, bottom - top)), crop,
                   cv::Size(FACEKIT_CROP_SIZE, FACEKIT_CROP_SIZE), 0, 0, cv::INTER_AREA);
        cv::equalizeHist(crop, e->images[0]);
        // train discards what was learnt before, so exactly one histogram comes back, that of this
        // face.
        e->lbph->train(e->images, e->labels);
        const std::vector<cv::Mat> hists = e->lbph->getHistograms();
        // The copy below takes a fixed 65,536 bytes, so the histogram must be one unbroken run of
        // 16,384 floats.
        if (hists.size() != 1 || hists[0].total() != FACEKIT_FEATURE_FLOATS || hists[0].type() != CV_32FC1 ||
            !hists[0].isContinuous())
            return FACEKIT_ERR_BAD_FEATURE;
        // Copied because hists dies with this block, while the model needs memory that outlives
        // the call.
        std::memcpy(e->feature, hists[0].ptr<float>(), FACEKIT_FEATURE_SIZE);
    } catch (const cv::Exception &) {
        return FACEKIT_ERR_BAD_FEATURE;
    } catch (const std::bad_alloc &) {
        return FACEKIT_ERR_NO_MEMORY;
    }
    model->pFeature = reinterpret_cast<uint8_t *>(e->feature);
    model->nFeatureSize = FACEKIT_FEATURE_SIZE;
    return FACEKIT_OK;
}

// The engine is only checked, not used for the sums. Two extractions on one engine share its
// feature memory, so the first feature must be copied out before the second is made, or the
// comparison sees the same bytes twice.
int32_t AFR_FSDK_FacePairMatching(FACEKIT_ENGINE handle, const FACEKIT_FACE_MODEL *a, const FACEKIT_FACE_MODEL *b,
                                  float *score)
{
    if (!EngineOf(handle))
        return FACEKIT_ERR_BAD_STATE;
    if (!a || !b || !score || !a->pFeature || !b->pFeature)
        return FACEKIT_ERR_INVALID_PARAM;
    if (a->nFeatureSize != FACEKIT_FEATURE_SIZE || b->nFeatureSize != FACEKIT_FEATURE_SIZE)
        return FACEKIT_ERR_BAD_FEATURE;
    // Eight running sums so that the loop vectorises; the features may be unaligned.
    float acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // 16,384 floats divide evenly into 2,048 rounds of eight, so no tail is left over.
    for (int i = 0; i < FACEKIT_FEATURE_FLOATS; i += 8) {
        float x[8], y[8];
        std::memcpy(x, a->pFeature + i * 4, sizeof x);
        std::memcpy(y, b->pFeature + i * 4, sizeof y);
        for (int k = 0; k < 8; ++k)
            acc[k] += x[k] < y[k] ? x[k] : y[k];
    }
    double sum = 0;
    for (float v : acc)
        sum += v;
    // Each cell's histogram sums to about 1, so identical features reach about 64 and score 1; a
    // sum of 48 gives 48 / 64 = 0.75. The clamp takes off rounding excess.
    const double s = sum / (FACEKIT_GRID * FACEKIT_GRID);
    *score = static_cast<float>(std::min(1.0, std::max(0.0, s)));
    return FACEKIT_OK;
}

int32_t AFR_FSDK_UninitialEngine(FACEKIT_ENGINE handle)
{
    Engine *e = EngineOf(handle);
    if (!e)
        return FACEKIT_ERR_BAD_STATE;
    e->magic = 0;
    // Destroyed in place without delete: the members release their heap memory, but the buffer
    // itself belongs to the caller.
    e->~Engine();
    return FACEKIT_OK;
}

}  // extern "C"
