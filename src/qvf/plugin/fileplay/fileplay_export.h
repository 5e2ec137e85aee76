/*
 * Keeps marked classes visible outside the shared library under hidden default visibility.
 */
#ifndef QVF_PLUGIN_FILEPLAY_FILEPLAY_EXPORT_H_
#define QVF_PLUGIN_FILEPLAY_FILEPLAY_EXPORT_H_

#define FILEPLAY_API __attribute__((visibility("default")))

#endif
