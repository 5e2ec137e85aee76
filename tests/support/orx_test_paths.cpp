#include "support/orx_test_paths.h"

#include <mutex>
#include <set>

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
    return rel.empty() ? SourceRoot() : SourceRoot() + "/" + rel;
}

std::string InBuild(const std::string &rel)
{
    return rel.empty() ? BuildRoot() : BuildRoot() + "/" + rel;
}

namespace {

// A set's nodes never move, so the texts it keeps stay valid; it is never destroyed, so a
// static of another object may still read them at exit.
const char *Keep(std::string path)
{
    static std::mutex lock;
    static auto *kept = new std::set<std::string>;
    std::lock_guard<std::mutex> guard(lock);
    return kept->insert(std::move(path)).first->c_str();
}

} // namespace

const char *SourceFile(const char *rel)
{
    return Keep(InSource(rel));
}

const char *BuildFile(const char *rel)
{
    return Keep(InBuild(rel));
}

std::string SupportDir()
{
    return InSource("tests/support");
}

} // namespace orxtest
