// The export face of the common library's FFmpeg part (libqvfavcommon.so): QVF_AVCOMMON_API marks
// what the media services, plug-ins and tests call; everything else stays internal.
#ifndef QVF_LIB_AVCOMMON_AVCOMMON_EXPORT_H_
#define QVF_LIB_AVCOMMON_AVCOMMON_EXPORT_H_

#define QVF_AVCOMMON_API __attribute__((visibility("default")))

#endif
