// A chat history of 10,000 messages read with KVLocalDatabase::selectChatContents, beside a bare
// sqlite3_prepare_v2 / sqlite3_step loop over the same file reading the same six columns into the
// same records (the date-time text read as Qt wrote it). Alternating rounds in one run; goal: at
// most twice the bare loop.
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "bench/Jurisline/bench_jurisline_app.h"
#include "bench/bench_pair.h"

#include <QSqlDatabase>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>

namespace {

const int kMessages = 10000;
// The fill, both reads and the bound parameter share this one id, so the session filter keeps all
// 10,000 rows.
const QString kSession = QStringLiteral("S-2024-0001");

// The per-user store of a fresh home folder, filled once.
QString store()
{
    // Static, so the folder outlives each call and is removed only when the program ends; the
    // database inside it is reopened by path on every run of the benchmark.
    static QTemporaryDir home;
    static QString path = [] {
        // HOME and the user are both set before the database is created, since the store is per
        // user and lies under the home folder.
        qputenv("HOME", home.path().toUtf8());
        KVUserInfo me;
        me.strDomainCode = QStringLiteral("court");
        me.strUserID = QStringLiteral("bench");
        KVMineInfo::instance()->setUserInfo(me);
        KVLocalDatabase::createUserDatabase();
        const QDateTime start(QDate(2024, 3, 1), QTime(9, 0, 0));
        // One transaction around the whole fill; otherwise SQLite would commit each of the 10,000
        // inserts on its own.
        QSqlDatabase::database(KVLocalDatabase::userDatabasePath()).transaction();
        for (int i = 0; i < kMessages; ++i) {
            KVChatContentInfo c;
            c.nType = 9999;
            // Steps of 1.5 s give each message its own time, so ORDER BY has no ties and both
            // reads must end on the same row: message 9,999 falls 14,998.5 s after 09:00, at
            // 13:09:58.500.
            c.receiveDateTime = start.addMSecs(qint64(i) * 1500);
            c.strFromUserDomain = QStringLiteral("court");
            c.strFromUserID = QStringLiteral("u%1").arg(i % 12);
            c.strFromUserName = QStringLiteral("Participant %1").arg(i % 12);
            c.strContent = QStringLiteral("Message %1 of the hearing's chat, said in the courtroom.").arg(i).toUtf8();
            c.strSessionID = kSession;
            KVLocalDatabase::insertChatContent(c);
        }
        QSqlDatabase::database(KVLocalDatabase::userDatabasePath()).commit();
        return KVLocalDatabase::userDatabasePath();
    }();
    return path;
}

QString text(sqlite3_stmt *stmt, int column)
{
    // fromUtf8 copies the bytes, which SQLite may release or overwrite at the next step.
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

// The peer: the same statement on a connection of its own, the columns into the same records.
int bareRead(sqlite3 *db, KVChatContentList &list)
{
    sqlite3_stmt *stmt = nullptr;
    // Prepared anew in each call, so the peer's time includes compiling the statement. On failure
    // the list stays empty, which the caller's size check catches.
    if (sqlite3_prepare_v2(db,
                           "SELECT nType, receiveDateTime, strFromUserDomain, strFromUserID, strFromUserName, "
                           "strContent FROM T_CHAT_CONTENT where strSessionID = ? ORDER BY receiveDateTime",
                           -1, &stmt, nullptr) != SQLITE_OK)
        return -1;
    const QByteArray session = kSession.toUtf8();
    sqlite3_bind_text(stmt, 1, session.constData(), session.size(), SQLITE_TRANSIENT);
    // One record serves all rows: append stores a copy, and the loop overwrites every field it
    // reads, leaving only the session id standing.
    KVChatContentInfo content;
    content.strSessionID = kSession;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        content.nType = sqlite3_column_int(stmt, 0);
        // The half seconds of the odd messages survive only with the millisecond format.
        content.receiveDateTime = QDateTime::fromString(text(stmt, 1), Qt::ISODateWithMs);
        content.strFromUserDomain = text(stmt, 2);
        content.strFromUserID = text(stmt, 3);
        content.strFromUserName = text(stmt, 4);
        content.strContent = QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, 5)),
                                        sqlite3_column_bytes(stmt, 5));
        list.append(content);
    }
    // An unfinalized statement would make sqlite3_close refuse to close the connection.
    sqlite3_finalize(stmt);
    return list.size();
}

void BM_ChatHistory(benchmark::State &state)
{
    kvbench::App("bench_jurisline_chatstore", kvbench::Display::Offscreen, false);
    const QString path = store();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("the store cannot be opened");
        return;
    }
    orxbench::CPair pair;
    for (auto _ : state) {
        // Fresh lists each round, because bareRead appends; they are freed outside both timed
        // spans.
        KVChatContentList ours, peer;
        double t0 = orxbench::Now();
        KVLocalDatabase::selectChatContents(ours, kSession);
        const double o = orxbench::Now() - t0;
        t0 = orxbench::Now();
        bareRead(db, peer);
        const double p = orxbench::Now() - t0;
        // The sizes are compared first, so last() is never called on an empty list.
        if (ours.size() != kMessages || peer.size() != kMessages || ours.last().receiveDateTime != peer.last().receiveDateTime) {
            state.SkipWithError("the two reads differ");
            break;
        }
        pair.Add(o, p);
    }
    pair.Report(state, "ms_per_history", double(state.iterations()), 1e3);
    sqlite3_close(db);
}

} // namespace

// The library may call the function several times to reach two seconds; the store is still filled
// once.
BENCHMARK(BM_ChatHistory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
