// Export face of the audio decode library (built with hidden visibility).
#ifndef QVF_PLUGIN_ADECODE_ADECODE_EXPORT_H_
#define QVF_PLUGIN_ADECODE_ADECODE_EXPORT_H_

#define QVF_ADECODE_API __attribute__((visibility("default")))

#endif
