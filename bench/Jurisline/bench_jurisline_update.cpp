// A 256 MiB update package through the download window (received, written as "<name>.part",
// hashed, checked and renamed) beside `curl -o` of the same URL from the same loopback server,
// in alternating rounds. Counters: seconds per package of each side and their ratio.
#include "Jurisline/UI/app/KVDownloaderWidget.h"
#include "bench_jurisline_app.h"
#include "bench_pair.h"
#include "tests/Jurisline/support/jl_fake_server.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr qint64 kPackageBytes = 256LL * 1024 * 1024;

// Takes the folder the window would show, instead of the desktop.
class FolderSink : public QObject {
    Q_OBJECT
public slots:
    void show(const QUrl &) {}
};

void BM_UpdateDownload(benchmark::State &state)
{
    static QTemporaryDir home;
    // The window saves into the Downloads folder of this home.
    setenv("HOME", home.path().toUtf8().constData(), 1);
    setenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8().constData(), 1);
    kvbench::App("bench_jurisline_update", kvbench::Display::Offscreen, false);
    QTemporaryDir served;
    QFile package(served.filePath("pkg.bin"));
    if (!package.open(QIODevice::WriteOnly)) {
        state.SkipWithError("package not written");
        return;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qint64 i = 0; i < kPackageBytes / block.size(); ++i) {
        for (int j = 0; j < block.size(); j += 8)
            memcpy(block.data() + j, &i, 8);
        block[int(i % block.size())] = char(i);
        package.write(block);
        hash.addData(block);
    }
    package.close();
    const QString digest = QString::fromLatin1(hash.result().toHex());
    JlFakeServer server(served.path());
    if (!server.isRunning()) {
        state.SkipWithError("the python3 server did not start");
        return;
    }
    const QString url = server.baseUrl() + "/pkg.bin";
    FolderSink sink;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "show");
    KVDownloaderWidget window;
    const QString curlOut = served.filePath("curl.bin");
    orxbench::CPair seconds;
    int rounds = 0;
    for (auto _ : state) {
        double t0 = orxbench::Now();
        window.startUpdateDownload(QString(), QStringLiteral("pkg.bin"), QUrl(url), digest);
        while (window.isDownloading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        const double ours = orxbench::Now() - t0;
        if (!QFile::exists(QDir(window.downloadFolder()).filePath("pkg.bin"))) {
            state.SkipWithError("the package was not kept");
            break;
        }
        t0 = orxbench::Now();
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), curlOut, url});
        if (!curl.waitForFinished(300000) || curl.exitCode() != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        seconds.Add(ours, orxbench::Now() - t0);
        ++rounds;
    }
    seconds.Report(state, "package_s", double(rounds), 1);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

} // namespace

BENCHMARK(BM_UpdateDownload)->Iterations(5)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();

#include "bench_jurisline_update.moc"
