// A plug-in for the boot tests. Each copy is built with its own ORX_TEST_PLUGIN_TAG and
// appends "<tag> init" / "<tag> exit" lines to the file named by ORX_TEST_PLUGIN_EVENTS.
// Built with ORX_TEST_PLUGIN_NO_ENTRY it lacks the entry point; with
// ORX_TEST_PLUGIN_FAIL_INIT its OnInit fails.
#include "orx/plugin/orx_plugin.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void Record(const char *event)
{
    const char *path = std::getenv("ORX_TEST_PLUGIN_EVENTS");
    if (!path)
        return;
    std::string line = std::string(ORX_TEST_PLUGIN_TAG) + " " + event + "\n";
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
}

class CTestPlugIn final : public IOrxPlugIn {
public:
    int OnInit() override
    {
        Record("init");
#ifdef ORX_TEST_PLUGIN_FAIL_INIT
        delete this; // never touched again after a failed start
        return -1;
#else
        return 0;
#endif
    }
    int OnExit() override
    {
        Record("exit");
        delete this;
        return 0;
    }
};

} // namespace

#ifndef ORX_TEST_PLUGIN_NO_ENTRY
extern "C" ORX_PLUGIN_EXPORT IOrxPlugIn *CreateOrxPlugIn()
{
    return new CTestPlugIn;
}
#endif
