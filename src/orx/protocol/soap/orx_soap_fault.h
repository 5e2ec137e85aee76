// SOAP 1.1 and 1.2 faults and the envelope that carries them, written through the AXIOM
// writer by the element rules of the binding wrappers: an element with a namespace and a
// prefix is written with both (the namespace declared once), one with a namespace but no
// prefix takes the prefix already declared for it or a new "ns_<n>", one without namespace
// has no prefix; CR LF follows the start tag of an element with children and every end tag;
// an absent optional element is written empty; integers in decimal.
//
// The fault types are templates over the detail type (this system uses int). Everything here
// is plain data and free functions; used by one thread at a time.
#ifndef ORX_PROTOCOL_SOAP_ORX_SOAP_FAULT_H_
#define ORX_PROTOCOL_SOAP_ORX_SOAP_FAULT_H_

#include <string>
#include <utility>
#include <vector>

#include "orx/base/orx_export.h"
#include "orx/base/orx_string.h"
#include "orx/codec/xml_codec/xml_codec.h"
#include "platform/axiom/axiom.h"

// Envelope namespaces of the two versions and of XML Schema instances.
#define ORX_SOAP11_ENVELOPE_NS "http://schemas.xmlsoap.org/soap/envelope/"
#define ORX_SOAP12_ENVELOPE_NS "http://www.w3.org/2003/05/soap-envelope"
#define ORX_XSI_NS "http://www.w3.org/2001/XMLSchema-instance"

// An element that may be absent.
template <class T>
struct CSoapOptional {
    void Set(const T &value)
    {
        m_value = value;
        m_bPresent = true;
    }
    bool m_bPresent = false;
    T m_value{};
};

// Writes elements by the rules above; the first failing call makes every later one fail.
class ORX_API CSoapXmlWriter {
public:
    CSoapXmlWriter(axiom_xml_writer *writer, axutil_env_t *env) : m_pWriter(writer), m_pEnv(env) {}

    // An element with children (its start tag, then CR LF).
    bool Start(const char *name, const char *ns = nullptr, const char *prefix = nullptr);
    // The start tag alone, so that declarations can follow; Break ends the line.
    bool Begin(const char *name, const char *ns = nullptr, const char *prefix = nullptr);
    bool Break();
    // Declares a prefix on the element begun last.
    bool Namespace(const char *prefix, const char *ns);
    // The end tag and CR LF.
    bool End();
    // <name>text</name> CR LF; an empty text gives an empty element.
    bool Simple(const char *name, const char *ns, const char *prefix, const COrxString &text);
    bool Simple(const char *name, const char *ns, const char *prefix, int value);
    // An absent optional element.
    bool Empty(const char *name, const char *ns = nullptr, const char *prefix = nullptr);
    bool Ok() const { return m_bOk; }

private:
    bool Check(axis2_status_t status);
    const char *PrefixOf(const std::string &ns) const;

    axiom_xml_writer *m_pWriter;
    axutil_env_t *m_pEnv;
    std::vector<std::pair<std::string, std::string>> m_prefixes;  // namespace, prefix
    int m_nCounter = 0;
    bool m_bOk = true;
};

struct CSoapSubFaultCode {
    COrxString m_strValue;
};

struct CSoapFaultCode {
    COrxString m_strValue;
    CSoapOptional<CSoapSubFaultCode> m_subcode;
};

struct CSoapFaultReason {
    std::vector<COrxString> m_texts;
};

// "Fault" in the SOAP 1.1 namespace; its children have no namespace.
template <class D>
struct CSoap11Fault {
    COrxString m_strFaultCode;
    CSoapOptional<COrxString> m_faultString;
    CSoapOptional<COrxString> m_faultActor;
    CSoapOptional<D> m_detail;

    bool Write(CSoapXmlWriter &w, const char *ns) const
    {
        w.Start("Fault", ns);
        w.Simple("faultcode", nullptr, nullptr, m_strFaultCode);
        WriteOptional(w, "faultstring", m_faultString);
        WriteOptional(w, "faultactor", m_faultActor);
        WriteOptional(w, "detail", m_detail);
        return w.End();
    }

private:
    template <class T>
    static void WriteOptional(CSoapXmlWriter &w, const char *name, const CSoapOptional<T> &item)
    {
        if (item.m_bPresent)
            w.Simple(name, nullptr, nullptr, item.m_value);
        else
            w.Empty(name);
    }
};

// "Fault" with every element in the SOAP 1.2 namespace.
template <class D>
struct CSoap12Fault {
    CSoapFaultCode m_code;
    CSoapOptional<CSoapFaultReason> m_reason;
    CSoapOptional<D> m_detail;

    bool Write(CSoapXmlWriter &w, const char *ns) const
    {
        w.Start("Fault", ns);
        w.Start("Code", ns);
        w.Simple("Value", ns, nullptr, m_code.m_strValue);
        if (m_code.m_subcode.m_bPresent) {
            w.Start("Subcode", ns);
            w.Simple("Value", ns, nullptr, m_code.m_subcode.m_value.m_strValue);
            w.End();
        } else {
            w.Empty("Subcode", ns);
        }
        w.End();
        if (!m_reason.m_bPresent) {
            w.Empty("Reason", ns);
        } else {
            w.Start("Reason", ns);
            if (m_reason.m_value.m_texts.empty())
                w.Empty("Text", ns);
            for (const COrxString &text : m_reason.m_value.m_texts)
                w.Simple("Text", ns, nullptr, text);
            w.End();
        }
        if (m_detail.m_bPresent)
            w.Simple("Detail", ns, nullptr, m_detail.m_value);
        else
            w.Empty("Detail", ns);
        return w.End();
    }
};

// The fault's envelope: Envelope (with "xmlns:xsi") holding Body holding the content, no
// Header. Returns a writer holding the whole document (declaration with the encoding, or
// none when encoding is null or empty), which the caller frees; null when a name or a text
// cannot be written in that encoding.
template <class F>
axiom_xml_writer *WriteSoapNoHeadEnvelope(axutil_env_t *env, const char *ns, const char *prefix,
                                          const char *encoding, const F &content)
{
    axiom_xml_writer *writer = axiom_xml_writer_create_for_memory(
        env, encoding && *encoding ? encoding : nullptr, AXIS2_TRUE, 0, AXIS2_XML_PARSER_TYPE_BUFFER);
    if (!writer)
        return nullptr;
    CSoapXmlWriter w(writer, env);
    bool ok = axiom_xml_writer_write_start_document(writer, env) == AXIS2_SUCCESS;
    if (ok) {
        w.Begin("Envelope", ns, prefix);
        w.Namespace("xsi", ORX_XSI_NS);
        w.Break();
        w.Start("Body", ns, prefix);
        content.Write(w, ns);
        w.End();
        w.End();
        ok = w.Ok() && axiom_xml_writer_write_end_document(writer, env) == AXIS2_SUCCESS;
    }
    if (!ok) {
        axiom_xml_writer_free(writer, env);
        return nullptr;
    }
    return writer;
}

// The fault the SOAP server sends: 1.2 with Code/Value "env:Receiver" and the description as
// the one Reason/Text, or 1.1 with faultcode "Server" and the description as faultstring.
ORX_API axiom_xml_writer *WriteOrxSoapFault(axutil_env_t *env, bool soap12, const char *encoding,
                                            const COrxString &description);

#endif
