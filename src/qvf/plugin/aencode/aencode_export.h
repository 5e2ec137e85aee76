// Export face of the audio encode library (built with hidden visibility).
#ifndef QVF_PLUGIN_AENCODE_AENCODE_EXPORT_H_
#define QVF_PLUGIN_AENCODE_AENCODE_EXPORT_H_

#define QVF_AENCODE_API __attribute__((visibility("default")))

#endif
