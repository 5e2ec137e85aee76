// The database facade beside the SQLite C API with one prepared statement, on the same file:
// 10 000 inserts in one transaction, and a select of 10 000 rows. Both sides do the same work
// inside the timed loop: the table is dropped and made again outside it, and each side
// prepares its statement once per pass (the facade makes its insertor and selector there).
#include "orx/db/db_lib/sqlite/sql_database.h"
#include "orx/db/orx_db.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const int kRows = 10000;

struct BenchDb {
    std::string dir;
    std::string path;
    BenchDb()
    {
        char tmpl[] = "/tmp/orx_bench_db_XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/bench.db";
    }
    ~BenchDb() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

void Exec(sqlite3 *h, const char *sql) { sqlite3_exec(h, sql, nullptr, nullptr, nullptr); }

const char *kCreate = "DROP TABLE IF EXISTS T; CREATE TABLE T(ID INTEGER, NAME TEXT, VALUE REAL);";

void BM_FacadeInsert(benchmark::State &state)
{
    BenchDb b;
    COrxDatabase db;
    db.SetDatabaseImpl(new CSqlDatabase(COrxString(b.path.c_str())));
    CDBConnection conn = db.Connect();
    COrxString name("a plug-in name of ordinary length");
    for (auto _ : state) {
        state.PauseTiming();
        conn.SqlExecute(kCreate);
        state.ResumeTiming();
        conn.BeginTrans();
        CDBInsertor ins = conn.Insertor();
        ins.SetTableName("T");
        int id = 0;
        double value = 0;
        for (int i = 0; i < kRows; ++i) {
            id = i;
            value = i * 0.5;
            ins << &id << &name << &value;
            if (ins.Execute() != 0)
                state.SkipWithError("insert failed");
        }
        conn.CommitTrans();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FacadeInsert)->Unit(benchmark::kMillisecond);

void BM_RawInsert(benchmark::State &state)
{
    BenchDb b;
    sqlite3 *h = nullptr;
    sqlite3_open_v2(b.path.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    Exec(h, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    const std::string name("a plug-in name of ordinary length");
    for (auto _ : state) {
        state.PauseTiming();
        Exec(h, kCreate);
        state.ResumeTiming();
        Exec(h, "BEGIN");
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(h, "INSERT INTO T VALUES(?, ?, ?)", -1, &st, nullptr);
        for (int i = 0; i < kRows; ++i) {
            sqlite3_bind_int(st, 1, i);
            sqlite3_bind_text(st, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 3, i * 0.5);
            if (sqlite3_step(st) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        Exec(h, "COMMIT");
    }
    sqlite3_close(h);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond);

void Fill(const std::string &path)
{
    sqlite3 *h = nullptr;
    sqlite3_open(path.c_str(), &h);
    Exec(h, kCreate);
    Exec(h, "BEGIN; WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 9999) "
            "INSERT INTO T SELECT i, 'name ' || i, i * 0.5 FROM c; COMMIT;");
    sqlite3_close(h);
}

void BM_FacadeSelect(benchmark::State &state)
{
    BenchDb b;
    Fill(b.path);
    COrxDatabase db;
    db.SetDatabaseImpl(new CSqlDatabase(COrxString(b.path.c_str())));
    CDBConnection conn = db.Connect();
    CDBTable t = db.Table("T");
    int floor = -1;
    for (auto _ : state) {
        CDBSelector sel = conn.Selector();
        sel << t["ID"] << t["NAME"] << t["VALUE"];
        sel.Where(t["ID"] > &floor);
        CDBReader r = sel.Reader();
        int rows = 0;
        int id;
        COrxString name;
        double value;
        for (;;) {
            r >> id >> name >> value;
            if (r() != 0)
                break;
            ++rows;
        }
        if (rows != kRows)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FacadeSelect)->Unit(benchmark::kMillisecond);

void BM_RawSelect(benchmark::State &state)
{
    BenchDb b;
    Fill(b.path);
    sqlite3 *h = nullptr;
    sqlite3_open_v2(b.path.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    for (auto _ : state) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(h, "SELECT T.ID, T.NAME, T.VALUE FROM T WHERE T.ID>?", -1, &st, nullptr);
        sqlite3_bind_int(st, 1, -1);
        int rows = 0;
        std::string name;
        double value = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            int id = sqlite3_column_int(st, 0);
            const unsigned char *text = sqlite3_column_text(st, 1);
            name.assign(reinterpret_cast<const char *>(text), static_cast<size_t>(sqlite3_column_bytes(st, 1)));
            value = sqlite3_column_double(st, 2);
            benchmark::DoNotOptimize(id);
            ++rows;
        }
        sqlite3_finalize(st);
        if (rows != kRows)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(value);
    }
    sqlite3_close(h);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawSelect)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
