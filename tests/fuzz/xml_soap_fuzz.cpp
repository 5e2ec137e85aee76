// Feeds arbitrary text to the SOAP reader: the head and body steps, then the RPC tree decoder,
// its reference resolution and a walk that binds every node. The text is read as it comes and
// also inside a SOAP envelope, so the body steps reach the tree decoder.
#include "orx/base/orx_mem_alloc.h"
#include "orx/codec/xml_codec/xml_codec.h"

#include <libxml/xmlerror.h>

#include <cstdint>
#include <string>

namespace {

const char kHead[] = "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>";
const char kTail[] = "</e:Body></e:Envelope>";

struct Reader {
    explicit Reader(std::string &text)
    {
        env = OrxCreateEnv();
        reader = axiom_xml_reader_create_for_memory(env, &text[0], static_cast<int>(text.size()), nullptr,
                                                    AXIS2_XML_PARSER_TYPE_BUFFER);
    }
    ~Reader()
    {
        if (reader)
            axiom_xml_reader_free(reader, env);
        OrxFreeEnv(env);
    }
    axutil_env_t *env;
    axiom_xml_reader *reader;
};

void DecodeAndWalk(std::string text)
{
    Reader r(text);
    if (!r.env || !r.reader)
        return;
    axiom_my_buf name{};
    if (SOAP_CODE::GetSoapBodyBaseNodeLocalName(name, r.reader, r.env) <= 0)
        return;
    CXmlNode root;
    if (RPC_XML_CODEC::DecodeCodeToTree(root, r.reader, r.env) == 0 &&
        RPC_XML_CODEC::AdjustTree(root, root.m_pNextSibling) == 0) {
        CXmlNode *cursor = root.m_pNextSibling;
        // A walk visits each node a bounded number of times even when references share nodes.
        for (int steps = 0; cursor != nullptr && steps < 100000; ++steps) {
            COrxString text;
            if (RpcXmlBindAttr(text, cursor, r.env) != 0 && cursor != nullptr)
                RPC_XML_CODEC::GetNextNode(cursor);
        }
    }
    RPC_XML_CODEC::FreeXmlTree(root.m_pNextSibling);
}

void ReadHead(std::string text)
{
    Reader r(text);
    if (!r.env || !r.reader)
        return;
    axiom_my_buf name{};
    int event = 0;
    SOAP_CODE::GetSoapHeadBaseNodeLocalNameEx(name, event, r.reader, r.env);
    orx_xml_reader_wrapper wrapper{r.reader, event};
    for (int i = 0; i < 64; ++i) {
        ORX::COrxBuffer local;
        if (GetLocalName(local, wrapper, r.env) != 0)
            break;
        COrxFreeNodeQueue<CXmlWrapperBase::CAttribute> attributes;
        PushAttribute(&attributes, wrapper, r.env);
        COrxString value;
        if (XmlBindAttr(value, wrapper, r.env) == -1)
            break;
    }
}

} // namespace

void Quiet(void *, const char *, ...) {}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // libxml2 prints every complaint about bad input; the fuzzer makes millions.
    xmlSetGenericErrorFunc(nullptr, &Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    DecodeAndWalk(input);
    DecodeAndWalk(kHead + input + kTail);
    ReadHead(input);
    return 0;
}
