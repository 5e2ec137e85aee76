// Free helpers the whole client shares: the data folder, processor and memory figures for the
// media-information page, the shared session counter, input validators, the locale codec, a
// whole-file reader and the client's clock (window placement is UI/widgets/KVWindowPlacement.h).
// Call them on the GUI thread, except currentPlaySession, which any thread may call. The CPU figures keep process-wide state (the
// previous sample) that is never reset.
#ifndef JURISLINE_KVUTILS_H_
#define JURISLINE_KVUTILS_H_

#include <QDateTime>
#include <QString>

#include <functional>

// ~/Documents/TQ (made when missing), or ~/Documents when TQ cannot be made, or the home
// folder when Documents cannot be made.
QString documentsPath();
QString cpuName();
// This process's CPU use in percent since the previous call; -1 on the first call, when the
// times cannot be read, or when no time has passed (the reference point is kept then).
int processCpuUsage();
// The working set in percent of physical memory.
int processMemoryUsage();
// The whole machine's CPU use in percent since the previous call (since boot on the first).
int systemCpuUsage();
// Used physical memory in percent.
int memoryLoad();
// Physical memory in GB, rounded to the nearest.
int totalMemoryGB();
// A fresh session number from the SDK's counter.
int currentPlaySession();
// The sound level of 16-bit signed little-endian PCM on a level bar's 0..65535 scale: the mean
// absolute sample, doubled (full-scale square wave 65534, silence 0). An odd trailing byte is
// left out; no samples give 0.
quint16 kvPcmLevel(const char *data, qint64 bytes);
// True for an existing regular file only.
bool fileExists(const QString &path);
bool isValidIPv4(const QString &text);
bool isPositiveInteger(const QString &text);
void setUtf8LocaleCodec();
// The whole text of a file ("" when it cannot be opened).
QString readTextFile(const QString &path);

// The client's clock: the local date and time now, as the clock set last answers it (the
// system's until a test sets one; an empty function puts the system's back). Set it before
// the code under test reads it.
QDateTime kvNow();
void kvSetClock(std::function<QDateTime()> clock);

#endif // JURISLINE_KVUTILS_H_
