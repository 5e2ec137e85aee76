// Random OSD descriptions and speaking tips through the description check and the tip insertion:
// whatever the check lets through, libavfilter must read as one drawtext filter with no textfile,
// and an accepted description with a tip inserted is checked again before it could be built.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "qvf/plugin/vidgrab/osd_text.h"

namespace {

// What libavfilter builds of an accepted description must be a lone drawtext without textfile.
void CheckBuilt(const std::string &description)
{
    AVFilterGraph *graph = avfilter_graph_alloc();
    AVFilterInOut *in = nullptr, *out = nullptr;
    if (avfilter_graph_parse2(graph, description.c_str(), &in, &out) >= 0) {
        if (graph->nb_filters != 1 || std::string(graph->filters[0]->filter->name) != "drawtext")
            __builtin_trap();
        uint8_t *v = nullptr;
        if (av_opt_get(graph->filters[0]->priv, "textfile", 0, &v) >= 0 && v && *v)
            __builtin_trap();
        av_free(v);
    }
    avfilter_inout_free(&in);
    avfilter_inout_free(&out);
    avfilter_graph_free(&graph);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    av_log_set_level(AV_LOG_QUIET);
    // drawtext asks fontconfig for a font on every build: a configuration of one font folder keeps
    // that cheap.
    static const char kConf[] = "/tmp/osd_description_fuzz_fonts.conf";
    if (FILE *f = std::fopen(kConf, "w")) {
        std::fputs("<?xml version=\"1.0\"?><fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir>"
                   "<cachedir>/tmp/osd_description_fuzz_cache</cachedir></fontconfig>\n",
                   f);
        std::fclose(f);
        setenv("FONTCONFIG_FILE", kConf, 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > QVF_OSD::MAX_DESCRIPTION)
        return 0;
    // The first byte splits the input into the tip and the description.
    const size_t tipLen = data[0] % 32 < size - 1 ? data[0] % 32 : size - 1;
    const std::string tip(reinterpret_cast<const char *>(data) + 1, tipLen);
    const std::string description(reinterpret_cast<const char *>(data) + 1 + tipLen, size - 1 - tipLen);
    if (QVF_OSD::IsAcceptedDescription(description))
        CheckBuilt(description);
    const std::string withTip = QVF_OSD::InsertTip(description, QVF_OSD::EscapeTip(tip));
    if (QVF_OSD::IsAcceptedDescription(withTip))
        CheckBuilt(withTip);
    return 0;
}
