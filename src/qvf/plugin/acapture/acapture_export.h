// Export face of the audio capture library (built with hidden visibility).
#ifndef QVF_PLUGIN_ACAPTURE_ACAPTURE_EXPORT_H_
#define QVF_PLUGIN_ACAPTURE_ACAPTURE_EXPORT_H_

#define QVF_ACAPTURE_API __attribute__((visibility("default")))

#endif
