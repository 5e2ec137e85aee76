// Collects the log lines formatted while it lives (every thread), through the log's test hook.
// The run log lets WARNING lines (or the grade given) through meanwhile.
#ifndef TESTS_SUPPORT_ORX_TEST_LOGCAPTURE_H_
#define TESTS_SUPPORT_ORX_TEST_LOGCAPTURE_H_

#include <mutex>
#include <string>

#include "orx/log/orx_log_impl.h"

namespace orxtest {

class LogCapture {
public:
    // grade: the finest grade let through meanwhile (LOG_GRADE_INFO also captures INFO lines).
    explicit LogCapture(int grade = LOG_GRADE_WARNING)
    {
        {
            std::lock_guard<std::mutex> g(Mutex());
            Text().clear();
        }
        if (COrxLogGate *gate = OrxLogGateGet()) {
            m_nSavedGrade = gate->GetGrade(ORX_LOG_RUN);
            if (m_nSavedGrade < grade)
                gate->SetGrade(ORX_LOG_RUN, grade);
        }
        OrxLogSetLineHook(&Hook);
    }
    ~LogCapture()
    {
        OrxLogSetLineHook(nullptr);
        if (COrxLogGate *gate = OrxLogGateGet())
            gate->SetGrade(ORX_LOG_RUN, m_nSavedGrade);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Everything captured so far; Take also starts afresh.
    std::string Lines()
    {
        std::lock_guard<std::mutex> g(Mutex());
        return Text();
    }
    std::string Take()
    {
        std::lock_guard<std::mutex> g(Mutex());
        std::string out;
        out.swap(Text());
        return out;
    }

private:
    int m_nSavedGrade = LOG_GRADE_ERROR;

    static void Hook(int, const char *line, unsigned length)
    {
        std::lock_guard<std::mutex> g(Mutex());
        Text().append(line, length);
    }
    static std::mutex &Mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::string &Text()
    {
        static std::string t;
        return t;
    }
};

} // namespace orxtest

#endif
