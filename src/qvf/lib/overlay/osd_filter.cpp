/*
 * Turns a drawtext option list into a filter description whose font can be opened on this machine.
 * MakeOsdFilter cuts the font name out of the list and passes it, then a few stock names, to
 * FindFontFile, which searches fontconfig's list. If that finds nothing, it falls back to
 * fontconfig's sans-serif match and then to a fixed path. The result is escaped and put back where
 * the name stood. Paths are tested for read access before they are taken.
 */
#include "qvf/lib/overlay/osd_filter.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>
#include <unistd.h>

namespace QVF_OVERLAY {

namespace {

// The font file of fonts-dejavu-core, for an overlay whose font nothing else gives.
const char kFallbackFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";


// fontconfig's best match for sans-serif: always a file when any font is installed.
std::string BestSansFont()
{
    if (!FcInit())
        return std::string();
    std::string found;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("sans-serif"));
    if (!pattern)
        return found;
    // FcFontMatch expects a pattern that has been through both substitutions; without them the
    // match could miss the configured aliases and defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcChar8 *file = nullptr;
    // The file string belongs to the match, so it is copied into found before the match is
    // destroyed.
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file &&
        ::access(reinterpret_cast<const char *>(file), R_OK) == 0)
        found = reinterpret_cast<const char *>(file);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return found;
}

} // namespace

std::string FindFontFile(const std::string &name)
{
    // Both slash kinds count, so "fonts\msyh.ttf" is searched as "msyh.ttf". A name ending in a
    // slash leaves nothing and finds nothing.
    const size_t slash = name.find_last_of("/\\");
    const std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
    if (base.empty() || !FcInit())
        return std::string();
    std::string found;
    // A pattern without properties matches every font; the object set limits each answer to its
    // file path.
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, static_cast<char *>(nullptr));
    FcFontSet *fonts = FcFontList(nullptr, pattern, objects);
    for (int i = 0; fonts && i < fonts->nfont && found.empty(); ++i) {
        FcChar8 *file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file)
            continue;
        const std::string path = reinterpret_cast<const char *>(file);
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
        // path.
        const std::string fileName = path.substr(path.find_last_of('/') + 1);
        if (strcasecmp(fileName.c_str(), base.c_str()) == 0 && ::access(path.c_str(), R_OK) == 0)
            found = path;
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// For example "C:/a,b.ttf" becomes "C\\:/a\,b.ttf": the graph parser reduces it to "C\:/a,b.ttf",
// and the option parser to the path itself.
std::string EscapeFilterValue(const std::string &path)
{
    std::string out;
    for (char c : path) {
        if (c == '\\')
            out += "\\\\\\\\";
        else if (c == ':' || c == '\'')
            out += std::string("\\\\") + c;
        else if (c == ',' || c == ';' || c == '[' || c == ']')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

std::string MakeOsdFilter(const std::string &osd)
{
    if (osd.empty())
        return osd;
    static const char kKey[] = "fontfile=";
    const size_t key = osd.find(kKey);
    size_t nameEnd = std::string::npos;
    std::string name = "stsong.ttf";
    if (key != std::string::npos) {
        // In "text=hi:fontfile=msyh.ttf:x=10" key is 8, start 17 and nameEnd 25, so ":x=10" is
        // kept behind the new font.
        const size_t start = key + sizeof kKey - 1;
        nameEnd = osd.find(':', start);
        name = osd.substr(start, nameEnd == std::string::npos ? std::string::npos : nameEnd - start);
    }
    std::string font;
    for (const std::string &candidate : {name, std::string("msyh.ttf"), std::string("stsong.ttf"),
                                         std::string("tahoma.ttf"), std::string("times.ttf"),
                                         std::string("DejaVuSans.ttf")}) {
        font = FindFontFile(candidate);
        if (!font.empty())
            break;
    }
    // None of them: the bare name would make the filter fail to build, so no text would draw.
    if (font.empty())
        font = BestSansFont();
    // No font configuration at all: the DejaVu file scripts/deps.sh installs stands in.
    if (font.empty() && ::access(kFallbackFont, R_OK) == 0)
        font = kFallbackFont;
    if (font.empty())
        font = name;
    font = EscapeFilterValue(font);
    if (key == std::string::npos)
        return "drawtext=" + osd + ":fontfile=" + font;
    return "drawtext=" + osd.substr(0, key + sizeof kKey - 1) + font +
           (nameEnd == std::string::npos ? std::string() : osd.substr(nameEnd));
}

} // namespace QVF_OVERLAY
