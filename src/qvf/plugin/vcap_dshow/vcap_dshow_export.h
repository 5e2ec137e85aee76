// Export face of the camera source library (built with hidden visibility).
#ifndef QVF_PLUGIN_VCAP_DSHOW_VCAP_DSHOW_EXPORT_H_
#define QVF_PLUGIN_VCAP_DSHOW_VCAP_DSHOW_EXPORT_H_

#define QVF_VCAP_DSHOW_API __attribute__((visibility("default")))

#endif
