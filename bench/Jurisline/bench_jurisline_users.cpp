// A user-list reply of 5,000 users read into KVUserInfo records, beside a bare walk over the
// same parsed document that reads every member's name and value once. Goal: at most twice the walk.
#include "Jurisline/Model/KVUserInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

QByteArray makeReply(int users)
{
    QJsonArray list;
    for (int i = 0; i < users; ++i) {
        list.append(QJsonObject{{"strDomainCode", "court"},
                                {"strUserID", 100000 + i},
                                {"strUserTokenID", QString::number(i * 7)},
                                {"strUserName", QStringLiteral("Judge %1").arg(i)},
                                {"strUserNamePinYin", QStringLiteral("judge%1").arg(i)},
                                {"strLoginName", QStringLiteral("j%1").arg(i)},
                                {"strMobilePhone", "13800000000"},
                                {"strRoleName", "judge"},
                                {"strDepName", "Civil"},
                                {"dLongitude", 120.5},
                                {"dLatitude", 30.25},
                                {"nRoleType", 2},
                                {"nStatus", i % 3},
                                {"nPriority", 5},
                                {"nDepID", 12},
                                {"nDevType", 3}});
    }
    return QJsonDocument(QJsonObject{{"nResultCode", 0}, {"userList", list}}).toJson(QJsonDocument::Compact);
}

const QByteArray &reply()
{
    static const QByteArray r = makeReply(5000);
    return r;
}

void BM_UserRecords(benchmark::State &state)
{
    const QJsonArray list = QJsonDocument::fromJson(reply()).object().value("userList").toArray();
    for (auto _ : state) {
        KVUserList users;
        users.reserve(list.size());
        for (const QJsonValue &v : list) {
            users.append(KVUserInfo());
            users.last().parse(v.toObject());
        }
        benchmark::DoNotOptimize(users.size());
    }
}

// The peer: every member of every user read once into plain locals, its name as well as its
// value (a reader has to see the name to know the field; in Qt 5 each name read is a new string).
void BM_BareJsonWalk(benchmark::State &state)
{
    const QJsonArray list = QJsonDocument::fromJson(reply()).object().value("userList").toArray();
    for (auto _ : state) {
        qint64 sum = 0;
        for (const QJsonValue &v : list) {
            const QJsonObject o = v.toObject();
            for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
                sum += it.key().size();
                const QJsonValue value = it.value();
                if (value.isString())
                    sum += value.toString().size();
                else
                    sum += value.toInt();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

BENCHMARK(BM_UserRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareJsonWalk)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
