// Where a node booted inside a host program keeps its files: the work root is the parent of the
// program's folder ("/app/bin/host" gives "/app"), so a host in <root>/bin/ boots in <root>.
// The player SDK and the panel library boot their nodes this way. Any thread may call these.
#ifndef QVF_LIB_COMMON_WORK_ROOT_H_
#define QVF_LIB_COMMON_WORK_ROOT_H_

#include "qvf/lib/common/common_export.h"

#include <string>

// The work root of a program at path: its folder's parent; "" when the path has fewer than two
// folders.
QVF_COMMON_API std::string SdkWorkRootOf(const std::string &programPath);

// The running program's own path (/proc/self/exe), "" when it cannot be read.
QVF_COMMON_API std::string SdkProgramPath();

#endif  // QVF_LIB_COMMON_WORK_ROOT_H_
