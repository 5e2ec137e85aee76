// The packet-file source's configuration file (lib/capture_file.ini under the work root), read
// line by line; in each line the first match wins: "Width=" and "Height=" take the decimal number
// behind the key, "FilePath=" takes the rest of the line (spaces included, the line end and a
// carriage return before it not). A later line overrides an earlier one; other lines are ignored.
//
// Bounds: a line longer than 4096 bytes and a width or height outside 1..16384 refuse the file,
// with the line's number in the error text.
//
// Pure functions: any thread.
#ifndef QVF_PLUGIN_VCAP_FILE_CAPTURE_FILE_CONFIG_H_
#define QVF_PLUGIN_VCAP_FILE_CAPTURE_FILE_CONFIG_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace QVF_CAPFILE {

enum { MAX_LINE_BYTES = 4096, MAX_SIDE = 16384 };

struct SCaptureFileConfig {
    int width = 0;  // 0: not in the file
    int height = 0;
    std::string path;
    bool hasPath = false;
};

// 0, or -1 with error set to what refused the text.
__attribute__((visibility("default"))) int ParseCaptureFileConfig(const char *text, size_t length, SCaptureFileConfig &config, std::string &error);
// The same over an open file (read to its end).
__attribute__((visibility("default"))) int ReadCaptureFileConfig(FILE *file, SCaptureFileConfig &config, std::string &error);

}  // namespace QVF_CAPFILE

#endif  // QVF_PLUGIN_VCAP_FILE_CAPTURE_FILE_CONFIG_H_
