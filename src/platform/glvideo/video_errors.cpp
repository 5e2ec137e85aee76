/*
 * Turns video result codes into text and YUV pixels into RGB. Both text functions share one linear
 * search of kErrors and fall back to a fixed string for a code not in the table, so callers never
 * get null.
 */
#include "platform/glvideo/gl_video.h"

namespace {

struct ErrorText {
    int32_t code;
    const char *name;
    const char *description;
};

const ErrorText kErrors[] = {
    {VD_OK, "S_OK", "The function completed successfully"},
    {VDERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT", "Wrong texture format"},
    {VDERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY", "Out of video memory"},
    {VDERR_DEVICELOST, "D3DERR_DEVICELOST", "Device lost"},
    {VDERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE", "Not available"},
    {VDERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET", "Device not reset"},
    {VDERR_INVALIDCALL, "D3DERR_INVALIDCALL", "Invalid call"},
    {VDERR_FAIL, "E_FAIL", "An undetermined error occurred"},
};

const ErrorText *Find(int32_t code)
{
    for (const ErrorText &e : kErrors)
        if (e.code == code)
            return &e;
    return nullptr;
}

}  // namespace

const char *VideoErrorName(int32_t code)
{
    const ErrorText *e = Find(code);
    return e ? e->name : "Unknown";
}

const char *VideoErrorDescription(int32_t code)
{
    const ErrorText *e = Find(code);
    return e ? e->description : "Unknown error";
}

uint32_t YuvToXrgb(int y, int u, int v)
{
    // Limits to 0..255 before rounding, as converting a negative float to unsigned is undefined.
    auto clamp = [](float x) { return x < 0.f ? 0u : x > 255.f ? 255u : static_cast<uint32_t>(x + 0.5f); };
    // Luma runs from 16 to 235 and chroma is centred on 128: y = 235 with u = v = 128 gives 254.9,
    // rounded to 255, in all three channels.
    float c = 1.164f * (y - 16), d = static_cast<float>(u - 128), e = static_cast<float>(v - 128);
    return (clamp(c + 1.596f * e) << 16) | (clamp(c - 0.392f * d - 0.813f * e) << 8) | clamp(c + 2.017f * d);
}
