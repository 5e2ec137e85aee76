/*
 * Derives a program's work root by cutting the path text, without touching the file system, and
 * finds the running program through Linux's /proc.
 */
#include "qvf/lib/common/work_root.h"

#include <unistd.h>

#include <vector>

std::string SdkWorkRootOf(const std::string &programPath)
{
    std::string path = programPath;
    for (int cut = 0; cut < 2; ++cut) {
        const size_t slash = path.find_last_of("/\\");
        if (slash == std::string::npos)
            return std::string();
        path.erase(slash);
    }
    return path;
}

std::string SdkProgramPath()
{
    std::vector<char> buf(4096);
    // readlink writes no terminating null, so the string is built from the returned count.
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}
