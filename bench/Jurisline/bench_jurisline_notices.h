// What the client benchmarks feed and how their peers read it: a meeting status notice with
// many participants, and the bare walk over a parsed JSON value.
#ifndef BENCH_JURISLINE_BENCH_JURISLINE_NOTICES_H_
#define BENCH_JURISLINE_BENCH_JURISLINE_NOTICES_H_

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace kvbench {

// A 54447 body of one meeting in the domain "court": participant 0 is "me", the others have
// numeric ids, user 100001 is the keynote speaker, the sequence numbers are shuffled.
inline QByteArray meetingStatusNotice(int participants, int partType, bool withRecordStatus)
{
    QJsonArray users;
    for (int i = 0; i < participants; ++i)
        users.append(QJsonObject{{"strUserDomainCode", "court"},
                                 {"strUserID", i == 0 ? QStringLiteral("me") : QString::number(100000 + i)},
                                 {"strUserTokenID", QStringLiteral("t%1").arg(i)},
                                 {"strUserName", QStringLiteral("Party %1").arg(i)},
                                 {"nUserRole", 0},
                                 {"nDevType", 2},
                                 {"nMuteStatus", 0},
                                 {"nMicStatus", 1},
                                 {"nCameraStatus", 1},
                                 {"nCameraAuth", 1},
                                 {"nPartType", partType},
                                 {"nSequence", (i * 7919) % participants}});
    QJsonObject notice{{"strMeetingDomainCode", "court"},
                       {"nMeetingID", 5000},
                       {"nMeetingStatus", 1},
                       {"strKeynoteSpeakerDomainCode", "court"},
                       {"strKeynoteSpeakerUserID", "100001"},
                       {"lstMeetingUser", users}};
    if (withRecordStatus)
        notice.insert("nRecordStatus", 1);
    return QJsonDocument(notice).toJson(QJsonDocument::Compact);
}

// The peer's walk: every value once, into a sum.
inline qint64 walkJson(const QJsonValue &v)
{
    if (v.isObject()) {
        qint64 sum = 0;
        const QJsonObject o = v.toObject();
        for (auto it = o.constBegin(); it != o.constEnd(); ++it)
            sum += walkJson(it.value());
        return sum;
    }
    if (v.isArray()) {
        qint64 sum = 0;
        for (const QJsonValue &e : v.toArray())
            sum += walkJson(e);
        return sum;
    }
    return v.isString() ? v.toString().size() : v.toInt();
}

} // namespace kvbench

#endif // BENCH_JURISLINE_BENCH_JURISLINE_NOTICES_H_
