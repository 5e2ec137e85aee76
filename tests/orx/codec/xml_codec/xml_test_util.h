// A reader over a text with its own environment.
#ifndef TESTS_ORX_CODEC_XML_CODEC_XML_TEST_UTIL_H_
#define TESTS_ORX_CODEC_XML_CODEC_XML_TEST_UTIL_H_

#include "orx/codec/xml_codec/xml_codec.h"
#include "orx/base/orx_mem_alloc.h"

#include <gtest/gtest.h>

#include <string>

// Owns an environment and the reader built on it, and lends that reader to wrapper. Only a pointer
// into xml is passed on; no copy of the text is kept here.
struct XmlDoc {
    explicit XmlDoc(const std::string &xml)
    {
        env = OrxCreateEnv();
        reader = axiom_xml_reader_create_for_memory(env, const_cast<char *>(xml.data()),
                                                    static_cast<int>(xml.size()), nullptr,
                                                    AXIS2_XML_PARSER_TYPE_BUFFER);
        wrapper.reader = reader;
        wrapper.event = 0;
    }
    ~XmlDoc()
    {
        // The reader goes first because freeing it needs the environment. wrapper.reader is the
        // same pointer, so it is not freed again.
        axiom_xml_reader_free(reader, env);
        OrxFreeEnv(env);
    }
    XmlDoc(const XmlDoc &) = delete;
    XmlDoc &operator=(const XmlDoc &) = delete;

    // Moves the wrapper to the next start or empty element named name.
    bool MoveTo(const std::string &name)
    {
        for (;;) {
            if (XML_CODEC::MoveToBaseNode(reader, wrapper.event, env) != 0)
                return false;
            // An element of another name only sends the loop round again; on a match the reader
            // stays where it is.
            if (XML_CODEC::IsQNameEqual(reader, env, name.c_str(),
                                        static_cast<unsigned>(name.size())))
                return true;
        }
    }
    std::string Error()
    {
        COrxString text;
        GetOrxXmlCodecErrorInfo(env, text);
        return text.c_str();
    }

    axutil_env_t *env = nullptr;
    axiom_xml_reader *reader = nullptr;
    orx_xml_reader_wrapper wrapper{};
};

inline std::string ViewText(const axiom_my_buf &v)
{
    // A null buffer gives a marker and a buffer of length 0 an empty text, so a test can tell them
    // apart.
    return v.buf != nullptr ? std::string(v.buf, static_cast<size_t>(v.len)) : std::string("<null>");
}

inline std::string Str(const COrxString &s)
{
    // Passing the length keeps NULs inside the text, where Error() would stop at the first.
    return std::string(s.c_str(), s.length());
}

#endif
