#include "tests/Jurisline/support/kvtest_support.h"

#include "tests/support/orx_test_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPixmap>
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
    const QString folder = QStringLiteral(JURISLINE_BUILD_ROOT "/test-artefacts/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

bool kvSaveScreenshot(QWidget *widget, const QString &name)
{
    return widget->grab().save(kvScreenshotPath(name), "PNG");
}

QColor kvPlaceholderColour(const QString &bundlePath)
{
    const QByteArray digest = QCryptographicHash::hash(bundlePath.toUtf8(), QCryptographicHash::Md5);
    return QColor(static_cast<unsigned char>(digest[0]), static_cast<unsigned char>(digest[1]),
                  static_cast<unsigned char>(digest[2]));
}

int kvRunFromAClientWorkRoot(char **argv, const char *rootVar)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/jurisline-e2e.XXXXXX";
    std::vector<char> self(4096);
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0 || !::mkdtemp(&root[0]))
        return 1;
    const std::string program(self.data(), size_t(n));
    const std::string script = orxtest::InSource("scripts/client_work_root.sh");
    ::setenv("BUILD_DIR", orxtest::BuildRoot().c_str(), 1);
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
    const std::string copy = root + "/bin/" + std::filesystem::path(program).filename().string();
    ::execv(copy.c_str(), argv);
    std::perror("execv");
    std::filesystem::remove_all(root);
    return 1;
}

void kvLeaveClientWorkRoot(const char *root, int rc, const char *name)
{
    std::error_code ec;
    if (rc != 0) {
        const std::filesystem::path logs = orxtest::InBuild(std::string("test-artefacts/") + name + "_log");
        std::filesystem::remove_all(logs, ec);
        std::filesystem::copy(std::filesystem::path(root) / "log", logs, std::filesystem::copy_options::recursive, ec);
    }
    std::filesystem::remove_all(root, ec);
}
