// Log statements of every deliverable go through these macros.
#ifndef ORX_LOG_H
#define ORX_LOG_H

enum LOG_GRADE {
    LOG_GRADE_ERROR = 1,
    LOG_GRADE_WARNING = 2,
    LOG_GRADE_INFO = 3,
    LOG_GRADE_FINE = 4,
    LOG_GRADE_OFF = 5
};

// Log types: the run log, the interface log and the statistics log.
enum { ORX_LOG_RUN = 1, ORX_LOG_INTERFACE = 2, ORX_LOG_STATISTIC = 3 };

// Interim sink until the log daemon exists: errors and warnings to stderr.
void OrxLogStatement(int type, int grade, const char *file, int line, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

#define ORX_LOG(type, grade, fmt, ...) \
    OrxLogStatement((type), (grade), __FILE__, __LINE__, fmt, ##__VA_ARGS__)

#define ORX_LOG_ERROR(fmt, ...) ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, fmt, ##__VA_ARGS__)
#define ORX_LOG_WARNING(fmt, ...) ORX_LOG(ORX_LOG_RUN, LOG_GRADE_WARNING, fmt, ##__VA_ARGS__)
#define ORX_LOG_INFO(fmt, ...) ORX_LOG(ORX_LOG_RUN, LOG_GRADE_INFO, fmt, ##__VA_ARGS__)
#define ORX_LOG_FINE(fmt, ...) ORX_LOG(ORX_LOG_RUN, LOG_GRADE_FINE, fmt, ##__VA_ARGS__)

#endif
