// KVPendingAnswers: the client's requests that wait for their answer, by the answer's message
// type and the sequence number the request went out with, and the one rule for an answer that
// matches none: it changes nothing, and it is logged at most once a second per message type, so
// a peer that sends them by the thousand fills no log. The meeting centre keeps request maps of
// its own (they hold the requests' records) and reports what matched none here too; the SDK's
// own keep-alive answers (55240, 55270) and notices are no answers to a request of the client
// and never come here.
//
// GUI thread only (the dispatch centre delivers there, and the requests go out from there).
#ifndef JURISLINE_MODEL_KVPENDINGANSWERS_H_
#define JURISLINE_MODEL_KVPENDINGANSWERS_H_

#include <QHash>
#include <QSet>
#include <QtGlobal>

class KVPendingAnswers {
public:
    static KVPendingAnswers *instance();

    // A request went out under session; its answer of answerType is awaited.
    void expect(int answerType, int session);
    // The answer of answerType under session was awaited: true, and it is no longer. False for
    // any other (nothing forgotten); the caller drops that answer with kvUnmatchedAnswer.
    bool take(int answerType, int session);
    // Every request awaited is forgotten (the login ended).
    void clear();
    int pendingCount() const;

    // An answer of answerType under session matched no request: the log line, when none was
    // written for that type in the last second (nowMs: a monotonic clock's milliseconds, -1 for
    // the process's own). True when it was written.
    bool reportUnmatched(int answerType, int session, qint64 nowMs = -1);

    // At most this many requests wait at once: an older one beyond it is forgotten (a request
    // never answered must not grow the table for the life of the process).
    static constexpr int kMaxPending = 256;
    static constexpr qint64 kLogEveryMs = 1000;

private:
    KVPendingAnswers() = default;

    QHash<int, QSet<int>> m_pending;
    QList<QPair<int, int>> m_order;
    QHash<int, qint64> m_lastLogMs;
};

// The same as KVPendingAnswers::instance()->reportUnmatched(answerType, session).
void kvUnmatchedAnswer(int answerType, int session);

#endif // JURISLINE_MODEL_KVPENDINGANSWERS_H_
