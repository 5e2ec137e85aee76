// Export face of the capture chain library (built with hidden visibility).
#ifndef QVF_PLUGIN_CAPTURECHAIN_CAPTURECHAIN_EXPORT_H_
#define QVF_PLUGIN_CAPTURECHAIN_CAPTURECHAIN_EXPORT_H_

#define QVF_CAPTURECHAIN_API __attribute__((visibility("default")))

#endif
