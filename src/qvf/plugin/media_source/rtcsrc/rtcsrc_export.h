// Export face of the rtcsrc library (hidden visibility elsewhere).
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_RTCSRC_EXPORT_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_RTCSRC_EXPORT_H_

#define RTCSRC_API __attribute__((visibility("default")))

#endif
