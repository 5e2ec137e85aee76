// HTTP_XML_COMMON: how the SOAP services read XML that arrives over HTTP. Readers are made
// over a body (memory, or pulled through a read callback) with the encoding its XML
// declaration names; the documents go through the AXIOM layer, which fetches nothing, loads
// no DTD and expands no entity, and a document above MAX_XML_DOCUMENT bytes is refused before
// anything is parsed. SetErrorInfo is how a procedure tells why it failed; the SOAP server
// sends that text as the fault's description.
//
// Readers are made and freed per message by the calling service, with its environment; the
// body bytes are copied, so the caller's buffer may change afterwards. No locks: each
// environment is used by the thread of its service only.
#ifndef ORX_PROTOCOL_SOAP_ORX_HTTP_XML_COMMON_H_
#define ORX_PROTOCOL_SOAP_ORX_HTTP_XML_COMMON_H_

#include <cstdint>
#include <string>

#include "orx/base/orx_export.h"
#include "platform/axiom/axiom.h"

namespace HTTP_XML_COMMON {

enum {
    MAX_XML_DOCUMENT = 4 * 1024 * 1024,  // bytes of one SOAP document
    MAX_ENCODING_NAME = 40,
};

// The encoding an XML declaration at the start of text names (double or single quotes);
// empty when there is no declaration, no closing quote, or the name is not a plain charset
// name.
ORX_API std::string DeclaredEncoding(const char *text, uint32_t length);

// The context of XmlIoRead: the bytes still to deliver (null once all went out).
struct CXmlIoContext {
    const char *m_pText;
    uint32_t m_nLeft;
};

// Read callback over a CXmlIoContext: -2 when nothing is left; otherwise copies what is left
// or size - 1 bytes, whichever is less, writes a zero behind them and returns their count.
ORX_API int XmlIoRead(char *buffer, int size, void *context);

// A reader over the bytes (null with the environment's error text set when the document is
// over the cap or the parser cannot start).
ORX_API axiom_xml_reader *CreateXmlReaderForMemory(const char *text, uint32_t length, axutil_env_t *env);
// The same, the bytes pulled through XmlIoRead.
ORX_API axiom_xml_reader *CreateXmlReaderForIO(const char *text, uint32_t length, axutil_env_t *env);

// Stores code as the error number and the formatted text (255 characters at most) in the
// environment's message buffer; nothing when the environment has no error object or buffer.
ORX_API void SetErrorInfo(axutil_env_t *env, int code, const char *format, ...) __attribute__((format(printf, 3, 4)));
// The environment's error text ("" when none) and a way to empty it.
ORX_API const char *GetErrorInfo(const axutil_env_t *env);
ORX_API void ClearErrorInfo(axutil_env_t *env);

// True when the body is a SOAP envelope whose Body holds a Fault element as its first child
// (names compared by local name; reading stops there, so a body cut short behind the Fault's
// start tag still counts).
ORX_API bool HasSoapFault(const char *text, uint32_t length, axutil_env_t *env);

}  // namespace HTTP_XML_COMMON

#endif
