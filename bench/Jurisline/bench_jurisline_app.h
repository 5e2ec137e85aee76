// The one QApplication of a client benchmark program.
#ifndef BENCH_JURISLINE_BENCH_JURISLINE_APP_H_
#define BENCH_JURISLINE_BENCH_JURISLINE_APP_H_

#include <QApplication>

#include <cstdlib>
#include <string>

namespace kvbench {

enum class Display {
    Offscreen, // no display needed (unless QT_QPA_PLATFORM names another platform)
    Screen     // the program runs under a display (Xvfb), drawn in software
};

// Made on the first call. With webEngine, Chromium is set up for a benchmark run: its sandbox
// off (benchmarks run as root on the build machine), no GPU, GL contexts shared as it needs.
inline QApplication *App(const char *programName, Display display, bool webEngine)
{
    static std::string name = programName;
    static int argc = 1;
    static char *argv[] = {&name[0], nullptr};
    static QApplication *app = [&] {
        if (display == Display::Offscreen)
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        else
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        if (webEngine) {
            setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
            setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
            QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        }
        return new QApplication(argc, argv);
    }();
    return app;
}

} // namespace kvbench

#endif // BENCH_JURISLINE_BENCH_JURISLINE_APP_H_
