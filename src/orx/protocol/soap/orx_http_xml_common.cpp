/*
 * Turns the bytes of a SOAP body into an AXIOM pull reader and looks in such a reader for a SOAP
 * fault. Both ways of making a reader check the size first, then gather the bytes in a string,
 * take the encoding from its XML declaration and create the reader. Failures on the way come back
 * as null, with a number and text left in the caller's environment, which is the state these
 * functions share. HasSoapFault builds its own reader, walks it element by element and frees it.
 */
#include "orx/protocol/soap/orx_http_xml_common.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "orx/base/orx_mem_alloc.h"

namespace HTTP_XML_COMMON {

namespace {

bool IsCharsetChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':' || c == '+';
}

// True means refuse, with the error already set. A document of exactly 4194304 bytes passes, one
// byte more does not. Callers ask before copying the text.
bool OverCap(uint32_t length, axutil_env_t *env)
{
    if (length <= MAX_XML_DOCUMENT)
        return false;
    SetErrorInfo(env, AXIS2_ERROR_XML_READER, "The XML document of %u bytes is larger than %u bytes.", length,
                 static_cast<unsigned>(MAX_XML_DOCUMENT));
    return true;
}

axiom_xml_reader *MakeReader(const std::string &text, axutil_env_t *env)
{
    const std::string encoding = DeclaredEncoding(text.data(), static_cast<uint32_t>(text.size()));
    // The reader copies the bytes; the container is only read.
    axiom_xml_reader *reader =
        axiom_xml_reader_create_for_memory(env, const_cast<char *>(text.data()), static_cast<int>(text.size()),
                                           encoding.empty() ? nullptr : encoding.c_str(), AXIS2_XML_PARSER_TYPE_BUFFER);
    if (!reader)
        SetErrorInfo(env, AXIS2_ERROR_XML_READER, "Failed to create the XML reader.");
    return reader;
}

// The next start or empty element from where the reader stands: its event, -1 at the end.
int NextElement(axiom_xml_reader *reader, axutil_env_t *env, std::string &name)
{
    for (;;) {
        const int event = axiom_xml_reader_next(reader, env);
        if (event == AXIOM_XML_READER_END)
            return -1;
        // End elements are returned too, since HasSoapFault needs them to count depth; text,
        // comments and other events are skipped.
        if (event == AXIOM_XML_READER_START_ELEMENT || event == AXIOM_XML_READER_EMPTY_ELEMENT ||
            event == AXIOM_XML_READER_END_ELEMENT) {
            axiom_my_buf buf{};
            axiom_xml_reader_new_get_name(reader, env, &buf);
            name.assign(buf.buf ? buf.buf : "", buf.buf ? static_cast<size_t>(buf.len) : 0);
            return event;
        }
    }
}

}  // namespace

std::string DeclaredEncoding(const char *text, uint32_t length)
{
    static const char kStart[] = "<?xml ";
    static const char kName[] = " encoding=";
    // The space ending kStart keeps out other instructions such as "<?xml-stylesheet". The minus 1
    // drops the literal's terminating zero.
    if (!text || length < sizeof kStart - 1 || std::memcmp(text, kStart, sizeof kStart - 1) != 0)
        return std::string();
    // Only the declaration itself is looked at, never the document behind it.
    const std::string head(text, length < 512 ? length : 512);
    const size_t close = head.find("?>");
    const std::string decl = head.substr(0, close);
    const size_t at = decl.find(kName);
    if (at == std::string::npos || at + sizeof kName - 1 >= decl.size())
        return std::string();
    // For <?xml version="1.0" encoding="UTF-8"?>, at is 19, open is 29 (the quote) and end is 35,
    // so the name has 35 - 29 - 1 = 5 characters.
    const size_t open = at + sizeof kName - 1;
    const char quote = decl[open];
    if (quote != '"' && quote != '\'')
        return std::string();
    const size_t end = decl.find(quote, open + 1);
    if (end == std::string::npos || end == open + 1 || end - open - 1 > MAX_ENCODING_NAME)
        return std::string();
    std::string name = decl.substr(open + 1, end - open - 1);
    for (char c : name)
        if (!IsCharsetChar(c))
            return std::string();
    return name;
}

int XmlIoRead(char *buffer, int size, void *context)
{
    CXmlIoContext *ctx = static_cast<CXmlIoContext *>(context);
    if (!ctx || !ctx->m_pText)
        return -2;
    if (!buffer || size < 2)
        return -1;
    // Strictly less, so that the last piece and its zero both fit. With size 4096 and 5000 bytes,
    // the calls return 4095, then 905, then -2.
    if (ctx->m_nLeft < static_cast<uint32_t>(size)) {
        const uint32_t n = ctx->m_nLeft;
        std::memcpy(buffer, ctx->m_pText, n);
        buffer[n] = '\0';
        // The null pointer marks the end, not the zero count: an empty text first returns 0 and
        // then -2.
        ctx->m_pText = nullptr;
        ctx->m_nLeft = 0;
        return static_cast<int>(n);
    }
    const uint32_t n = static_cast<uint32_t>(size) - 1;
    std::memcpy(buffer, ctx->m_pText, n);
    buffer[n] = '\0';
    ctx->m_pText += n;
    ctx->m_nLeft -= n;
    return static_cast<int>(n);
}

axiom_xml_reader *CreateXmlReaderForMemory(const char *text, uint32_t length, axutil_env_t *env)
{
    if (OverCap(length, env))
        return nullptr;
    return MakeReader(std::string(text ? text : "", text ? length : 0), env);
}

axiom_xml_reader *CreateXmlReaderForIO(const char *text, uint32_t length, axutil_env_t *env)
{
    if (OverCap(length, env))
        return nullptr;
    CXmlIoContext ctx{text ? text : "", text ? length : 0};
    std::string all;
    all.reserve(ctx.m_nLeft);
    char chunk[4096];
    for (;;) {
        const int n = XmlIoRead(chunk, static_cast<int>(sizeof chunk), &ctx);
        // A count of 0 does not stop the loop; the negative result after the last piece does.
        if (n < 0)
            break;
        all.append(chunk, static_cast<size_t>(n));
    }
    return MakeReader(all, env);
}

void SetErrorInfo(axutil_env_t *env, int code, const char *format, ...)
{
    // Without a message buffer the error number stays unchanged as well.
    if (!env || !env->error || !env->error->message || !format)
        return;
    env->error->error_number = code;
    va_list args;
    va_start(args, format);
    std::vsnprintf(env->error->message, ORX_ENV_ERROR_BUFFER_SIZE, format, args);
    va_end(args);
}

const char *GetErrorInfo(const axutil_env_t *env)
{
    return env ? axutil_error_get_message(env->error) : "";
}

void ClearErrorInfo(axutil_env_t *env)
{
    if (!env || !env->error)
        return;
    env->error->error_number = AXIS2_ERROR_NONE;
    // The number is reset even when there is no buffer.
    if (env->error->message)
        env->error->message[0] = '\0';
}

bool HasSoapFault(const char *text, uint32_t length, axutil_env_t *env)
{
    axiom_xml_reader *reader = CreateXmlReaderForMemory(text, length, env);
    // False also covers a body for which no reader could be made; the environment's error text
    // then tells why.
    if (!reader)
        return false;
    // Envelope as the root, Body as its child (a Header may come first), Fault as Body's first
    // child element.
    std::string name;
    bool fault = false;
    int event = NextElement(reader, env, name);
    if (event == AXIOM_XML_READER_START_ELEMENT && name == "Envelope") {
        // Counts the open elements below Envelope. A Header raises it to 1 and its end tag brings
        // it back to 0, so a Body nested inside the Header is not taken for the real one.
        int depth = 0;
        while ((event = NextElement(reader, env, name)) != -1) {
            if (event == AXIOM_XML_READER_END_ELEMENT) {
                // An end tag at depth 0 is Envelope's own.
                if (depth-- == 0)
                    break;  // the Envelope ended without a Body
                continue;
            }
            if (depth == 0 && event == AXIOM_XML_READER_START_ELEMENT && name == "Body") {
                // For a Body with no child elements this yields Body's end tag, so fault stays
                // false.
                event = NextElement(reader, env, name);
                fault = (event == AXIOM_XML_READER_START_ELEMENT || event == AXIOM_XML_READER_EMPTY_ELEMENT) &&
                        name == "Fault";
                break;
            }
            if (event == AXIOM_XML_READER_START_ELEMENT)
                ++depth;
        }
    }
    axiom_xml_reader_free(reader, env);
    return fault;
}

}  // namespace HTTP_XML_COMMON
