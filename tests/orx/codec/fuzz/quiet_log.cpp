// The fuzzers decode millions of bad inputs; their log lines would only slow them down.
#include "orx_log.h"

std::atomic<COrxLogGate *> g_pOrxLogGate{nullptr};

// No log daemon here: every statement stops at the missing gate.
COrxLogGate *OrxLogGateCreate() { return nullptr; }

void OrxLogStatement(int, int, const char *, unsigned, int, const char *, ...) {}
