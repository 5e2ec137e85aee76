// Export face of the microphone source library (built with hidden visibility).
#ifndef QVF_PLUGIN_ACAP_DSOUND_ACAP_DSOUND_EXPORT_H_
#define QVF_PLUGIN_ACAP_DSOUND_ACAP_DSOUND_EXPORT_H_

#define QVF_ACAP_DSOUND_API __attribute__((visibility("default")))

#endif
