// Where a test finds the checkout it was built from and the build tree it runs in.
//
// The two roots are compiled into one generated source of the build tree (orx_test_paths), so
// no other object of a test carries a path of the checkout: a second clone's build reuses every
// other object from the compiler cache. Relative names are given from the root, without a
// leading slash ("tests/support", "lib/plugin/relaygw.so"). Any thread may call these.
#ifndef TESTS_SUPPORT_ORX_TEST_PATHS_H_
#define TESTS_SUPPORT_ORX_TEST_PATHS_H_

#include <string>

namespace orxtest {

// The checkout's top folder (the one holding CMakeLists.txt and src/).
const std::string &SourceRoot();
// The build tree's top folder (the one holding bin/ and lib/).
const std::string &BuildRoot();
// SourceRoot()/rel and BuildRoot()/rel.
std::string InSource(const std::string &rel);
std::string InBuild(const std::string &rel);
// The shared test support's folder, SourceRoot()/tests/support.
std::string SupportDir();

// InSource(rel) and InBuild(rel) as C strings that live to the process's end. The test programs'
// path macros (ORX_TEST_SUPPORT_DIR, RELAYGW_PLUGIN_PATH, ...) expand to these calls with the name
// relative to its root, so the macros' text is the same in every checkout. An empty name gives the
// root itself.
const char *SourceFile(const char *rel);
const char *BuildFile(const char *rel);

} // namespace orxtest

// A test program's own folders in the source and build trees: ORX_TEST_SUBDIR is its folder's
// path relative to either root ("tests/orx/codec"), set by the helpers that add test programs.
#define ORX_TEST_SOURCE_DIR_PATH() (::orxtest::InSource(ORX_TEST_SUBDIR))
#define ORX_TEST_BINARY_DIR_PATH() (::orxtest::InBuild(ORX_TEST_SUBDIR))

#endif // TESTS_SUPPORT_ORX_TEST_PATHS_H_
