// Export face of the video capture library (built with hidden visibility).
#ifndef QVF_PLUGIN_VIDGRAB_VIDGRAB_EXPORT_H_
#define QVF_PLUGIN_VIDGRAB_VIDGRAB_EXPORT_H_

#define QVF_VIDGRAB_API __attribute__((visibility("default")))

#endif  // QVF_PLUGIN_VIDGRAB_VIDGRAB_EXPORT_H_
