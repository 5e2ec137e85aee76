// Feeds arbitrary bytes to how the SOAP services read what peers send: the declared-encoding
// scan, both readers (memory and read callback) walked to the end, and the Fault check, on the
// text as it comes and inside an envelope. A fault written with the input as its description
// must read back as a fault.
#include "orx/base/orx_mem_alloc.h"
#include "orx/protocol/soap/orx_http_xml_common.h"
#include "orx/protocol/soap/orx_soap_fault.h"

#include <libxml/xmlerror.h>

#include <cstdint>
#include <string>

namespace {

const char kHead[] = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>";
const char kTail[] = "</s:Body></s:Envelope>";

void Walk(axiom_xml_reader *reader, axutil_env_t *env)
{
    if (!reader)
        return;
    for (int i = 0; i < 100000 && axiom_xml_reader_next(reader, env) != AXIOM_XML_READER_END; ++i) {
        axiom_my_buf buf{};
        axiom_xml_reader_new_get_name(reader, env, &buf);
        axiom_xml_reader_new_get_value(reader, env, &buf);
        const int n = axiom_xml_reader_get_attribute_count(reader, env);
        for (int a = 1; a <= n; ++a) {
            axiom_xml_reader_new_get_attribute_name_by_number(reader, env, a, &buf);
            axiom_xml_reader_new_get_attribute_value_by_number(reader, env, a, &buf);
        }
    }
    axiom_xml_reader_free(reader, env);
}

void Read(const std::string &text, axutil_env_t *env)
{
    const uint32_t len = static_cast<uint32_t>(text.size());
    (void)HTTP_XML_COMMON::DeclaredEncoding(text.data(), len);
    Walk(HTTP_XML_COMMON::CreateXmlReaderForMemory(text.data(), len, env), env);
    Walk(HTTP_XML_COMMON::CreateXmlReaderForIO(text.data(), len, env), env);
    (void)HTTP_XML_COMMON::HasSoapFault(text.data(), len, env);
}

void Quiet(void *, const char *, ...) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    xmlSetGenericErrorFunc(nullptr, &Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    axutil_env_t *env = OrxCreateEnv();
    if (!env)
        return 0;
    const std::string input(reinterpret_cast<const char *>(data), size);
    Read(input, env);
    Read(kHead + input + kTail, env);

    const std::string description = input.substr(0, 255);
    axiom_xml_writer *writer = WriteOrxSoapFault(env, size > 0 && (data[0] & 1), nullptr,
                                                 COrxString(description.c_str(), static_cast<unsigned>(description.size())));
    if (writer) {
        const char *doc = axiom_xml_writer_get_xml(writer, env);
        if (!HTTP_XML_COMMON::HasSoapFault(doc, axiom_xml_writer_get_xml_size(writer, env), env))
            __builtin_trap();
        axiom_xml_writer_free(writer, env);
    }
    OrxFreeEnv(env);
    return 0;
}
