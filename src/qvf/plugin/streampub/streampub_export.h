// Export face of the publisher library (built with hidden visibility).
#ifndef QVF_PLUGIN_STREAMPUB_STREAMPUB_EXPORT_H_
#define QVF_PLUGIN_STREAMPUB_STREAMPUB_EXPORT_H_

#define QVF_STREAMPUB_API __attribute__((visibility("default")))

#endif
