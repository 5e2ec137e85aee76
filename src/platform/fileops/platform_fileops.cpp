#include "platform/fileops/platform_fileops.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int PlatformCopyFile(const char *from, const char *to, unsigned chunk)
{
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -1;
    int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        int e = errno;
        ::close(in);
        errno = e;
        return -1;
    }
    std::vector<char> buf(chunk ? chunk : 1024);
    int rc = 0;
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n <= 0)
            break;
        ssize_t off = 0;
        while (off < n) {
            ssize_t w = ::write(out, buf.data() + off, static_cast<size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                rc = -1;
                break;
            }
            off += w;
        }
        if (rc != 0)
            break;
    }
    ::close(in);
    ::close(out);
    return rc;
}

int PlatformMoveFile(const char *from, const char *to)
{
    if (::rename(from, to) == 0)
        return 0;
    if (errno != EXDEV)
        return -1;
    if (PlatformCopyFile(from, to, 65536) != 0)
        return -1;
    return ::unlink(from);
}
