#include "platform/fileops/platform_fileops.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>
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

namespace {

// nftw gives its callback no context: one walk at a time counts its failures here.
std::mutex g_removeLock;
int g_removeFailures = 0;

int RemoveEntry(const char *path, const struct stat *, int type, struct FTW *)
{
    // Depth-first: a folder comes after its content. FTW_PHYS reports a link as FTW_SL, which is
    // unlinked like a file. Returning 0 keeps the walk going past a failure.
    const int rc = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
    if (rc != 0 && errno != ENOENT)
        ++g_removeFailures;
    return 0;
}

}  // namespace

int PlatformRemoveTree(const char *path)
{
    struct stat st;
    if (::lstat(path, &st) != 0)
        return errno == ENOENT ? 0 : -1;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path) == 0 ? 0 : -1;
    std::lock_guard<std::mutex> g(g_removeLock);
    g_removeFailures = 0;
    if (::nftw(path, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) != 0)
        return -1;
    return g_removeFailures == 0 ? 0 : -1;
}
