#include "orx/log/orx_log_mask.h"

const char *LogMaskedSecret(const char *secret, std::size_t length) { return secret && length > 0 ? "***" : ""; }
