/*
 * Mostly stateless helpers, beside a few that remember something between calls: the two CPU
 * figures keep their last sample in function statics, so a result covers the span since an earlier
 * call, and the clock sits in one slot that kvSetClock fills and kvNow reads. Failures come back
 * as plain values such as 0, -1 or an empty text.
 */
#include "Jurisline/KVUtils.h"

#include "platform/sysstat/sysstat.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>
#include <QTextStream>

#include <cstdint>
#include <mutex>

namespace {

constexpr double kBytesPerGB = 1024.0 * 1024.0 * 1024.0;

std::function<QDateTime()> &clockSlot()
{
    // Built on first use, so a clock can be set even from another file's static initialiser.
    static std::function<QDateTime()> clock;
    return clock;
}

} // namespace

QString documentsPath()
{
    QDir dir = QDir::home();
    if (!dir.exists(QStringLiteral("Documents")) && !dir.mkdir(QStringLiteral("Documents")))
        return dir.absolutePath();
    dir.cd(QStringLiteral("Documents"));
    if (dir.exists(QStringLiteral("TQ")) || dir.mkdir(QStringLiteral("TQ")))
        dir.cd(QStringLiteral("TQ"));
    return dir.absolutePath();
}

QString cpuName() { return QString::fromStdString(sysstat::CpuName()); }

int processCpuUsage()
{
    static const int processors = sysstat::ProcessorCount();
    static int64_t lastCpu = 0;
    static int64_t lastNow = 0;
    const int64_t now = static_cast<int64_t>(sysstat::Now());
    uint64_t kernel = 0, user = 0;
    if (!sysstat::ReadProcessTimes(kernel, user))
        return -1;
    // Divided by the processor count, so 100 stands for all processors busy: 800 units of CPU time
    // on 4 processors give a delta of 200, and over 1000 units of wall time (20000 + 500) / 1000 =
    // 20 percent.
    const int64_t cpu = static_cast<int64_t>(kernel + user) / processors;
    if (lastCpu == 0 || lastNow == 0) {
        lastCpu = cpu;
        lastNow = now;
        return -1;
    }
    const int64_t wall = now - lastNow;
    if (wall == 0)
        return -1;
    const int64_t delta = cpu - lastCpu;
    lastCpu = cpu;
    lastNow = now;
    return static_cast<int>((delta * 100 + wall / 2) / wall);
}

int processMemoryUsage()
{
    sysstat::MemoryStatus memory;
    uint64_t workingSet = 0;
    if (!sysstat::ReadMemoryStatus(memory) || !sysstat::ReadWorkingSet(workingSet))
        return 0;
    const float total = static_cast<float>(memory.total / kBytesPerGB);
    return static_cast<int>(static_cast<double>(workingSet) * 100 / kBytesPerGB / total);
}

int systemCpuUsage()
{
    static uint64_t lastIdle = 0, lastKernel = 0, lastUser = 0;
    sysstat::SystemTimes times;
    if (!sysstat::ReadSystemTimes(times))
        return 0;
    // Kernel time has to include idle time here: with deltas of kernel 300, user 100 and idle 200,
    // total is 400 and the result 50.
    const int64_t total = static_cast<int64_t>(times.kernel - lastKernel) + static_cast<int64_t>(times.user - lastUser);
    const int64_t idle = static_cast<int64_t>(times.idle - lastIdle);
    if (total == 0)
        return 0;
    lastIdle = times.idle;
    lastKernel = times.kernel;
    lastUser = times.user;
    return static_cast<int>((total - idle) * 100 / total);
}

int memoryLoad()
{
    sysstat::MemoryStatus memory;
    if (!sysstat::ReadMemoryStatus(memory))
        return 0;
    const float total = static_cast<float>(memory.total / kBytesPerGB);
    const float available = static_cast<float>(memory.available / kBytesPerGB);
    // Cut, not rounded: 16 GB with 5 GB available is 68.75 and gives 68.
    return static_cast<int>((total - available) * 100.0f / total);
}

int totalMemoryGB()
{
    sysstat::MemoryStatus memory;
    if (!sysstat::ReadMemoryStatus(memory))
        return 0;
    return static_cast<int>(static_cast<float>(memory.total / kBytesPerGB) + 0.5f);
}

int currentPlaySession()
{
    // A pthread mutex rather than QMutex: the thread sanitizer sees it (Debian's Qt is not
    // instrumented, and QMutex waits on futexes directly).
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    return CKvPlayerSdk::instance()->GetPlaySession();
}

bool fileExists(const QString &path)
{
    QFileInfo info(path);
    return info.exists() && info.isFile();
}

bool isValidIPv4(const QString &text)
{
    // anchoredPattern demands the whole text, so a trailing space fails; a part may have leading
    // zeros, as in 010.
    static const QRegularExpression ipv4(QRegularExpression::anchoredPattern(
        QStringLiteral("((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)")));
    return ipv4.match(text).hasMatch();
}

bool isPositiveInteger(const QString &text)
{
    // Refuses "0", "007" and "+5"; the length is open, so a match may still be too large for an
    // int.
    static const QRegularExpression positive(QStringLiteral("^[1-9][0-9]{0,}$"));
    return positive.match(text).hasMatch();
}

void setUtf8LocaleCodec() { QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8")); }

QString readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // The stream decodes with the locale's codec unless it finds a UTF-16 or UTF-32 byte order
    // mark, so UTF-8 files rely on setUtf8LocaleCodec having run.
    QTextStream stream(&file);
    return stream.readAll();
}

QDateTime kvNow()
{
    const std::function<QDateTime()> &clock = clockSlot();
    return clock ? clock() : QDateTime::currentDateTime();
}

void kvSetClock(std::function<QDateTime()> clock) { clockSlot() = std::move(clock); }

quint16 kvPcmLevel(const char *data, qint64 bytes)
{
    const qint64 words = bytes / 2;
    if (words <= 0)
        return 0;
    const auto *bytesIn = reinterpret_cast<const unsigned char *>(data);
    quint64 sum = 0;
    for (qint64 i = 0; i < words; ++i) {
        // Put together byte by byte, so data needs no alignment and the host's byte order does not
        // matter.
        const qint16 sample = static_cast<qint16>(bytesIn[2 * i] | (bytesIn[2 * i + 1] << 8));
        sum += static_cast<quint64>(sample < 0 ? -static_cast<int>(sample) : sample);
    }
    // Adding words / 2 rounds to the nearest: samples 100 and -101 sum to 201, and (402 + 1) / 2 =
    // 201. The cap is for samples of -32768 alone, whose doubled mean is 65536.
    return static_cast<quint16>(qMin<quint64>(65535, (2 * sum + words / 2) / words));
}
