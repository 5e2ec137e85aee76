// Frames per second of each drawer drawing a 1080p testsrc picture (I420) into a 1920x1080 X
// window, beside SDL2 drawing the same picture the way ffplay does (an IYUV streaming texture,
// SDL_UpdateYUVTexture, SDL_RenderCopy, SDL_RenderPresent), all on one private Xvfb server.
// Every frame waits for the X server (XSync), so the numbers are frames on screen.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <memory>

#include "qvf/plugin/d3dpaint/d3d9_draw.h"
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "support/qvf_test_draw.h"

namespace {

// Times repeated drawing of one shared picture, once through each IDraw implementation and once
// through SDL2. The first benchmark to run builds the X server and the picture, and the later ones
// reuse them. The two drawers share one timing routine, while the SDL2 case has its own set-up and
// loop but reports the same frames/s counter. Without a picture, each benchmark skips itself with
// an error.
const int kWidth = 1920, kHeight = 1080;

struct Setup {
    // Declared first, so it is destroyed last, after the frame and the directory.
    qvftest::Xvfb server{kWidth, kHeight};
    orxtest::TempDir dir{"benchdraw"};
    std::unique_ptr<CYUVFrame, qvftest::FrameRelease> frame;
    Setup()
    {
        if (server.display())
            frame.reset(qvftest::MakeTestsrcFrame(dir.Path(), PIC_I420, kWidth, kHeight));
    }
};

Setup &Shared()
{
    static Setup setup;
    return setup;
}

void DrawInto(benchmark::State &state, IDraw *draw)
{
    Setup &s = Shared();
    if (!s.frame) {
        state.SkipWithError("no Xvfb or ffmpeg");
        return;
    }
    OrxHwnd window = s.server.MakeWindow(kWidth, kHeight);
    // This first DoDraw runs before the timed loop, so its one-time costs stay out of the result.
    if (!draw->Init(window) || !draw->DoDraw(s.frame.get())) {
        state.SkipWithError("the drawer does not draw");
        s.server.Destroy(window);
        return;
    }
    for (auto _ : state)
        if (!draw->DoDraw(s.frame.get()))
            state.SkipWithError("DoDraw failed");
    // kIsRate divides the count by the measured time: 120 iterations in 2 s give 60.
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    draw->UnInit();
    s.server.Destroy(window);
}

void BM_D3dPaintOpenGl(benchmark::State &state)
{
    CD3D9Draw draw;
    DrawInto(state, &draw);
}
// Wall time is needed because the X server works in another process, whose CPU time would not be
// counted here.
BENCHMARK(BM_D3dPaintOpenGl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_GdiPaintXImage(benchmark::State &state)
{
    CGDIDraw draw;
    DrawInto(state, &draw);
}
BENCHMARK(BM_GdiPaintXImage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Sdl2YuvTexture(benchmark::State &state)
{
    Setup &s = Shared();
    if (!s.frame || SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no Xvfb, ffmpeg or SDL video");
        return;
    }
    // SDL reads this hint when the renderer is created, so it must be set before that.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_Window *window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_SHOWN);
    SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_Texture *texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                 : nullptr;
    SDL_SysWMinfo wm;
    // SDL_GetWindowWMInfo fails unless the version is filled in first.
    SDL_VERSION(&wm.version);
    // SDL's own connection: an XSync on another one would not wait for SDL's requests.
    Display *display = window && SDL_GetWindowWMInfo(window, &wm) ? wm.info.x11.display : nullptr;
    if (!texture || !display) {
        state.SkipWithError(SDL_GetError());
    } else {
        SDL_RendererInfo info;
        SDL_GetRendererInfo(renderer, &info);
        state.SetLabel(info.name);
        const uint8_t *y = s.frame->m_pData;
        // The planes lie back to back without row padding: U starts at byte 2073600, V at 2592000.
        const uint8_t *u = y + kWidth * kHeight, *v = u + kWidth * kHeight / 4;
        for (auto _ : state) {
            SDL_UpdateYUVTexture(texture, nullptr, y, kWidth, u, kWidth / 2, v, kWidth / 2);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
            XSync(display, False);
        }
        state.counters["frames/s"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
    // Also reached after a partial set-up, hence the null checks; the texture goes first because
    // destroying its renderer would free it too.
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_Sdl2YuvTexture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
