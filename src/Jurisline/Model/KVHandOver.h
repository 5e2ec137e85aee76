// KVHandOver: values made on another thread (the SDK's callbacks, the speech client's handlers)
// handed to the GUI thread. The value goes through a standard mutex, an order the thread
// sanitizer sees (Debian's Qt is not instrumented, so a copy carried in Qt's event queue it
// would not); only a call without arguments crosses Qt's queue, one call a value, and that call
// takes the oldest value.
#ifndef JURISLINE_MODEL_KVHANDOVER_H_
#define JURISLINE_MODEL_KVHANDOVER_H_

#include <QMetaObject>
#include <QObject>

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

template <typename T>
class KVHandOver {
public:
    // Any thread: queues the value, then calls target's invokable `method` (no arguments, by
    // name, so Qt makes the call's event inside its own library) on target's thread.
    void post(QObject *target, const char *method, T value)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_values.push_back(std::move(value));
        }
        QMetaObject::invokeMethod(target, method, Qt::QueuedConnection);
    }

    // Target's thread: the oldest value not taken yet, if any.
    std::optional<T> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_values.empty())
            return std::nullopt;
        std::optional<T> value(std::move(m_values.front()));
        m_values.pop_front();
        return value;
    }

private:
    std::mutex m_mutex; // not QMutex: visible to the thread sanitizer
    std::deque<T> m_values;
};

#endif // JURISLINE_MODEL_KVHANDOVER_H_
