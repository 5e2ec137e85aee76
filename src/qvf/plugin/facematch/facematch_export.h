// Export face of the face matching library (built with hidden visibility).
#ifndef QVF_PLUGIN_FACEMATCH_FACEMATCH_EXPORT_H_
#define QVF_PLUGIN_FACEMATCH_FACEMATCH_EXPORT_H_

#define QVF_FACEMATCH_API __attribute__((visibility("default")))

#endif  // QVF_PLUGIN_FACEMATCH_FACEMATCH_EXPORT_H_
