// The crash helper's work: the copy of the logs, the zip (libzip) and the removal of the crash
// folder. Runs in the helper process, never in the crashing one.
#include "platform/crashdump/crashdump.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <string>
#include <vector>

#include "platform/fileops/platform_fileops.h"

namespace {

// The names in a folder, "." and ".." left out.
std::vector<std::string> Entries(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Copies folders and regular files; links and anything else are left out, never followed.
void CopyTree(const std::string &from, const std::string &to, int depth)
{
    if (depth > 32 || ::mkdir(to.c_str(), 0700) != 0)
        return;
    for (const std::string &name : Entries(from)) {
        const std::string src = from + "/" + name, dst = to + "/" + name;
        struct stat st;
        if (::lstat(src.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            CopyTree(src, dst, depth + 1);
        else if (S_ISREG(st.st_mode))
            PlatformCopyFile(src.c_str(), dst.c_str(), 64 * 1024);
    }
}

bool AddTree(zip_t *zip, const std::string &folder, const std::string &prefix, int depth)
{
    if (depth > 32)
        return false;
    for (const std::string &name : Entries(folder)) {
        const std::string path = folder + "/" + name, entry = prefix + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (zip_dir_add(zip, entry.c_str(), ZIP_FL_ENC_UTF_8) < 0 || !AddTree(zip, path, entry + "/", depth + 1))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            zip_source_t *src = zip_source_file(zip, path.c_str(), 0, -1);
            if (!src)
                return false;
            if (zip_file_add(zip, entry.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
                zip_source_free(src);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int CrashDumpPack(const std::string &crashFolder, const std::string &logFolder, const std::string &zipPath)
{
    struct stat st;
    if (!logFolder.empty() && ::stat(logFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        CopyTree(logFolder, crashFolder + "/log", 0);
    int error = 0;
    zip_t *zip = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!zip)
        return -1;
    if (!AddTree(zip, crashFolder, "", 0)) {
        zip_discard(zip);
        return -1;
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return -1;
    }
    ::chmod(zipPath.c_str(), 0600);
    PlatformRemoveTree(crashFolder.c_str());
    return 0;
}
