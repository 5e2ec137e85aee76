#include "support/orx_test_paths.h"

namespace orxtest {

// Both defined in the generated source of the build tree (orx_test_paths_roots.cpp.in).
extern const char kOrxTestSourceRoot[];
extern const char kOrxTestBuildRoot[];

const std::string &SourceRoot()
{
    static const std::string root(kOrxTestSourceRoot);
    return root;
}

const std::string &BuildRoot()
{
    static const std::string root(kOrxTestBuildRoot);
    return root;
}

std::string InSource(const std::string &rel)
{
    return SourceRoot() + "/" + rel;
}

std::string InBuild(const std::string &rel)
{
    return BuildRoot() + "/" + rel;
}

std::string SupportDir()
{
    return InSource("tests/support");
}

} // namespace orxtest
