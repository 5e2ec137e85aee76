// The magnifier side of the screen source: a magnifier over the screen layer that renders the
// source rectangle with the exclusion list's windows left out, once per frame, and hands each
// picture to the image callback (the source's OnMagImage, with the source as its context, so
// several screen sources may live at once).
//
// Ownership: made and owned by one CCaptureDesktopWindows, kept from one run to the next. The
// exclusion array belongs to the source; the source hands a new one over under its lock.
// Threads: everything runs on the source's capture thread, except the list hand-over.
#ifndef QVF_PLUGIN_VCAP_SCREEN_MAG_CAPTURE_H_
#define QVF_PLUGIN_VCAP_SCREEN_MAG_CAPTURE_H_

#include <cstdint>
#include <memory>

#include "platform/screencap/screencap.h"
#include "qvf/plugin/vcap_screen/capture_rules.h"

class CMagCapture {
public:
    typedef CScapMagnifier::ImageCallback ImageCallback;

    explicit CMagCapture(std::shared_ptr<IScapScreen> screen) : m_pScreen(std::move(screen)) {}
    ~CMagCapture() { Uninit(); }
    CMagCapture(const CMagCapture &) = delete;
    CMagCapture &operator=(const CMagCapture &) = delete;

    // Works out the source rectangle and makes the magnifier: 0, or -1 when there is no screen
    // or the callback could not be set.
    int Init(int32_t x, int32_t y, int32_t width, int32_t height, const OrxHwnd *filterWins, int32_t count);
    // Sets the exclusion list and the source rectangle for one frame; the picture reaches the
    // callback meanwhile. False when the magnifier refuses the rectangle.
    bool CaptureFrame();
    // Destroys the magnifier.
    void Uninit();

    void SetImageCallback(ImageCallback callback, void *context)
    {
        m_pfnImageCallback = callback;
        m_pCallbackContext = context;
    }
    void SetFilterWins(const OrxHwnd *filterWins, int32_t count)
    {
        m_pFilterWins = filterWins;
        m_nFilterWinCount = count;
    }
    const vcapscreen::SSourceRect &SourceRect() const { return m_rcSource; }

private:
    std::shared_ptr<IScapScreen> m_pScreen;
    std::unique_ptr<CScapMagnifier> m_pMagnifier;  // stands for the host and magnifier windows
    const OrxHwnd *m_pFilterWins = nullptr;
    vcapscreen::SSourceRect m_rcSource;
    int32_t m_nScreenWidth = 0;
    int32_t m_nScreenHeight = 0;
    int32_t m_nFilterWinCount = 0;
    bool m_bFilterSent = false;  // the magnifier holds a list of one entry or more
    ImageCallback m_pfnImageCallback = nullptr;
    void *m_pCallbackContext = nullptr;
};

#endif  // QVF_PLUGIN_VCAP_SCREEN_MAG_CAPTURE_H_
