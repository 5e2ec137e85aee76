/*
 * Tracks awaited answers in two structures that must agree: m_pending tells whether a type and
 * session pair is awaited, m_order keeps the pairs in order of arrival. expect, take and clear
 * each update both. The log times in m_lastLogMs are separate and survive clear.
 */
#include "Jurisline/Model/KVPendingAnswers.h"

#include "Jurisline/KVLog.h"

#include <QElapsedTimer>

KVPendingAnswers *KVPendingAnswers::instance()
{
    static KVPendingAnswers pending;
    return &pending;
}

void KVPendingAnswers::expect(int answerType, int session)
{
    QSet<int> &sessions = m_pending[answerType];
    // A repeated pair keeps its old place; a second entry in m_order would remain after take
    // removes one.
    if (sessions.contains(session))
        return;
    sessions.insert(session);
    m_order.append(qMakePair(answerType, session));
    // With 256 pairs waiting, the 257th pushes out the first.
    while (m_order.size() > kMaxPending) {
        const QPair<int, int> oldest = m_order.takeFirst();
        auto it = m_pending.find(oldest.first);
        if (it != m_pending.end()) {
            it->remove(oldest.second);
            if (it->isEmpty())
                m_pending.erase(it);
        }
    }
}

bool KVPendingAnswers::take(int answerType, int session)
{
    auto it = m_pending.find(answerType);
    if (it == m_pending.end() || !it->remove(session))
        return false;
    if (it->isEmpty())
        m_pending.erase(it);
    m_order.removeOne(qMakePair(answerType, session));
    return true;
}

void KVPendingAnswers::clear()
{
    m_pending.clear();
    m_order.clear();
}

int KVPendingAnswers::pendingCount() const { return m_order.size(); }

bool KVPendingAnswers::reportUnmatched(int answerType, int session, qint64 nowMs)
{
    if (nowMs < 0) {
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        nowMs = clock.elapsed();
    }
    auto last = m_lastLogMs.find(answerType);
    if (last != m_lastLogMs.end() && nowMs - *last < kLogEveryMs)
        return false;
    // A suppressed call does not move this time: calls at 0, 400 and 1000 ms log the first and the
    // third.
    m_lastLogMs.insert(answerType, nowMs);
    KV_LOG(KV_LOG_WARNING, "Answer %d under session %d matches no request of this client: ignored", answerType,
           session);
    return true;
}

void kvUnmatchedAnswer(int answerType, int session) { KVPendingAnswers::instance()->reportUnmatched(answerType, session); }
