// The export face of qel_util, the site utility that hosts outside the node load: QEL_UTIL_API
// marks what they call; everything else of the library stays hidden.
#ifndef QEL_UTIL_QEL_UTIL_EXPORT_H_
#define QEL_UTIL_QEL_UTIL_EXPORT_H_

#define QEL_UTIL_API __attribute__((visibility("default")))

#endif
