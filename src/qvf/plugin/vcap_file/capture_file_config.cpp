/*
 * Turns configuration text, from memory or from an open file, into a size and a path. Both entry
 * points split at line feeds, count lines from 1 and send each line through the same cleaning and
 * key matching, so they refuse the same input. The first refused line ends the work, and whatever
 * earlier lines set stays in config.
 */
#include "qvf/plugin/vcap_file/capture_file_config.h"

#include <cstring>

namespace QVF_CAPFILE {

namespace {

// atoi's reading (blanks, a sign, digits), with the digits capped so nothing overflows.
long long LeadingNumber(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    // Digits are dropped once the value passes 1000000000: 99999999999 stops at 9999999999, still
    // far above MAX_SIDE and so refused. Without digits the result is 0, which is refused too.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value <= 1000000000LL)
            value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

int TakeLine(const std::string &line, unsigned number, SCaptureFileConfig &config, std::string &error)
{
    static const char *const kSides[] = {"Width=", "Height="};
    // A key counts anywhere in the line, and the order of these tests decides, not the position:
    // "FilePath=/a/Width=5" sets the width to 5 and no path.
    for (int side = 0; side < 2; ++side) {
        const size_t at = line.find(kSides[side]);
        if (at == std::string::npos)
            continue;
        const long long value = LeadingNumber(line.substr(at + std::strlen(kSides[side])));
        if (value < 1 || value > MAX_SIDE) {
            error = "line " + std::to_string(number) + ": " + line.substr(0, 64) + " is outside 1.." +
                    std::to_string(MAX_SIDE);
            return -1;
        }
        (side == 0 ? config.width : config.height) = static_cast<int>(value);
        return 0;
    }
    const size_t at = line.find("FilePath=");
    if (at != std::string::npos) {
        config.path = line.substr(at + 9);
        // Tells an empty FilePath= from a file without the key.
        config.hasPath = true;
    }
    return 0;
}

}  // namespace

namespace {

int TakeRawLine(std::string line, unsigned number, SCaptureFileConfig &config, std::string &error)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // A zero byte ends the line, as the C library's string functions read it.
    const size_t zero = line.find('\0');
    if (zero != std::string::npos)
        line.resize(zero);
    return TakeLine(line, number, config, error);
}

std::string TooLong(unsigned number)
{
    return "line " + std::to_string(number) + " is longer than " + std::to_string(MAX_LINE_BYTES) + " bytes";
}

}  // namespace

int ParseCaptureFileConfig(const char *text, size_t length, SCaptureFileConfig &config, std::string &error)
{
    unsigned number = 0;
    size_t start = 0;
    // Null text reads as empty and succeeds.
    while (text && start < length) {
        const void *nl = std::memchr(text + start, '\n', length - start);
        const size_t end = nl ? static_cast<size_t>(static_cast<const char *>(nl) - text) : length;
        ++number;
        if (end - start > MAX_LINE_BYTES) {
            error = TooLong(number);
            return -1;
        }
        if (TakeRawLine(std::string(text + start, end - start), number, config, error) != 0)
            return -1;
        // Steps over the line feed; after a last line without one it passes length and ends the
        // loop.
        start = end + 1;
    }
    return 0;
}

int ReadCaptureFileConfig(FILE *file, SCaptureFileConfig &config, std::string &error)
{
    if (!file) {
        error = "no file";
        return -1;
    }
    std::string line;
    unsigned number = 0;
    // c is an int so that a byte of 0xFF is not taken for EOF.
    for (int c; (c = std::getc(file)) != EOF;) {
        if (c != '\n') {
            // Tested before the byte is added, so the buffer never exceeds the limit. number
            // counts finished lines, hence the + 1.
            if (line.size() == MAX_LINE_BYTES) {
                error = TooLong(number + 1);
                return -1;
            }
            line.push_back(static_cast<char>(c));
            continue;
        }
        if (TakeRawLine(line, ++number, config, error) != 0)
            return -1;
        line.clear();
    }
    // The last line may lack a line feed.
    if (!line.empty() && TakeRawLine(line, ++number, config, error) != 0)
        return -1;
    return 0;
}

}  // namespace QVF_CAPFILE
