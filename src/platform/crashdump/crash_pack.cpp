// The crash helper's work: the copy of the logs, the zip (libzip) and the removal of the crash
// folder. Runs in the helper process, never in the crashing one.
#include "platform/crashdump/crashdump.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <map>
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

// What a zip must hold once written: each entry's name and size.
using Expected = std::map<std::string, zip_uint64_t>;

// The text of a link; false when it cannot be read.
bool LinkText(const std::string &path, std::string &text)
{
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf)
        return false;
    text.assign(buf, static_cast<size_t>(n));
    return true;
}

// Copies folders and regular files, and links as links when keepLinks; anything else is left
// out, and no link is ever followed.
void CopyTree(const std::string &from, const std::string &to, bool keepLinks, int depth)
{
    if (depth > 32 || ::mkdir(to.c_str(), 0700) != 0)
        return;
    for (const std::string &name : Entries(from)) {
        const std::string src = from + "/" + name, dst = to + "/" + name;
        struct stat st;
        if (::lstat(src.c_str(), &st) != 0)
            continue;
        std::string text;
        if (S_ISDIR(st.st_mode))
            CopyTree(src, dst, keepLinks, depth + 1);
        else if (S_ISREG(st.st_mode))
            PlatformCopyFile(src.c_str(), dst.c_str(), 64 * 1024);
        else if (S_ISLNK(st.st_mode) && keepLinks && LinkText(src, text))
            ::symlink(text.c_str(), dst.c_str());
    }
}

// A link's entry: its text as the content, marked as a link for unzip and other readers.
bool AddLink(zip_t *zip, const std::string &path, const std::string &entry, Expected &expected)
{
    std::string text;
    if (!LinkText(path, text))
        return false;
    void *copy = std::malloc(text.size() + 1);
    if (!copy)
        return false;
    std::memcpy(copy, text.data(), text.size());
    zip_source_t *src = zip_source_buffer(zip, copy, text.size(), 1);
    if (!src) {
        std::free(copy);
        return false;
    }
    const zip_int64_t index = zip_file_add(zip, entry.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(src);
        return false;
    }
    expected[entry] = text.size();
    return zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                            static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16) == 0;
}

bool AddTree(zip_t *zip, const std::string &folder, const std::string &prefix, Expected &expected, int depth)
{
    if (depth > 32)
        return false;
    for (const std::string &name : Entries(folder)) {
        const std::string path = folder + "/" + name, entry = prefix + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (zip_dir_add(zip, entry.c_str(), ZIP_FL_ENC_UTF_8) < 0)
                return false;
            expected[entry + "/"] = 0;
            if (!AddTree(zip, path, entry + "/", expected, depth + 1))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            zip_source_t *src = zip_source_file(zip, path.c_str(), 0, -1);
            if (!src)
                return false;
            if (zip_file_add(zip, entry.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
                zip_source_free(src);
                return false;
            }
            expected[entry] = static_cast<zip_uint64_t>(st.st_size);
        } else if (S_ISLNK(st.st_mode)) {
            // A link is here only when the copy of the logs kept it.
            if (!AddLink(zip, path, entry, expected))
                return false;
        }
    }
    return true;
}

// Opens the written zip again: true when it holds exactly the expected entries, each with its size.
bool ReadsBack(const std::string &zipPath, const Expected &expected)
{
    int error = 0;
    zip_t *zip = zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip)
        return false;
    bool ok = zip_get_num_entries(zip, 0) == static_cast<zip_int64_t>(expected.size());
    for (auto it = expected.begin(); ok && it != expected.end(); ++it) {
        zip_stat_t st;
        zip_stat_init(&st);
        ok = zip_stat(zip, it->first.c_str(), ZIP_FL_ENC_UTF_8, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
             st.size == it->second;
    }
    zip_discard(zip);
    return ok;
}

}  // namespace

int CrashDumpPack(const std::string &crashFolder, const std::string &logFolder, const std::string &zipPath,
                  bool keepLinks, bool zipFolder)
{
    struct stat st;
    if (!logFolder.empty() && ::stat(logFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        CopyTree(logFolder, crashFolder + "/log", keepLinks, 0);
    int error = 0;
    zip_t *zip = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!zip)
        return -1;
    Expected expected;
    std::string prefix;
    if (zipFolder) {
        std::string folder = crashFolder;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        prefix = folder.substr(folder.find_last_of('/') + 1) + "/";
        if (zip_dir_add(zip, prefix.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
            zip_discard(zip);
            return -1;
        }
        expected[prefix] = 0;
    }
    if (!AddTree(zip, crashFolder, prefix, expected, 0)) {
        zip_discard(zip);
        return -1;
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return -1;
    }
    ::chmod(zipPath.c_str(), 0600);
    if (!ReadsBack(zipPath, expected))
        return -1;
    PlatformRemoveTree(crashFolder.c_str());
    return 0;
}
