// A plug-in of the boot tests that holds its node's boot: its OnInit (on the boot's path) waits,
// at most 60 s, until the file named by SDK_BOOT_HOLD_FILE exists.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "orx/plugin/orx_plugin.h"

namespace {

class CBootHoldPlugIn : public IOrxPlugIn {
public:
    int OnInit() override
    {
        const char *file = std::getenv("SDK_BOOT_HOLD_FILE");
        for (int i = 0; file && i < 3000 && ::access(file, F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return 0;
    }
    int OnExit() override
    {
        delete this;
        return 0;
    }
};

} // namespace

extern "C" ORX_PLUGIN_EXPORT IOrxPlugIn *CreateOrxPlugIn() { return new CBootHoldPlugIn; }
