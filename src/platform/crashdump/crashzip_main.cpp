// orx_crashzip CRASH_FOLDER LOG_FOLDER ZIP_FILE: started by a crashing process to pack its dump
// and a copy of its logs (see crashdump.h). Exit status 0 when the zip was written.
#include <cstdio>

#include "platform/crashdump/crashdump.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CRASH_FOLDER LOG_FOLDER ZIP_FILE\n", argv[0]);
        return 2;
    }
    return CrashDumpPack(argv[1], argv[2], argv[3]) == 0 ? 0 : 1;
}
