// CFFmpegDrawText: runs a raw picture through a libavfilter graph ("in" buffer source, the
// caller's filter description, "out" buffer sink) and writes the filtered pixels back into the
// same picture. The picture's rows go in without a copy: a filter that works in place (drawtext)
// draws straight into them; any other result is copied back. A filter that keeps a picture after
// its output (one that queues frames) costs the graph: it is freed so that no reference outlives
// the call. It works on a band of rows from the top (the band height); the description must
// keep the picture's size and pixel format, since the result is copied back in place.
//
// Order of calls: SetBandHeight, Build, then Apply once per picture; when the pictures change,
// FreeGraph, SetBandHeight and Build again. A failed Build leaves no graph: Apply answers -1.
//
// A picture lower than the band is refused (the band would be read past its last row): build
// with a band no higher than the pictures.
//
// Threads: one object belongs to one thread (the video decode service's, or the capture
// source's delivery thread in the video capture service).
#ifndef QVF_LIB_OVERLAY_FFMPEG_DRAW_TEXT_H_
#define QVF_LIB_OVERLAY_FFMPEG_DRAW_TEXT_H_

#include <cstdint>
#include <string>

#define QVF_OVERLAY_API __attribute__((visibility("default")))

struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;
class CYUVFrame;

struct FilterSettings {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nFps = 0;
    int32_t nPixelType = 0;  // EPicType
    int32_t nAspectX = 0;
    int32_t nAspectY = 0;
    std::string strDescription;
};

// A shared library of its own: the video decode and the video capture services link it.
class QVF_OVERLAY_API CFFmpegDrawText {
public:
    CFFmpegDrawText();
    ~CFFmpegDrawText();
    CFFmpegDrawText(const CFFmpegDrawText &) = delete;
    CFFmpegDrawText &operator=(const CFFmpegDrawText &) = delete;

    // 0, or -1 / an FFmpeg error code. The settings are kept either way.
    int Build(const FilterSettings &settings);
    // 0 when the picture was filtered; -1 leaves it untouched.
    int Apply(CYUVFrame *picture);
    void FreeGraph();
    void SetBandHeight(int rows) { m_nBandHeight = rows; }
    const FilterSettings &GetSettings() const { return m_settings; }
    // The buffer source's arguments of the last Build (for diagnostics).
    const std::string &GetSourceArgs() const { return m_strSourceArgs; }
    bool IsBuilt() const { return m_pGraph != nullptr; }

    // The FFmpeg pixel format of a pixel type; -1 (none) for types without one.
    static int ToAvPixelFormat(int picType);

private:
    static void OnBandReleased(void *opaque, uint8_t *data);
    // The filtered band back into the picture unless it was drawn there; 0 or -1.
    int CopyBack(CYUVFrame *picture, int planes);

    AVFilterContext *m_pSource = nullptr;
    AVFilterContext *m_pSink = nullptr;
    AVFilterGraph *m_pGraph = nullptr;
    AVFrame *m_pInput = nullptr;
    AVFrame *m_pOutput = nullptr;
    FilterSettings m_settings;
    int m_nBandHeight;
    bool m_bBandReleased = true;  // the graph let go of the last picture's rows
    std::string m_strSourceArgs;
};

#endif  // QVF_LIB_OVERLAY_FFMPEG_DRAW_TEXT_H_
