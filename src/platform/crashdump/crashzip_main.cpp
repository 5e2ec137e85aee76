// orx_crashzip [--links] [--folder] CRASH_FOLDER LOG_FOLDER ZIP_FILE: started by a crashing
// process to pack its dump and a copy of its logs (see crashdump.h); --links keeps the log
// folder's links as links, --folder puts the entries under the crash folder's name. Exit status
// 0 when the zip was written and read back.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/crashdump/crashdump.h"

int main(int argc, char **argv)
{
    // Everything the helper makes is private: the copy of the logs and the zip.
    ::umask(077);
    bool keepLinks = false, zipFolder = false;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--links") == 0)
            keepLinks = true;
        else if (std::strcmp(argv[first], "--folder") == 0)
            zipFolder = true;
        else
            break;
    }
    if (argc - first != 3) {
        std::fprintf(stderr, "usage: %s [--links] [--folder] CRASH_FOLDER LOG_FOLDER ZIP_FILE\n", argv[0]);
        return 2;
    }
    return CrashDumpPack(argv[first], argv[first + 1], argv[first + 2], keepLinks, zipFolder) == 0 ? 0 : 1;
}
