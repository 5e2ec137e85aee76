/*
 * Searches screenshots for known pictures, checks buttons and window activation, and moves a test
 * program into a temporary folder before its tests run. The picture search loads the frames of a
 * resource, then slides each one pixel by pixel over the allowed corners until a position matches.
 * The two work-root functions are tied by an environment variable: the first process forks a
 * script, sets the variable and becomes the copy, which finds it set, runs its tests and then
 * removes the folder.
 */
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "tests/support/orx_test_paths.h"

#include "support/orx_test_paths.h"

#include "tests/support/orx_test_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImageReader>
#include <QPixmap>
#include <QTest>
#include <QCoreApplication>
#include <QToolButton>
#include <QTranslator>
#include <QWidget>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

QString kvScreenshotPath(const QString &name)
{
    const QString folder = QString::fromStdString(orxtest::InBuild("test-artefacts/screenshots"));
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

bool kvSaveScreenshot(QWidget *widget, const QString &name)
{
    return widget->grab().save(kvScreenshotPath(name), "PNG");
}

QImage kvBundlePicture(const QString &bundlePath)
{
    return QImage(QStringLiteral(":/") + bundlePath).convertToFormat(QImage::Format_ARGB32);
}

QList<QImage> kvBundleFrames(const QString &bundlePath)
{
    QImageReader reader(QStringLiteral(":/") + bundlePath);
    QList<QImage> frames;
    // At most 64 frames are read. A count of zero or below gives an empty list, which
    // kvShowsBundlePicture answers with false.
    for (int i = 0; i < qMin(reader.imageCount(), 64); ++i) {
        if (i > 0)
            reader.jumpToImage(i); // an ICO's images by number; a GIF moves on as it is read
        frames << reader.read().convertToFormat(QImage::Format_ARGB32);
    }
    return frames;
}

namespace {

// Opaque pixels must be the same; soft ones the picture laid on the ground found under its
// top-left pixel (icons leave their corners clear), a step of rounding either way.
bool showsAt(const QImage &shot, const QImage &picture, const QPoint &at)
{
    // Stands for the background only where the picture's own top-left pixel is fully clear, so the
    // soft-pixel branch tests that before using it.
    const QRgb ground = shot.pixel(at);
    int compared = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb want = picture.pixel(x, y);
            const int a = qAlpha(want);
            if (a == 0)
                continue;
            const QRgb seen = shot.pixel(at.x() + x, at.y() + y);
            if (a == 255) {
                if ((seen & 0xffffff) != (want & 0xffffff))
                    return false;
            } else if (qAlpha(picture.pixel(0, 0)) == 0) {
                // Source-over blending in whole numbers, with 127 added to round: c = 200 on g =
                // 100 at a = 128 gives (25600 + 12700 + 127) / 255 = 150, so 147 to 153 pass.
                const auto laid = [&](int c, int g) { return (c * a + g * (255 - a) + 127) / 255; };
                if (qAbs(qRed(seen) - laid(qRed(want), qRed(ground))) > 3 ||
                    qAbs(qGreen(seen) - laid(qGreen(want), qGreen(ground))) > 3 ||
                    qAbs(qBlue(seen) - laid(qBlue(want), qBlue(ground))) > 3)
                    return false;
            } else {
                // With no clear corner the ground is unknown, so a soft pixel neither fails the
                // match nor counts towards it.
                continue;
            }
            ++compared;
        }
    // A picture with nothing comparable in it would otherwise match at every position.
    return compared > 0;
}

} // namespace

bool kvShowsBundlePicture(const QImage &shot, const QRect &corners, const QString &bundlePath)
{
    const QImage screen = shot.convertToFormat(QImage::Format_RGB32);
    for (const QImage &picture : kvBundleFrames(bundlePath)) {
        // Keeps the whole picture on the screen, as showsAt reads without bounds checks: a 16x16
        // picture on a 100x80 shot leaves x 0 to 84 and y 0 to 64.
        const QRect fits = corners & QRect(0, 0, screen.width() - picture.width() + 1, screen.height() - picture.height() + 1);
        for (int y = fits.top(); y <= fits.bottom(); ++y)
            for (int x = fits.left(); x <= fits.right(); ++x)
                if (showsAt(screen, picture, QPoint(x, y)))
                    return true;
    }
    return false;
}

bool kvActivateWindow(QWidget *window, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Asks at least once, even with a time-out of 0, and repeats about every 200 ms; the last
    // round may overrun timeoutMs by that much.
    do {
        window->activateWindow();
        if (QTest::qWaitFor([window] { return window->isActiveWindow(); }, 200))
            return true;
    } while (clock.elapsed() < timeoutMs);
    return window->isActiveWindow();
}

int kvRunFromAWorkRoot(char **argv, const char *rootVar)
{
    // The copy inherits the variable through execv, and this test stops it from laying out another
    // root and running itself again.
    if (std::getenv(rootVar))
        return 0;
    const char *tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/jurisline-root.XXXXXX";
    std::vector<char> self(4096);
    // readlink adds no terminating zero, so the path is later built from exactly n bytes.
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0 || !::mkdtemp(&root[0]))
        return 1;
    const std::string program(self.data(), size_t(n));
    ::setenv("BUILD_DIR", orxtest::BuildRoot().c_str(), 1);
    const std::string script = orxtest::InSource("scripts/client_work_root.sh");
    // The child only runs the script. If bash cannot be executed it leaves by _exit, which skips
    // the parent's exit handlers and buffered output, and 127 lands in the failure branch below.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("bash", "bash", script.c_str(), root.c_str(), program.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the work root %s was not laid out\n", root.c_str());
        std::filesystem::remove_all(root);
        return 1;
    }
    ::setenv(rootVar, root.c_str(), 1);
    // The script must have put the program here under its own file name. execv returns only on
    // failure, so the lines after it are the error path.
    const std::string copy = root + "/bin/" + std::filesystem::path(program).filename().string();
    ::execv(copy.c_str(), argv);
    std::perror("execv");
    std::filesystem::remove_all(root);
    return 1;
}

void kvLeaveWorkRoot(const char *root, int rc, const char *name)
{
    std::error_code ec;
    // Logs are copied before the root goes, replacing those of an earlier failed run. The error
    // code keeps a missing log folder from throwing.
    if (rc != 0) {
        const std::filesystem::path logs = orxtest::InBuild(std::string("test-artefacts/") + name + "_log");
        std::filesystem::remove_all(logs, ec);
        std::filesystem::copy(std::filesystem::path(root) / "log", logs, std::filesystem::copy_options::recursive, ec);
    }
    std::filesystem::remove_all(root, ec);
}

QStringList kvClippedButtons(QWidget *window)
{
    QStringList out;
    for (QToolButton *button : window->findChildren<QToolButton *>()) {
        if (!button->isVisibleTo(window) || button->text().isEmpty() ||
            button->toolButtonStyle() == Qt::ToolButtonIconOnly)
            continue;
        const int needed = QFontMetrics(button->font()).horizontalAdvance(button->text());
        // A button 60 px wide has room for 56: a text of 56 px passes, one of 57 is reported.
        const int room = button->width() - 4; // the style's frame either side
        if (needed > room)
            out << QStringLiteral("button %1 \"%2\" needs %3 px, has %4")
                       .arg(button->objectName(), button->text())
                       .arg(needed)
                       .arg(room);
    }
    return out;
}

void kvShowSourceTexts()
{
    // Only translators parented directly to the application are uninstalled; the objects
    // themselves stay alive.
    for (QTranslator *translator : qApp->findChildren<QTranslator *>(QString(), Qt::FindDirectChildrenOnly))
        QCoreApplication::removeTranslator(translator);
}
