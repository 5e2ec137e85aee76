/*
 * Builds SOAP fault documents through an AXIOM writer. WriteOrxSoapFault fills a fault record for
 * the chosen version and passes it to the envelope template, which writes it element by element
 * through one CSoapXmlWriter. Results pass through Check into one shared flag, so callers may
 * ignore single results and test the flag at the end. Elements must nest: End closes what Begin or
 * Start opened.
 */
#include "orx/protocol/soap/orx_soap_fault.h"

#include <cstdio>

bool CSoapXmlWriter::Check(axis2_status_t status)
{
    // The flag only goes from true to false, so a success after an earlier failure still returns
    // false.
    if (status != AXIS2_SUCCESS)
        m_bOk = false;
    return m_bOk;
}

const char *CSoapXmlWriter::PrefixOf(const std::string &ns) const
{
    for (const auto &entry : m_prefixes)
        if (entry.first == ns)
            return entry.second.c_str();
    return nullptr;
}

bool CSoapXmlWriter::Begin(const char *name, const char *ns, const char *prefix)
{
    if (!m_bOk)
        return false;
    if (!ns)
        return Check(axiom_xml_writer_write_start_element(m_pWriter, m_pEnv, name));
    // A copy, because Namespace appends to m_prefixes and may move the strings that PrefixOf
    // points into.
    std::string use;
    if (const char *known = PrefixOf(ns))
        use = known;
    // With prefix "env", Envelope finds no known prefix and declares it; Body then finds "env"
    // equal to its own and takes the else branch, with no second declaration.
    if (prefix && *prefix && use != prefix)
        use = prefix;  // a prefix of its own: declared here
    else if (!use.empty())
        return Check(axiom_xml_writer_write_start_element_with_namespace_prefix(m_pWriter, m_pEnv, name, nullptr,
                                                                                use.c_str()));
    if (use.empty()) {
        char made[32];
        // Counts up first, so the first made prefix is "ns_1".
        std::snprintf(made, sizeof made, "ns_%d", ++m_nCounter);
        use = made;
    }
    // The declaration is written as the start tag's first attribute, so that it leads.
    return Check(axiom_xml_writer_write_start_element_with_namespace_prefix(m_pWriter, m_pEnv, name, nullptr,
                                                                            use.c_str())) &&
           Namespace(use.c_str(), ns);
}

bool CSoapXmlWriter::Start(const char *name, const char *ns, const char *prefix)
{
    return Begin(name, ns, prefix) && Break();
}

bool CSoapXmlWriter::Break()
{
    return m_bOk && Check(axiom_xml_writer_write_raw(m_pWriter, m_pEnv, "\r\n"));
}

bool CSoapXmlWriter::Namespace(const char *prefix, const char *ns)
{
    if (!m_bOk)
        return false;
    m_prefixes.emplace_back(ns, prefix);
    return Check(axiom_xml_writer_write_namespace(m_pWriter, m_pEnv, prefix, ns));
}

bool CSoapXmlWriter::End()
{
    return m_bOk && Check(axiom_xml_writer_write_end_element(m_pWriter, m_pEnv)) && Break();
}

bool CSoapXmlWriter::Simple(const char *name, const char *ns, const char *prefix, const COrxString &text)
{
    if (!Begin(name, ns, prefix))
        return false;
    if (text.length() != 0)
        Check(axiom_xml_writer_new_write_characters(m_pWriter, m_pEnv, text.c_str(),
                                                    static_cast<unsigned>(text.length())));
    return End();
}

bool CSoapXmlWriter::Simple(const char *name, const char *ns, const char *prefix, int value)
{
    // Room for the longest 32-bit value, "-2147483648": 11 characters and the terminator.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    return Simple(name, ns, prefix, COrxString(digits));
}

bool CSoapXmlWriter::Empty(const char *name, const char *ns, const char *prefix)
{
    return Begin(name, ns, prefix) && End();
}

axiom_xml_writer *WriteOrxSoapFault(axutil_env_t *env, bool soap12, const char *encoding,
                                    const COrxString &description)
{
    if (soap12) {
        CSoap12Fault<int> fault;
        // The prefix in this text must match the "env" passed to the envelope below, which
        // declares it.
        fault.m_code.m_strValue = "env:Receiver";
        CSoapFaultReason reason;
        reason.m_texts.push_back(description);
        fault.m_reason.Set(reason);
        return WriteSoapNoHeadEnvelope(env, ORX_SOAP12_ENVELOPE_NS, "env", encoding, fault);
    }
    // faultactor and detail stay unset, so they are written as empty elements.
    CSoap11Fault<int> fault;
    fault.m_strFaultCode = "Server";
    fault.m_faultString.Set(description);
    return WriteSoapNoHeadEnvelope(env, ORX_SOAP11_ENVELOPE_NS, "soapenv", encoding, fault);
}
