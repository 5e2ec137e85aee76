/*
 * Makes marked classes visible outside the shared library, even when symbols are hidden by
 * default.
 */
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSPSRC_EXPORT_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSPSRC_EXPORT_H_

#define RTSPSRC_API __attribute__((visibility("default")))

#endif
