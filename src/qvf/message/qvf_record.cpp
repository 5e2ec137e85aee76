/*
 * Formats the log lines for JSON decoding failures, two as errors and the member one as
 * information.
 */
#include "qvf/message/qvf_record.h"

#include "orx/log/orx_log.h"

namespace QVF_MSG {

void LogJsonReaderFailure(const char *recordName)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_ERROR, "create json reader failed, msg type:%s ret:%d", recordName, 0);
}

void LogJsonDecodeFailure(const char *recordName, int rc)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_ERROR, "decode json to orx msg failed, msg type:%s ret:%d", recordName,
            rc);
}

void LogJsonMemberError(const char *name, unsigned len)
{
    // The precision limits the read to len characters, so name needs no terminating zero.
    ORX_LOG_INFO("there is an error near %.*s node.", static_cast<int>(len), name);
}

} // namespace QVF_MSG
