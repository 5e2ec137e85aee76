// Export face of the recorder library (built with hidden visibility).
#ifndef QVF_PLUGIN_AVRECORD_AVRECORD_EXPORT_H_
#define QVF_PLUGIN_AVRECORD_AVRECORD_EXPORT_H_

#define QVF_AVRECORD_API __attribute__((visibility("default")))

#endif
