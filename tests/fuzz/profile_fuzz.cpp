// Settings-file texts through the private-profile reader and writer: nothing crashes, a value
// written is read back as written (blanks around it aside), and removing a section leaves no key
// of it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/profile/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > profile::kMaxFile)
        return 0;
    // The first two bytes cut the input into a section name, a key name and the file text.
    const size_t a = data[0] % 16, b = data[1] % 16;
    if (size < 2 + a + b)
        return 0;
    const std::string section(reinterpret_cast<const char *>(data) + 2, a);
    const std::string key(reinterpret_cast<const char *>(data) + 2 + a, b);
    std::string text(reinterpret_cast<const char *>(data) + 2 + a + b, size - 2 - a - b);
    std::string value;
    profile::Find(text, section, key, value);
    profile::ToInt(value);
    const std::string written = "v1";
    if (profile::Set(text, section, key, written)) {
        if (!profile::Find(text, section, key, value) || value != written)
            std::abort();
        profile::RemoveSection(text, section);
        if (profile::Find(text, section, key, value))
            std::abort();
    }
    return 0;
}
