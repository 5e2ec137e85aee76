// Export face of the video decode library (built with hidden visibility).
#ifndef QVF_PLUGIN_VDECODE_VDECODE_EXPORT_H_
#define QVF_PLUGIN_VDECODE_VDECODE_EXPORT_H_

#define QVF_VDECODE_API __attribute__((visibility("default")))

#endif
