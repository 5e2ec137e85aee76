// The site-table loader beside a raw sqlite3_prepare_v2 / sqlite3_step loop that copies the same
// columns into the same result records, and beside the sqlite3 tool (".timer on", rows to
// /dev/null, one warm process fed over a pipe, so no process start is timed):
//   - LoadDeviceInfo with 10 % (YQD_TYPE and NODE_ID) and 100 % (YQD_TYPE) of the devices matching;
//   - LoadUserDataByIP(-1) (the local domain, then every device into the map by address);
//   - 1000 random GetTokenByChanCode (the tool with LIMIT 1: the first matching row, as the
//     loader's select-one reads);
// over 10^4 and 10^6 devices (python3-made databases), with and without indexes on the
// queried columns. Each iteration runs one pass of each side, in turns which goes first, after
// one untimed warm pass. Time is the processor time of the benchmark's thread (the tool's
// user + system time as it reports it), so a machine whose load changes during the run moves
// neither side. Peak memory is the most heap in use during a pass above what was in use before
// it (this program's malloc counts every allocation of the process), results included.
#include "orx/db/db_lib/sqlite/sql_database.h"
#include "qel_util/LoadDomainCode.h"
#include "qel_util/qel_database.h"
#include "support/orx_test_paths.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

// ---------------------------------------------------------------- heap accounting

extern "C" {
// These are glibc's own entry points to its allocator. The replacements below must reach the heap
// through them, since a plain malloc call inside malloc would call itself without end.
void *__libc_malloc(size_t);
void __libc_free(void *);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

namespace {
// Usable bytes of the counted blocks now in use. Blocks are added and taken off by
// malloc_usable_size, not by the size requested, so both sides of the account use the same figure.
std::atomic<long long> g_nHeapNow{0};
// Highest value g_nHeapNow has reached since Measure last set this to the current level.
std::atomic<long long> g_nHeapPeak{0};

// Adds a fresh block to the account and raises the peak if needed. fetch_add returns the old
// total, so the size is added once more to get the new one: 100 in use plus a block of 24 gives
// now = 124. A failed compare_exchange_weak reloads peak, so the loop ends once this thread has
// stored its total or another has stored one at least as high.
void *Counted(void *p)
{
    if (p) {
        const long long now = g_nHeapNow.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                              static_cast<long long>(malloc_usable_size(p));
        long long peak = g_nHeapPeak.load(std::memory_order_relaxed);
        while (now > peak && !g_nHeapPeak.compare_exchange_weak(peak, now)) {
        }
    }
    return p;
}
// Must run while the block is still allocated, because malloc_usable_size reads the size from the
// block itself.
void Uncount(void *p)
{
    if (p)
        g_nHeapNow.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}
} // namespace

extern "C" {
void *malloc(size_t n) { return Counted(__libc_malloc(n)); }
void free(void *p)
{
    Uncount(p);
    __libc_free(p);
}
void *calloc(size_t n, size_t m) { return Counted(__libc_calloc(n, m)); }
void *realloc(void *p, size_t n)
{
    // The old block's size has to be taken off before the call, as p may be gone afterwards. For a
    // null p this does nothing and realloc acts as malloc.
    Uncount(p);
    void *q = __libc_realloc(p, n);
    // A null result means failure only when n is not 0, because glibc's realloc(p, 0) frees p and
    // returns null. On failure p is still the caller's, so its size goes back into the account.
    if (!q && p && n) // failed: the old block stays
        return Counted(p), nullptr;
    return Counted(q);
}
void *memalign(size_t a, size_t n) { return Counted(__libc_memalign(a, n)); }
void *aligned_alloc(size_t a, size_t n) { return Counted(__libc_memalign(a, n)); }
int posix_memalign(void **out, size_t a, size_t n)
{
    void *p = __libc_memalign(a, n);
    // posix_memalign reports failure through its return value, and *out is left untouched then.
    if (!p)
        return 12; // ENOMEM
    *out = Counted(p);
    return 0;
}
}

namespace {

// ---------------------------------------------------------------- fixtures

std::string g_strDir;

// Returns the path of the database for this size and index choice, such as site_10000_idx.db,
// making it if the file is not there yet. Cases that share a size and index choice therefore share
// one file. An empty string means the script failed.
std::string SiteDb(int devices, bool indexed)
{
    const std::string path = g_strDir + "/site_" + std::to_string(devices) + (indexed ? "_idx" : "") + ".db";
    if (access(path.c_str(), F_OK) != 0) {
        const std::string cmd = "python3 '" + std::string(BENCH_SOURCE_DIR) + "/make_site_db.py' '" + path + "' " +
                                std::to_string(devices) + (indexed ? " 1" : " 0");
        if (std::system(cmd.c_str()) != 0)
            return std::string();
    }
    return path;
}

// Processor time of the calling thread in milliseconds. Only differences between two readings mean
// something, and time spent waiting or on other threads is not in them.
double ThreadMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// ---------------------------------------------------------------- the raw loop

const char *kDeviceColumns =
    "DEV_ID, DEV_CODE, DEV_NAME, DOMAIN_CODE, DEV_USER, DEV_PASSWD, DEV_SN, DEV_REG_PWD, VERSION, DEV_FORM_TYPE,"
    " DEV_VENDOR_TYPE, DEV_MODEL_TYPE, DEV_PROTOCOL_TYPE, TRANSFER_PROTOCOL_TYPE, DEV_LOGIN_TYPE, MAX_VIDEO_NUM,"
    " MAX_AUDIO_IN_NUM, MAX_AUDIO_OUT_NUM, MAX_ALARM_IN_NUM, MAX_ALARM_OUT_NUM, MAX_SERIAL_NUM, VIDEO_FORMAT,"
    " IP_TYPE, DEV_IP, DEV_SUBMASK, DEV_PORT, DEV_GW, TIME_TYPE, NTP_SERVER_IP, GZR_TYPE, YQD_TYPE,"
    " SIP_DOMAIN_CODE, EVENT_SUBSCRIBE, TIMES, SECOND_INTERVAL, ONLINE_STATE, KEEP_ALIVE_YQD_NODE_ID";
// The order of names in these lists is fixed by two other places: the type string of the same
// table below, one letter per column, and the row.text and row.num indexes in the Raw functions.
// Here DOMAIN_CODE has to stay at index 0.
const char *kDomainColumns =
    "DOMAIN_CODE, DOMAIN_NAME, DOMAIN_REMARK, DOMAIN_IP, DOMAIN_PORT, DOMAIN_NAT_IP, DOMAIN_QPF_PORT,"
    " PARENT_DOMAIN_CODE, IS_LOCAL_DOMAIN, DOMAIN_TYPE, DOMAIN_ACCESS_TYPE, LATITUDE, LONGITUDE, PASS_WORD,"
    " DOMAIN_TRANSPORT_TYPE";
const char *kUserColumns =
    "DEV_IP, DEV_CODE, DOMAIN_CODE, DEV_NAME, DEV_PORT, DEV_USER, DEV_PASSWD, TRANSFER_PROTOCOL_TYPE";
const char *kChannelColumns =
    "VIDEO_CHANNEL_CODE, VIDEO_CHANNEL_NAME, DEV_CODE, STREAM_NUM, LATITUDE, LONGITUDE, HEIGHT,"
    " VIDEO_CHANNEL_TYPE, TOKEN, POSITION, CONFIGURATION_TOKEN, PRIORITY, ONLINE_STATE";

// One row of any of the tables, copied column by column as its declared type says:
// 't' text, 'i' integer, 'd' double.
struct RawRow {
    // Slots are indexed by column number, whatever the type, so DEV_PORT at column 25 is in
    // num[25] and text[25] stays unused. The widest list, the devices, has 37 columns and must
    // stay within 40.
    std::array<std::string, 40> text;
    std::array<long long, 40> num{};
    std::array<double, 40> real{};
    void Read(sqlite3_stmt *st, const char *types)
    {
        for (int c = 0; types[c]; ++c) {
            switch (types[c]) {
            case 't': {
                const unsigned char *t = sqlite3_column_text(st, c);
                // sqlite3_column_text gives null for an SQL NULL. The slot has to be cleared then,
                // because the callers' loops reuse one RawRow and the previous row's text would
                // show through. Reuse also lets the strings keep their capacity from row to row.
                if (t)
                    text[c].assign(reinterpret_cast<const char *>(t), static_cast<size_t>(sqlite3_column_bytes(st, c)));
                else
                    text[c].clear();
                break;
            }
            case 'i': num[c] = sqlite3_column_int(st, c); break;
            default: real[c] = sqlite3_column_double(st, c); break;
            }
        }
    }
};
// One letter per column of kDeviceColumns; the terminating zero ends the loop in Read. A column
// added to the list without its letter here shifts the types of those after it.
const char *kDeviceTypes = "ittttttttittiiiiiiiiiiittititiitiiiii";
const char *kDomainTypes = "ttttititiiiddti";
const char *kUserTypes = "ttttitti";
const char *kChannelTypes = "tttiddditttii";

void SetText(COrxString &out, const std::string &in) { out.assign(in.data(), static_cast<unsigned>(in.size())); }

// Appends the matching devices to the list and returns 0, or -1 on an error. A negative nodeId
// leaves out the node condition, and the same test must guard both the SQL text and the second
// bind.
int RawLoadDeviceInfo(sqlite3 *h, std::list<CDevListInfo> &devices, int yqdType, int nodeId)
{
    std::string sql = std::string("SELECT ") + kDeviceColumns + " FROM T_DEVICE_INFO WHERE YQD_TYPE=?";
    if (nodeId >= 0)
        sql += " AND NODE_ID=?";
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        return -1;
    sqlite3_bind_int(st, 1, yqdType);
    if (nodeId >= 0)
        sqlite3_bind_int(st, 2, nodeId);
    std::list<CDevListInfo> read;
    RawRow row;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // The whole row is copied out, though five fields go into the record: the copying of the
        // columns is part of the work being timed.
        row.Read(st, kDeviceTypes);
        read.emplace_back();
        CDevListInfo &info = read.back();
        SetText(info.m_strDevCode, row.text[1]);
        SetText(info.m_strDevIP, row.text[23]);
        SetText(info.m_strDevUser, row.text[4]);
        SetText(info.m_strDevPasswd, row.text[5]);
        info.m_nDevPort = static_cast<int32_t>(row.num[25]);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        return -1;
    // The rows move over only after the scan ended with SQLITE_DONE, so a failed read leaves the
    // caller's list as it was. splice relinks the nodes without copying them.
    devices.splice(devices.end(), read);
    return 0;
}

// Finds the local domain's code first, then scans the devices into the map by address. Without a
// local domain row the code stays empty and the scan goes on. If the scan fails, the map keeps the
// rows read so far.
int RawLoadUserDataByIP(sqlite3 *h, std::map<COrxString, CDevUserInfo> &users)
{
    users.clear();
    std::string local;
    sqlite3_stmt *st = nullptr;
    std::string sql = std::string("SELECT ") + kDomainColumns + " FROM T_DOMAIN_INFO WHERE IS_LOCAL_DOMAIN=?";
    RawRow row;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, "1", 1, SQLITE_STATIC);
        if (sqlite3_step(st) == SQLITE_ROW) {
            row.Read(st, kDomainTypes);
            local = row.text[0];
        }
    }
    // Also reached when the prepare failed; st is null then, and sqlite3_finalize accepts null as
    // a no-op.
    sqlite3_finalize(st);

    sql = std::string("SELECT ") + kUserColumns + " FROM T_DEVICE_INFO";
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        return -1;
    int rc;
    const COrxString localCode(local.c_str());
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        row.Read(st, kUserTypes);
        COrxString key;
        SetText(key, row.text[0]);
        auto found = users.find(key);
        // When several devices share an address, the first one enters the map and a later one
        // replaces it only if it belongs to the local domain. With local domain A and rows from B,
        // A and C at one address, B is stored, A overwrites it and C is skipped.
        if (found != users.end() && row.text[2] != local)
            continue;
        CDevUserInfo &info = users[key];
        SetText(info.m_strDevIP, row.text[0]);
        SetText(info.m_strDevCode, row.text[1]);
        SetText(info.m_strDevName, row.text[3]);
        info.m_nDevPort = static_cast<int32_t>(row.num[4]);
        SetText(info.m_strDevUser, row.text[5]);
        SetText(info.m_strDevPasswd, row.text[6]);
        info.m_nTransferProtocolType = static_cast<int32_t>(row.num[7]);
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? 0 : -1;
}

// Prepares, steps once and finalizes per lookup, so the cost of preparing is part of the time.
// Without a matching row it returns -1 and token keeps its old value.
int RawGetToken(sqlite3 *h, const COrxString &code, COrxString &token)
{
    static const std::string sql =
        std::string("SELECT ") + kChannelColumns + " FROM T_VIDEO_CHANNEL_INFO WHERE VIDEO_CHANNEL_CODE=?";
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        return -1;
    // SQLITE_STATIC makes sqlite use the caller's bytes without a copy, which holds because the
    // statement is finalized before code can go away.
    sqlite3_bind_text(st, 1, code.c_str(), static_cast<int>(code.length()), SQLITE_STATIC);
    int rc = -1;
    if (sqlite3_step(st) == SQLITE_ROW) {
        RawRow row;
        row.Read(st, kChannelTypes);
        SetText(token, row.text[8]);
        rc = 0;
    }
    sqlite3_finalize(st);
    return rc;
}

// ---------------------------------------------------------------- the sqlite3 tool

// One sqlite3 process on the file, rows to /dev/null and timer lines back over a pipe.
class SqliteTool {
public:
    // The pipe in carries statements to the tool, out carries its output back. If a pipe cannot be
    // made, both streams stay null and Run returns -1.
    explicit SqliteTool(const std::string &path)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child must drop its copy of the write end, or closing m_in in the parent would
            // not give the tool an end of file.
            close(in[1]);
            close(out[0]);
            execlp("sqlite3", "sqlite3", "-batch", path.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        // With the parent's copy of this end closed, fgets in Run sees end of file if the tool
        // exits, instead of waiting forever.
        close(out[1]);
        m_in = fdopen(in[1], "w");
        m_out = fdopen(out[0], "r");
        Run(".timer on\n.output /dev/null\n");
    }
    ~SqliteTool()
    {
        // Closing the tool's input comes first: the end of file makes it quit, and waitpid would
        // block without that.
        if (m_in)
            std::fclose(m_in);
        if (m_out)
            std::fclose(m_out);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    // Runs the statements; the user + system milliseconds the tool reports for them, or -1.
    double Run(const std::string &statements)
    {
        if (!m_in || !m_out)
            return -1;
        std::fputs(statements.c_str(), m_in);
        // The marker is printed to the pipe after the statements, which tells the reading loop
        // where this batch ends; rows then go to /dev/null again for the next one.
        std::fputs("\n.output stdout\n.print @@done\n.output /dev/null\n", m_in);
        // Without the flush the statements could stay in the stream's buffer, and the read below
        // would wait for an answer that cannot come.
        std::fflush(m_in);
        double ms = 0;
        char line[512];
        while (std::fgets(line, sizeof line, m_out)) {
            if (std::strncmp(line, "@@done", 6) == 0)
                return ms;
            double real = 0, user = 0, sys = 0;
            // Timer lines are summed, since a batch may hold many statements: kTokens sends 1000.
            // A line with user 0.002 and sys 0.001 adds 3 ms.
            if (std::sscanf(line, "Run Time: real %lf user %lf sys %lf", &real, &user, &sys) == 3)
                ms += (user + sys) * 1e3;
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    FILE *m_in = nullptr;
    FILE *m_out = nullptr;
};

// ---------------------------------------------------------------- side by side

enum Op { kDevices10, kDevices100, kUsersByIp, kTokens };
const int kLookups = 1000;

struct Sides {
    COrxDatabase db;
    // Declared after db, so it is destroyed before the database object it came from.
    CDBConnection conn;
    sqlite3 *raw = nullptr;
    std::unique_ptr<SqliteTool> tool;
    std::vector<COrxString> codes;
    std::string toolTokens;
};

// One pass of one side: its result size (rows or found tokens), or -1.
long FacadePass(Sides &s, Op op)
{
    // Built anew for each pass, so its construction counts in the facade's time.
    CDataBaseLoader loader(s.db, s.conn);
    switch (op) {
    case kDevices10:
    case kDevices100: {
        std::list<CDevListInfo> devices;
        const int rc = op == kDevices10 ? loader.LoadDeviceInfo(devices, 1, 1) : loader.LoadDeviceInfo(devices, 1);
        return rc == 0 ? static_cast<long>(devices.size()) : -1;
    }
    case kUsersByIp: {
        std::map<COrxString, CDevUserInfo> users;
        return loader.LoadUserDataByIP(users, -1) == 0 ? static_cast<long>(users.size()) : -1;
    }
    case kTokens: {
        long found = 0;
        COrxString token;
        for (const COrxString &code : s.codes)
            found += loader.GetTokenByChanCode(code, token) == 0;
        return found;
    }
    }
    return -1;
}

// Has to count results the same way as FacadePass, because BM_SideBySide compares the two numbers.
// A code that is not found lowers the count but is no error.
long RawPass(Sides &s, Op op)
{
    switch (op) {
    case kDevices10:
    case kDevices100: {
        std::list<CDevListInfo> devices;
        const int rc = RawLoadDeviceInfo(s.raw, devices, 1, op == kDevices10 ? 1 : -1);
        return rc == 0 ? static_cast<long>(devices.size()) : -1;
    }
    case kUsersByIp: {
        std::map<COrxString, CDevUserInfo> users;
        return RawLoadUserDataByIP(s.raw, users) == 0 ? static_cast<long>(users.size()) : -1;
    }
    case kTokens: {
        long found = 0;
        COrxString token;
        for (const COrxString &code : s.codes)
            found += RawGetToken(s.raw, code, token) == 0;
        return found;
    }
    }
    return -1;
}

double ToolPass(Sides &s, Op op)
{
    switch (op) {
    case kDevices10:
        return s.tool->Run(std::string("SELECT ") + kDeviceColumns +
                           " FROM T_DEVICE_INFO WHERE NODE_ID=1 AND YQD_TYPE=1;");
    case kDevices100:
        return s.tool->Run(std::string("SELECT ") + kDeviceColumns + " FROM T_DEVICE_INFO WHERE YQD_TYPE=1;");
    case kUsersByIp:
        return s.tool->Run(std::string("SELECT ") + kDomainColumns + " FROM T_DOMAIN_INFO WHERE IS_LOCAL_DOMAIN='1';" +
                           "SELECT " + kUserColumns + " FROM T_DEVICE_INFO;");
    case kTokens:
        return s.tool->Run(s.toolTokens);
    }
    return -1;
}

template <class F>
long Measure(F &&pass, double &ms, double &peakMb)
{
    const long long before = g_nHeapNow.load();
    // The peak starts from what is in use now, so the difference below is the pass's own share: 10
    // MB before and a peak of 16 MB give 6 MB. The pass frees its containers before it returns, so
    // their release is timed as well, while the peak still includes them.
    g_nHeapPeak.store(before);
    const double t0 = ThreadMs();
    const long n = pass();
    ms += ThreadMs() - t0;
    const double mb = static_cast<double>(g_nHeapPeak.load() - before) / (1024.0 * 1024.0);
    if (mb > peakMb)
        peakMb = mb;
    return n;
}

void BM_SideBySide(benchmark::State &state)
{
    const Op op = static_cast<Op>(state.range(0));
    const int devices = static_cast<int>(state.range(1));
    const bool indexed = state.range(2) != 0;
    const std::string path = SiteDb(devices, indexed);
    if (path.empty()) {
        state.SkipWithError("fixture not made (python3)");
        return;
    }

    Sides s;
    s.db.SetDatabaseImpl(new CSqlDatabase(COrxString(path.c_str())));
    s.conn = s.db.Connect();
    sqlite3_open_v2(path.c_str(), &s.raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    s.tool.reset(new SqliteTool(path));
    // A fixed seed gives the same codes in each run. With 10000 devices they lie between CH0 and
    // CH9999 and may repeat.
    std::mt19937 rng(95);
    for (int i = 0; i < kLookups; ++i) {
        const std::string code = "CH" + std::to_string(rng() % static_cast<unsigned>(devices));
        s.codes.emplace_back(code.c_str());
        s.toolTokens += std::string("SELECT ") + kChannelColumns +
                        " FROM T_VIDEO_CHANNEL_INFO WHERE VIDEO_CHANNEL_CODE='" + code + "' LIMIT 1;\n";
    }

    // Warm: pages cached, statements' first preparation done, on every side.
    const long expected = FacadePass(s, op);
    // The raw loop must give the facade's count, or the times would compare different work. The
    // tool's rows are discarded, so for it the check is that the batch finished.
    if (expected < 0 || RawPass(s, op) != expected || ToolPass(s, op) < 0) {
        state.SkipWithError("a side failed or disagreed");
        return;
    }

    double facadeMs = 0, rawMs = 0, toolMs = 0, facadeMb = 0, rawMb = 0;
    bool facadeFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            // Picks the side by turn: with facadeFirst true, side 0 is the facade and side 1 the
            // raw loop; with false it is the other way round.
            if ((side == 0) == facadeFirst) {
                if (Measure([&] { return FacadePass(s, op); }, facadeMs, facadeMb) != expected)
                    state.SkipWithError("facade result changed");
            } else if (Measure([&] { return RawPass(s, op); }, rawMs, rawMb) != expected) {
                state.SkipWithError("raw result changed");
            }
        }
        toolMs += ToolPass(s, op);
        facadeFirst = !facadeFirst;
    }
    // Times are averaged over the iterations, while the memory counters below are the largest
    // pass.
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(expected);
    state.counters["facade_ms"] = facadeMs / n;
    state.counters["raw_ms"] = rawMs / n;
    state.counters["cli_ms"] = toolMs / n;
    state.counters["ratio"] = rawMs > 0 ? facadeMs / rawMs : 0;
    state.counters["facade_MB"] = facadeMb;
    state.counters["raw_MB"] = rawMb;
    state.counters["mem_ratio"] = rawMb > 0 ? facadeMb / rawMb : 0;
    sqlite3_close(s.raw);
}

void Args(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"op", "devices", "indexed"});
    for (int devices : {10000, 1000000})
        for (int indexed : {0, 1})
            for (int op : {kDevices10, kDevices100, kUsersByIp, kTokens})
                b->Args({op, devices, indexed});
}
} // namespace

// QEL_BENCH_DIR: a folder whose databases are reused and kept (else a temporary one);
// QEL_BENCH_ITERATIONS: passes per side and case (3).
int main(int argc, char **argv)
{
    const char *given = std::getenv("QEL_BENCH_DIR");
    // mkdtemp writes the chosen name into this array and returns a pointer to it, so it has to be
    // writable.
    char tmpl[] = "/tmp/qel_bench_XXXXXX";
    const char *dir = given ? given : mkdtemp(tmpl);
    if (!dir)
        return 1;
    g_strDir = dir;
    const char *iterations = std::getenv("QEL_BENCH_ITERATIONS");
    const int n = iterations ? std::atoi(iterations) : 3;
    // Registered here rather than by macro because the iteration count comes from the environment.
    // A value that is not a positive number falls back to 3.
    benchmark::RegisterBenchmark("BM_SideBySide", BM_SideBySide)
        ->Apply(Args)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(n > 0 ? n : 3);
    // If the tool has died, writing to its pipe would otherwise kill the benchmark; now the write
    // fails, Run meets end of file and returns -1.
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!given)
        std::system(("rm -rf '" + g_strDir + "'").c_str());
    return 0;
}
