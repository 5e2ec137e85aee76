// Export face of the render library (built with hidden visibility).
#ifndef QVF_LIB_RENDER_RENDER_EXPORT_H_
#define QVF_LIB_RENDER_RENDER_EXPORT_H_

#define QVF_RENDER_API __attribute__((visibility("default")))

#endif  // QVF_LIB_RENDER_RENDER_EXPORT_H_
