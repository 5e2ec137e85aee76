// The fuzzers decode millions of bad inputs; their log lines would only slow them down.
#include "orx_log.h"

// No daemon: every statement finds no gate and formats nothing.
std::atomic<COrxLogGate *> g_pOrxLogGate{nullptr};
COrxLogGate *OrxLogGateCreate() { return nullptr; }
void OrxLogStatement(int, int, const char *, unsigned, int, const char *, ...) {}
