// The OpenGL device: one X connection and one GLX context per device, made current on the calling
// (drawer's) thread for each call and let go before the call returns, so a drawer may move between
// threads and no thread keeps a context another one destroys. The window's own (double) buffer is
// the back buffer; Present copies only its rectangle to the screen (GLX_MESA_copy_sub_buffer), so
// the window's border keeps its background. The surface is a staging buffer in the Direct3D
// layout, uploaded into textures on unlock; a fragment shader samples the nearest texel of each
// plane and converts to RGB with the same BT.601 numbers as YuvToXrgb.
//
// Lost: a failed make-current, an X error on this connection (the window destroyed, a failed
// swap or copy). A lost device answers "not reset" while its window is still there, so the
// drawer rebuilds it, and "lost" once the window is gone.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/glvideo/gl_video.h"

namespace {

typedef void (*CopySubBufferFn)(Display *, GLXDrawable, int, int, int, int);

// Mesa loads its driver (under llvmpipe with all of LLVM) for the first display that makes a
// context and unloads it with the last such display closed, so every device cycle would load it
// again. Once a driver is in, it stays for the process's life (also keeping its frames readable
// for tools that report at exit).
void KeepGlDriverLoaded()
{
    static std::atomic<bool> s_kept{false};
    if (s_kept.load(std::memory_order_acquire))
        return;
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) -> int {
            const char *name = info->dlpi_name;
            if (name && std::strstr(name, "/dri/") && std::strstr(name, "_dri.so"))
                static_cast<std::vector<std::string> *>(data)->push_back(name);
            return 0;
        },
        &drivers);
    // Opened again outside the walk (which holds the loader's lock); the handles are never closed.
    bool kept = false;
    for (const std::string &driver : drivers)
        kept = dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr || kept;
    if (kept)
        s_kept.store(true, std::memory_order_release);
}

// A quad over the destination rectangle whose texture coordinates span the source rectangle;
// the planes are sampled nearest (GL_NEAREST), as Direct3D's D3DTEXF_NONE does.
const char kVertexShader[] =
    "#version 130\n"
    "in vec2 corner;\n"  // (0, 0) top left .. (1, 1) bottom right
    "uniform vec4 dstNdc;\n"
    "uniform vec4 srcUv;\n"
    "out vec2 uv;\n"
    "void main() {\n"
    "    uv = mix(srcUv.xy, srcUv.zw, corner);\n"
    "    gl_Position = vec4(mix(dstNdc.xy, dstNdc.zw, corner), 0.0, 1.0);\n"
    "}\n";

// BT.601 limited range, the numbers of YuvToXrgb.
// One program per surface format: a branch on a uniform costs every pixel on a software renderer.
const char kFragmentShader[] =
    "uniform sampler2D planeY;\n"
    "uniform sampler2D planeU;\n"
    "uniform sampler2D planeV;\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n"
    "void main() {\n"
    "    if (format == 2) { colour = vec4(texture(planeY, uv).rgb, 1.0); return; }\n"
    "    float y = texture(planeY, uv).r * 255.0;\n"
    "    vec2 c = format == 0 ? vec2(texture(planeU, uv).r, texture(planeV, uv).r) : texture(planeU, uv).rg;\n"
    "    c = c * 255.0 - 128.0;\n"
    "    float l = 1.164 * (y - 16.0);\n"
    "    vec3 rgb = vec3(l + 1.596 * c.y, l - 0.392 * c.x - 0.813 * c.y, l + 2.017 * c.x);\n"
    "    colour = vec4(clamp(rgb, 0.0, 255.0) / 255.0, 1.0);\n"
    "}\n";

GLuint Compile(GLenum type, const char *head, const char *text)
{
    GLuint shader = glCreateShader(type);
    const char *parts[] = {head, text};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

class CGlVideoDevice : public IVideoDevice {
public:
    ~CGlVideoDevice() override { Destroy(); }

    // Each call makes the context current and lets it go before returning.
    class CurrentScope {
    public:
        explicit CurrentScope(CGlVideoDevice *device) : m_device(device) { ++m_device->m_depth; }
        ~CurrentScope()
        {
            if (--m_device->m_depth == 0 && m_device->m_context && glXGetCurrentContext() == m_device->m_context)
                glXMakeCurrent(m_device->m_display, None, nullptr);
        }
        CurrentScope(const CurrentScope &) = delete;
        CurrentScope &operator=(const CurrentScope &) = delete;

    private:
        CGlVideoDevice *m_device;
    };

    int32_t Create(OrxHwnd window) override
    {
        CurrentScope scope(this);
        Destroy();
        if (orxwin::IsMemoryWindow(window) || window == 0)
            return VDERR_INVALIDCALL;
        m_display = orxwin::OpenDisplay();
        if (!m_display)
            return VDERR_NOTAVAILABLE;
        m_window = static_cast<Window>(window);
        orxwin::TakeXError(m_display);
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(m_display, m_window, &attrs) || orxwin::TakeXError(m_display) != 0)
            return Fail(VDERR_INVALIDCALL);
        m_width = std::max(1, attrs.width);
        m_height = std::max(1, attrs.height);

        // The context must match the window's own visual, or make-current fails.
        XVisualInfo wanted;
        wanted.visualid = XVisualIDFromVisual(attrs.visual);
        int count = 0;
        XVisualInfo *info = XGetVisualInfo(m_display, VisualIDMask, &wanted, &count);
        int useGl = 0;
        if (!info || glXGetConfig(m_display, info, GLX_USE_GL, &useGl) != 0 || !useGl) {
            if (info)
                XFree(info);
            return Fail(VDERR_NOTAVAILABLE);
        }
        int doubleBuffer = 0;
        glXGetConfig(m_display, info, GLX_DOUBLEBUFFER, &doubleBuffer);
        m_doubleBuffer = doubleBuffer != 0;
        m_context = glXCreateContext(m_display, info, nullptr, True);
        XFree(info);
        XSync(m_display, False);
        if (!m_context || orxwin::TakeXError(m_display) != 0)
            return Fail(VDERR_NOTAVAILABLE);
        KeepGlDriverLoaded();
        if (!MakeCurrent())
            return Fail(VDERR_NOTAVAILABLE);
        const char *extensions = glXQueryExtensionsString(m_display, DefaultScreen(m_display));
        if (extensions && strstr(extensions, "GLX_MESA_copy_sub_buffer"))
            m_copySubBuffer = reinterpret_cast<CopySubBufferFn>(
                glXGetProcAddress(reinterpret_cast<const GLubyte *>("glXCopySubBufferMESA")));
        const GLfloat quad[] = {0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 1.f};
        glGenBuffers(1, &m_quad);
        glBindBuffer(GL_ARRAY_BUFFER, m_quad);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        if (glGetError() != GL_NO_ERROR)
            return Fail(VDERR_NOTAVAILABLE);
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_maxTexture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glDisable(GL_DITHER);
        glClearColor(0.f, 0.f, 0.f, 1.f);
        m_clearPending = false;
        m_lost = false;
        return VD_OK;
    }

    int32_t TestCooperativeLevel() override
    {
        CurrentScope scope(this);
        if (!m_context)
            return VDERR_INVALIDCALL;
        if (!m_lost && (orxwin::TakeXError(m_display) != 0 || !MakeCurrent()))
            m_lost = true;
        if (!m_lost)
            return VD_OK;
        orxwin::TakeXError(m_display);
        XWindowAttributes attrs;
        bool windowThere = XGetWindowAttributes(m_display, m_window, &attrs) && orxwin::TakeXError(m_display) == 0;
        return windowThere ? VDERR_DEVICENOTRESET : VDERR_DEVICELOST;
    }

    int32_t CreateSurface(int32_t width, int32_t height, uint32_t format) override
    {
        CurrentScope scope(this);
        if (!Ready())
            return VDERR_DEVICELOST;
        if (width <= 0 || height <= 0 || (format != VFMT_YV12 && format != VFMT_NV12 && format != VFMT_X8R8G8B8))
            return VDERR_INVALIDCALL;
        if (width > m_maxTexture || height > m_maxTexture)
            return VDERR_OUTOFVIDEOMEMORY;
        const int kind = FormatIndex(format);
        if (!m_programs[kind].program && !BuildProgram(kind))
            return VDERR_NOTAVAILABLE;
        ReleaseSurface();
        m_staging.assign(VideoSurfaceBytes(format, width, height, m_pitch), 0);

        const int32_t cw = std::max(1, width / 2), ch = std::max(1, height / 2);
        while (glGetError() != GL_NO_ERROR) {
        }
        m_planes = format == VFMT_YV12 ? 3 : format == VFMT_NV12 ? 2 : 1;
        glGenTextures(m_planes, m_textures);
        for (int i = 0; i < m_planes; ++i) {
            glBindTexture(GL_TEXTURE_2D, m_textures[i]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            if (format == VFMT_X8R8G8B8)
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            else if (i == 0)
                glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
            else if (format == VFMT_NV12)
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, cw, ch, 0, GL_RG, GL_UNSIGNED_BYTE, nullptr);
            else
                glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, cw, ch, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        }
        if (glGetError() != GL_NO_ERROR) {
            ReleaseSurface();
            return VDERR_OUTOFVIDEOMEMORY;
        }
        m_format = format;
        m_sw = width;
        m_sh = height;
        return VD_OK;
    }

    void ReleaseSurface() override
    {
        CurrentScope scope(this);
        if (m_planes && m_context && MakeCurrent())
            glDeleteTextures(m_planes, m_textures);
        m_planes = 0;
        m_format = VFMT_UNKNOWN;
        m_staging.clear();
    }
    bool HasSurface() const override { return m_format != VFMT_UNKNOWN; }

    int32_t LockSurface(uint8_t **bits, int32_t *pitch) override
    {
        if (!HasSurface())
            return VDERR_INVALIDCALL;
        *bits = m_staging.data();
        *pitch = m_pitch;
        return VD_OK;
    }

    int32_t UnlockSurface() override
    {
        CurrentScope scope(this);
        if (!HasSurface())
            return VDERR_INVALIDCALL;
        if (!Ready())
            return VDERR_DEVICELOST;
        const uint8_t *luma = m_staging.data();
        const uint8_t *chroma = luma + static_cast<size_t>(m_pitch) * m_sh;
        const int32_t cw = m_sw / 2, ch = m_sh / 2;
        if (m_format == VFMT_X8R8G8B8) {
            Upload(m_textures[0], luma, m_sw, m_sh, m_pitch / 4, GL_BGRA);
        } else {
            Upload(m_textures[0], luma, m_sw, m_sh, m_pitch, GL_RED);
            if (m_format == VFMT_YV12) {
                // YV12: V then U, each with half the pitch.
                const size_t plane = static_cast<size_t>(m_pitch / 2) * ch;
                Upload(m_textures[2], chroma, cw, ch, m_pitch / 2, GL_RED);
                Upload(m_textures[1], chroma + plane, cw, ch, m_pitch / 2, GL_RED);
            } else {
                Upload(m_textures[1], chroma, cw, ch, m_pitch / 2, GL_RG);
            }
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return VD_OK;
    }

    int32_t Clear(const OrxRect &rect) override
    {
        CurrentScope scope(this);
        if (!Ready())
            return VDERR_DEVICELOST;
        FlushClear(nullptr);
        m_clearPending = true;
        m_clearRect = rect;
        return VD_OK;
    }

    int32_t BeginScene() override
    {
        CurrentScope scope(this);
        return Ready() ? VD_OK : VDERR_DEVICELOST;
    }
    int32_t EndScene() override { return VD_OK; }

    int32_t StretchRect(const OrxRect &src, const OrxRect &dst) override
    {
        CurrentScope scope(this);
        int32_t sw = src.right - src.left, sh = src.bottom - src.top;
        int32_t dw = dst.right - dst.left, dh = dst.bottom - dst.top;
        if (!HasSurface() || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || src.left < 0 || src.top < 0 ||
            src.right > m_sw || src.bottom > m_sh)
            return VDERR_INVALIDCALL;
        if (!Ready())
            return VDERR_DEVICELOST;
        FlushClear(&dst);
        if (!Scissor(dst))
            return VD_OK;
        const Program &program = m_programs[FormatIndex(m_format)];
        glUseProgram(program.program);
        const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
        glUniform4f(program.dstNdc, 2.f * dst.left / w - 1.f, 1.f - 2.f * dst.top / h, 2.f * dst.right / w - 1.f,
                    1.f - 2.f * dst.bottom / h);
        const float tw = static_cast<float>(m_sw), th = static_cast<float>(m_sh);
        glUniform4f(program.srcUv, src.left / tw, src.top / th, src.right / tw, src.bottom / th);
        for (int i = 0; i < m_planes; ++i) {
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(GL_TEXTURE_2D, m_textures[i]);
        }
        glActiveTexture(GL_TEXTURE0);
        glBindBuffer(GL_ARRAY_BUFFER, m_quad);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glUseProgram(0);
        return VD_OK;
    }

    int32_t Present(const OrxRect &rect) override
    {
        CurrentScope scope(this);
        if (!Ready())
            return VDERR_DEVICELOST;
        FlushClear(nullptr);
        OrxRect r = Clip(rect);
        if (r.right > r.left && r.bottom > r.top) {
            if (!m_doubleBuffer)
                glFinish();
            else if (m_copySubBuffer)
                m_copySubBuffer(m_display, m_window, r.left, m_height - r.bottom, r.right - r.left, r.bottom - r.top);
            else
                glXSwapBuffers(m_display, m_window);
        }
        // The copy is an X request: its failure shows as an X error on this connection.
        XSync(m_display, False);
        if (orxwin::TakeXError(m_display) != 0) {
            m_lost = true;
            return VDERR_DEVICELOST;
        }
        return VD_OK;
    }

private:
    struct Program {
        GLuint program = 0;
        GLint dstNdc = -1, srcUv = -1;
    };

    int m_depth = 0;

    int32_t Fail(int32_t code)
    {
        Destroy();
        return code;
    }

    bool MakeCurrent()
    {
        if (glXGetCurrentContext() == m_context && glXGetCurrentDrawable() == m_window)
            return true;
        return glXMakeCurrent(m_display, m_window, m_context) == True;
    }

    // Current and not lost; a failed make-current loses the device.
    bool Ready()
    {
        if (!m_context || m_lost)
            return false;
        if (!MakeCurrent())
            m_lost = true;
        return !m_lost;
    }

    OrxRect Clip(const OrxRect &rect) const
    {
        return OrxRect{std::max(0, rect.left), std::max(0, rect.top), std::min(m_width, rect.right),
                       std::min(m_height, rect.bottom)};
    }

    // Limits drawing to the rectangle (window coordinates, top-left origin); false when empty.
    bool Scissor(const OrxRect &rect)
    {
        OrxRect r = Clip(rect);
        if (r.right <= r.left || r.bottom <= r.top)
            return false;
        glViewport(0, 0, m_width, m_height);
        glEnable(GL_SCISSOR_TEST);
        glScissor(r.left, m_height - r.bottom, r.right - r.left, r.bottom - r.top);
        return true;
    }

    // A clear waits for the next draw or present: the part a stretch covers anyway is never
    // cleared, which saves a whole pass per frame on a software renderer.
    void FlushClear(const OrxRect *covered)
    {
        if (!m_clearPending)
            return;
        m_clearPending = false;
        const OrxRect c = Clip(m_clearRect);
        OrxRect e = c;
        if (covered)
            e = OrxRect{std::max(c.left, covered->left), std::max(c.top, covered->top),
                        std::min(c.right, covered->right), std::min(c.bottom, covered->bottom)};
        if (!covered || e.right <= e.left || e.bottom <= e.top) {
            ClearRect(c);
            return;
        }
        ClearRect(OrxRect{c.left, c.top, c.right, e.top});
        ClearRect(OrxRect{c.left, e.bottom, c.right, c.bottom});
        ClearRect(OrxRect{c.left, e.top, e.left, e.bottom});
        ClearRect(OrxRect{e.right, e.top, c.right, e.bottom});
    }
    void ClearRect(const OrxRect &rect)
    {
        if (Scissor(rect))
            glClear(GL_COLOR_BUFFER_BIT);
    }

    static void Upload(GLuint texture, const uint8_t *rows, int32_t width, int32_t height, int32_t rowPixels,
                       GLenum format)
    {
        if (width <= 0 || height <= 0)
            return;
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, rows);
    }

    static int FormatIndex(uint32_t format) { return format == VFMT_YV12 ? 0 : format == VFMT_NV12 ? 1 : 2; }

    bool BuildProgram(int kind)
    {
        const char *heads[] = {"#version 130\nconst int format = 0;\n", "#version 130\nconst int format = 1;\n",
                               "#version 130\nconst int format = 2;\n"};
        GLuint vs = Compile(GL_VERTEX_SHADER, "", kVertexShader);
        GLuint fs = Compile(GL_FRAGMENT_SHADER, heads[kind], kFragmentShader);
        if (!vs || !fs) {
            if (vs)
                glDeleteShader(vs);
            if (fs)
                glDeleteShader(fs);
            return false;
        }
        Program &p = m_programs[kind];
        p.program = glCreateProgram();
        glAttachShader(p.program, vs);
        glAttachShader(p.program, fs);
        glBindAttribLocation(p.program, 0, "corner");
        glLinkProgram(p.program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(p.program);
            p.program = 0;
            return false;
        }
        glUseProgram(p.program);
        glUniform1i(glGetUniformLocation(p.program, "planeY"), 0);
        glUniform1i(glGetUniformLocation(p.program, "planeU"), 1);
        glUniform1i(glGetUniformLocation(p.program, "planeV"), 2);
        p.dstNdc = glGetUniformLocation(p.program, "dstNdc");
        p.srcUv = glGetUniformLocation(p.program, "srcUv");
        glUseProgram(0);
        return true;
    }

    void Destroy()
    {
        CurrentScope scope(this);
        if (m_context) {
            if (MakeCurrent()) {
                if (m_planes)
                    glDeleteTextures(m_planes, m_textures);
                for (Program &p : m_programs)
                    if (p.program)
                        glDeleteProgram(p.program);
                if (m_quad)
                    glDeleteBuffers(1, &m_quad);
            }
            if (glXGetCurrentContext() == m_context)
                glXMakeCurrent(m_display, None, nullptr);
            glXDestroyContext(m_display, m_context);
        }
        if (m_display) {
            XSync(m_display, False);
            orxwin::TakeXError(m_display);
            XCloseDisplay(m_display);
        }
        m_display = nullptr;
        m_context = nullptr;
        for (Program &p : m_programs)
            p = Program();
        m_quad = 0;
        m_planes = 0;
        m_format = VFMT_UNKNOWN;
        m_staging.clear();
        m_copySubBuffer = nullptr;
    }

    Display *m_display = nullptr;
    Window m_window = 0;
    GLXContext m_context = nullptr;
    bool m_doubleBuffer = true;
    bool m_lost = false;
    bool m_clearPending = false;
    OrxRect m_clearRect;
    CopySubBufferFn m_copySubBuffer = nullptr;
    int32_t m_width = 0, m_height = 0;
    GLint m_maxTexture = 0;
    Program m_programs[3];  // by FormatIndex
    GLuint m_quad = 0;
    GLuint m_textures[3] = {0, 0, 0};
    int m_planes = 0;
    uint32_t m_format = VFMT_UNKNOWN;
    int32_t m_sw = 0, m_sh = 0, m_pitch = 0;
    std::vector<uint8_t> m_staging;
};

}  // namespace

IVideoDevice *CreateGlVideoDevice() { return new CGlVideoDevice(); }
