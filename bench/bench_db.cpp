// The database facade beside the SQLite C API with one prepared statement: 10 000 inserts in
// one transaction, and a select of 10 000 rows. Both sides do the same work inside the timed
// part: the same file settings (write-ahead log, normal syncing), the table dropped and made
// again outside it, and each side prepares its statement once per pass (the facade makes its
// insertor and selector there). The side-by-side benchmarks run one pass of each side per
// iteration on the same file and give the ratio of the processor time each side took on the
// benchmark's thread, so that a machine whose load changes during the run moves neither.
#include "orx/db/db_lib/sqlite/sql_database.h"
#include "orx/db/orx_db.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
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
    // The facade over this file.
    COrxDatabase db;
    CDBConnection Connect()
    {
        db.SetDatabaseImpl(new CSqlDatabase(COrxString(path.c_str())));
        return db.Connect();
    }
};

void Exec(sqlite3 *h, const char *sql) { sqlite3_exec(h, sql, nullptr, nullptr, nullptr); }

// Each pass starts from an empty table and an empty write-ahead log: no pass pays for the
// checkpoint of another's rows.
const char *kCreate = "DROP TABLE IF EXISTS T; CREATE TABLE T(ID INTEGER, NAME TEXT, VALUE REAL); "
                      "PRAGMA wal_checkpoint(TRUNCATE);";
const char *kName = "a plug-in name of ordinary length";

// The raw side opens its file as the facade does.
sqlite3 *OpenRaw(const std::string &path)
{
    sqlite3 *h = nullptr;
    sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    Exec(h, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    return h;
}

// One pass of each side: 0, or -1 when a row failed.
int FacadeInsertPass(CDBConnection &conn, const COrxString &name)
{
    int rc = 0;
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
            rc = -1;
    }
    conn.CommitTrans();
    return rc;
}

int RawInsertPass(sqlite3 *h, const std::string &name)
{
    int rc = 0;
    Exec(h, "BEGIN");
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO T VALUES(?, ?, ?)", -1, &st, nullptr);
    for (int i = 0; i < kRows; ++i) {
        sqlite3_bind_int(st, 1, i);
        sqlite3_bind_text(st, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 3, i * 0.5);
        if (sqlite3_step(st) != SQLITE_DONE)
            rc = -1;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec(h, "COMMIT");
    return rc;
}

// The rows read, their last value in *last.
int FacadeSelectPass(CDBConnection &conn, CDBTable &t, double *last)
{
    int floor = -1;
    CDBSelector sel = conn.Selector();
    sel << t["ID"] << t["NAME"] << t["VALUE"];
    sel.Where(t["ID"] > &floor);
    CDBReader r = sel.Reader();
    int rows = 0;
    int id = 0;
    COrxString name;
    double value = 0;
    for (;;) {
        r >> id >> name >> value;
        if (r() != 0)
            break;
        benchmark::DoNotOptimize(id);
        ++rows;
    }
    *last = value;
    return rows;
}

int RawSelectPass(sqlite3 *h, double *last)
{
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
    *last = value;
    return rows;
}

void BM_FacadeInsert(benchmark::State &state)
{
    BenchDb b;
    CDBConnection conn = b.Connect();
    COrxString name(kName);
    for (auto _ : state) {
        state.PauseTiming();
        conn.SqlExecute(kCreate);
        state.ResumeTiming();
        if (FacadeInsertPass(conn, name) != 0)
            state.SkipWithError("insert failed");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FacadeInsert)->Unit(benchmark::kMillisecond);

void BM_RawInsert(benchmark::State &state)
{
    BenchDb b;
    sqlite3 *h = OpenRaw(b.path);
    const std::string name(kName);
    for (auto _ : state) {
        state.PauseTiming();
        Exec(h, kCreate);
        state.ResumeTiming();
        if (RawInsertPass(h, name) != 0)
            state.SkipWithError("insert failed");
    }
    sqlite3_close(h);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond);

void Fill(const std::string &path)
{
    sqlite3 *h = OpenRaw(path);
    Exec(h, kCreate);
    Exec(h, "BEGIN; WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 9999) "
            "INSERT INTO T SELECT i, 'name ' || i, i * 0.5 FROM c; COMMIT;");
    Exec(h, "PRAGMA wal_checkpoint(TRUNCATE);");
    sqlite3_close(h);
}

void BM_FacadeSelect(benchmark::State &state)
{
    BenchDb b;
    Fill(b.path);
    CDBConnection conn = b.Connect();
    CDBTable t = b.db.Table("T");
    double last = 0;
    for (auto _ : state) {
        if (FacadeSelectPass(conn, t, &last) != kRows)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(last);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FacadeSelect)->Unit(benchmark::kMillisecond);

void BM_RawSelect(benchmark::State &state)
{
    BenchDb b;
    Fill(b.path);
    sqlite3 *h = OpenRaw(b.path);
    double last = 0;
    for (auto _ : state) {
        if (RawSelectPass(h, &last) != kRows)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(last);
    }
    sqlite3_close(h);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawSelect)->Unit(benchmark::kMillisecond);

// Both sides run on this thread and use no other: its processor time is their work, whatever
// else the machine runs meanwhile.
double ThreadMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Each iteration: one pass of each side, in turns which goes first. Counters: the mean
// processor milliseconds of a pass of each side and facade / raw.
void Report(benchmark::State &state, double facadeMs, double rawMs)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["facade_ms"] = facadeMs / n;
    state.counters["raw_ms"] = rawMs / n;
    state.counters["ratio"] = rawMs > 0 ? facadeMs / rawMs : 0;
    state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

void BM_InsertSideBySide(benchmark::State &state)
{
    BenchDb b;
    CDBConnection conn = b.Connect();
    sqlite3 *h = OpenRaw(b.path);
    const COrxString facadeName(kName);
    const std::string rawName(kName);
    double facadeMs = 0, rawMs = 0;
    bool facadeFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const bool facade = (side == 0) == facadeFirst;
            Exec(h, kCreate);
            const double t0 = ThreadMs();
            int rc = facade ? FacadeInsertPass(conn, facadeName) : RawInsertPass(h, rawName);
            (facade ? facadeMs : rawMs) += ThreadMs() - t0;
            if (rc != 0)
                state.SkipWithError("insert failed");
        }
        facadeFirst = !facadeFirst;
    }
    sqlite3_close(h);
    Report(state, facadeMs, rawMs);
}
BENCHMARK(BM_InsertSideBySide)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SelectSideBySide(benchmark::State &state)
{
    BenchDb b;
    Fill(b.path);
    CDBConnection conn = b.Connect();
    CDBTable t = b.db.Table("T");
    sqlite3 *h = OpenRaw(b.path);
    double facadeMs = 0, rawMs = 0;
    bool facadeFirst = true;
    double last = 0;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const bool facade = (side == 0) == facadeFirst;
            const double t0 = ThreadMs();
            int rows = facade ? FacadeSelectPass(conn, t, &last) : RawSelectPass(h, &last);
            (facade ? facadeMs : rawMs) += ThreadMs() - t0;
            if (rows != kRows)
                state.SkipWithError("wrong row count");
            benchmark::DoNotOptimize(last);
        }
        facadeFirst = !facadeFirst;
    }
    sqlite3_close(h);
    Report(state, facadeMs, rawMs);
}
BENCHMARK(BM_SelectSideBySide)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
