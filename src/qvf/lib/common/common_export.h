// The export face of the common library (libqvfcommon.so): QVF_COMMON_API marks what the media
// libraries, plug-ins, the SDK and the tests call; everything else stays internal.
#ifndef QVF_LIB_COMMON_COMMON_EXPORT_H_
#define QVF_LIB_COMMON_COMMON_EXPORT_H_

#define QVF_COMMON_API __attribute__((visibility("default")))

#endif
