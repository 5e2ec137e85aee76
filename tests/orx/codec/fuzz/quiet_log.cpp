// The fuzzers decode millions of bad inputs; their log lines would only slow them down.
#include "orx_log.h"

void OrxLogStatement(int, int, const char *, int, const char *, ...) {}
