// Interim: statements go to stderr until the daemon task is in place.
#include "orx_log.h"
#include "orx_log_block.h"

#include <ace/Thread_Mutex.h>

#include <cstdio>


std::atomic<COrxLogGate *> g_pOrxLogGate{nullptr};

// The gate is a function-local static, so every call hands out the same object; its grade is set
// before the pointer is published for other threads to load.
COrxLogGate *OrxLogGateCreate()
{
    static COrxLogGate gate;
    gate.SetGrade(1, 2);
    g_pOrxLogGate.store(&gate);
    return &gate;
}

void OrxLogStatement(int type, int grade, const char *file, unsigned fileLength, int line,
                     const char *fmt, ...)
{
    (void)type;
    char text[OrxLogBlock::LINE_TEXT];
    int p = std::snprintf(text, OrxLogBlock::MAX_CHARS + 1, "%s, %s,%d: ",
                          GetLogInformation(static_cast<LOG_GRADE>(grade)),
                          GetNoPathFileName(file, fileLength), line);
    va_list ap;
    va_start(ap, fmt);
    // snprintf gives a negative count on an error; the message then starts at offset 0, over the
    // prefix.
    unsigned n = OrxLogBlock::FormatLineV(text, p < 0 ? 0 : static_cast<unsigned>(p), fmt, ap);
    va_end(ap);
    std::fwrite(text, 1, n, stderr);
}
