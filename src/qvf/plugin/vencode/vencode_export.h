// Export face of the video encode library (built with hidden visibility).
#ifndef QVF_PLUGIN_VENCODE_VENCODE_EXPORT_H_
#define QVF_PLUGIN_VENCODE_VENCODE_EXPORT_H_

#define QVF_VENCODE_API __attribute__((visibility("default")))

#endif
