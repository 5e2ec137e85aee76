#include "orx_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void OrxLogStatement(int type, int grade, const char *file, int line, const char *fmt, ...)
{
    (void)type;
    if (grade > LOG_GRADE_WARNING)
        return;
    const char *slash = std::strrchr(file, '/');
    std::fprintf(stderr, "%s, %s,%d: ", grade == LOG_GRADE_ERROR ? "ERROR" : "WARNING",
                 slash ? slash + 1 : file, line);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}
