// The face recognition kit the face feature processor drives: four calls of C linkage over an
// engine that lives in a caller's working buffer. No trained face model is at hand on this
// platform, so the kit is a classical one: the face rectangle's luma is cropped, scaled to
// 64 x 64 and equalised, and the feature is the local-binary-pattern spatial histogram of
// OpenCV contrib's face module (radius 1, 8 neighbours, 8 x 8 cells of 256 bins: 16,384 floats,
// 64 KiB). Two features are compared by histogram intersection over the cell count, 0 to 1.
// This compares texture, far weaker than a trained recogniser, and features made by any other
// kit do not match these.
//
// Threads: an engine is used by one thread at a time; distinct engines are independent.
// A feature handed out by extraction lives in the engine's working buffer and stays valid until
// the next call on that engine.
#ifndef PLATFORM_FACEKIT_FACEKIT_H_
#define PLATFORM_FACEKIT_FACEKIT_H_

#include <stdint.h>

#define FACEKIT_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Results: 0 is success.
enum {
    FACEKIT_OK = 0,
    FACEKIT_ERR_INVALID_PARAM = 2,
    FACEKIT_ERR_UNSUPPORTED = 3,
    FACEKIT_ERR_NO_MEMORY = 4,
    FACEKIT_ERR_BAD_STATE = 5,
    FACEKIT_ERR_BAD_FEATURE = 0x7001,
    FACEKIT_ERR_NO_FACE = 0x7002
};

enum {
    FACEKIT_PAF_I420 = 0x601,                    // three planes: Y, U, V (4:2:0)
    FACEKIT_WORK_BUFFER_SIZE = 40 * 1024 * 1024,  // what the processor hands in
    FACEKIT_MIN_WORK_BUFFER = 256 * 1024,         // the least the engine accepts
    FACEKIT_CROP_SIZE = 64,
    FACEKIT_GRID = 8,
    FACEKIT_BINS = 256,
    FACEKIT_FEATURE_FLOATS = FACEKIT_GRID * FACEKIT_GRID * FACEKIT_BINS,
    FACEKIT_FEATURE_SIZE = FACEKIT_FEATURE_FLOATS * 4
};

typedef void *FACEKIT_ENGINE;

// A picture: pixel format, size and up to four planes with their line sizes in bytes.
typedef struct {
    int32_t nFormat;
    int32_t nWidth;
    int32_t nHeight;
    uint8_t *pPlane[4];
    int32_t nPitch[4];
} FACEKIT_PICTURE;

// One face: its rectangle in picture pixels (right and bottom exclusive) and orientation code.
typedef struct {
    int32_t nLeft;
    int32_t nTop;
    int32_t nRight;
    int32_t nBottom;
    int32_t nOrient;
} FACEKIT_FACE_INPUT;

// A feature: its bytes and size.
typedef struct {
    uint8_t *pFeature;
    int32_t nFeatureSize;
} FACEKIT_FACE_MODEL;

// Sets up an engine inside work (at least FACEKIT_MIN_WORK_BUFFER bytes, owned by the caller
// and kept until FACEKIT's uninitialisation) and writes its handle to engine.
FACEKIT_API int32_t AFR_FSDK_InitialEngine(void *work, int32_t size, FACEKIT_ENGINE *engine);

// Extracts the feature of face in picture (FACEKIT_PAF_I420; only plane 0, the luma, is read;
// the face is cut to the picture; the orientation is not looked at). model then holds the feature, valid until the next call on the engine.
FACEKIT_API int32_t AFR_FSDK_ExtractFRFeature(FACEKIT_ENGINE engine, const FACEKIT_PICTURE *picture,
                                              const FACEKIT_FACE_INPUT *face, FACEKIT_FACE_MODEL *model);

// The similarity of two features (0 to 1) into score.
FACEKIT_API int32_t AFR_FSDK_FacePairMatching(FACEKIT_ENGINE engine, const FACEKIT_FACE_MODEL *a,
                                              const FACEKIT_FACE_MODEL *b, float *score);

// Ends the engine; its working buffer is the caller's again.
FACEKIT_API int32_t AFR_FSDK_UninitialEngine(FACEKIT_ENGINE engine);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_FACEKIT_FACEKIT_H_
