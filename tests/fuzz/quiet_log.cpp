// Stand-ins for the log side of orxcore: the fuzzers decode millions of bad inputs and their
// log lines would only slow them down.
#include "orx/log/orx_log.h"

#include <cstdint>

std::atomic<COrxLogGate *> g_pOrxLogGate{nullptr};

// No log daemon here: every statement stops at the missing gate.
COrxLogGate *OrxLogGateCreate() { return nullptr; }

void OrxLogStatement(int, int, const char *, unsigned, int, const char *, ...) {}

// The log agent's cached time, which the date values read; the fuzzers never reach a task.
int64_t OrxThreadCachedTime() { return 0; }
