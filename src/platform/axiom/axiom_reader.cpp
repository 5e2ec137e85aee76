#include "platform/axiom/axiom.h"
#include "platform/axiom/axiom_internal.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// No DTD loading, no entity substitution, no default attributes from a DTD,
// no network: external entities stay unexpanded references. CDATA sections
// arrive as ordinary text.
constexpr int kReaderOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;

void SetError(const axutil_env_t *env, int code)
{
    if (env != nullptr && env->error != nullptr)
        env->error->error_number = code;
}

void FillView(axiom_my_buf *out, const std::string *text)
{
    if (out == nullptr)
        return;
    if (text != nullptr) {
        out->buf = text->data();
        out->len = static_cast<int>(text->size());
    } else {
        out->buf = nullptr;
        out->len = 0;
    }
}

std::string Text(const xmlChar *s)
{
    return s != nullptr ? std::string(reinterpret_cast<const char *>(s)) : std::string();
}

} // namespace

struct axiom_xml_reader {
    std::string input; // the parser reads this copy, so the caller's buffer may go
    xmlTextReaderPtr xr = nullptr;
    int event = AXIOM_XML_READER_START_DOCUMENT;
    bool ended = false;

    // Snapshot of the current event; the views handed out point here.
    bool hasName = false;
    std::string name;
    bool hasValue = false;
    std::string value;
    std::vector<std::pair<std::string, std::string>> attributes;

    std::string error;

    void Clear()
    {
        hasName = false;
        name.clear();
        hasValue = false;
        value.clear();
        attributes.clear();
    }
};

namespace {

void OnParserError(void *arg, xmlErrorPtr err)
{
    auto *reader = static_cast<axiom_xml_reader *>(arg);
    if (reader == nullptr || err == nullptr || !reader->error.empty())
        return;
    std::string msg = err->message != nullptr ? err->message : "XML parse error";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r'))
        msg.pop_back();
    reader->error = "line " + std::to_string(err->line) + ": " + msg;
}

void TakeElement(axiom_xml_reader *reader)
{
    xmlTextReaderPtr xr = reader->xr;
    reader->hasName = true;
    reader->name = Text(xmlTextReaderConstLocalName(xr));
    if (xmlTextReaderHasAttributes(xr) != 1)
        return;
    while (xmlTextReaderMoveToNextAttribute(xr) == 1) {
        if (xmlTextReaderIsNamespaceDecl(xr) == 1)
            continue;
        reader->attributes.emplace_back(Text(xmlTextReaderConstLocalName(xr)),
                                        Text(xmlTextReaderConstValue(xr)));
    }
    xmlTextReaderMoveToElement(xr);
}

const std::pair<std::string, std::string> *Attribute(axiom_xml_reader *reader, int i)
{
    if (reader == nullptr || i < 1 || static_cast<size_t>(i) > reader->attributes.size())
        return nullptr;
    return &reader->attributes[static_cast<size_t>(i) - 1];
}

} // namespace

extern "C" {

axiom_xml_reader_t *axiom_xml_reader_create_for_memory(const axutil_env_t *env, void *container,
                                                       int size, const axis2_char_t *encoding,
                                                       int type)
{
    (void)type;
    if (container == nullptr || size < 0) {
        SetError(env, AXIS2_ERROR_INVALID_NULL_PARAM);
        return nullptr;
    }
    axiom_layer::InitLibxml();
    auto *reader = new (std::nothrow) axiom_xml_reader;
    if (reader == nullptr) {
        SetError(env, AXIS2_ERROR_NO_MEMORY);
        return nullptr;
    }
    reader->input.assign(static_cast<const char *>(container), static_cast<size_t>(size));
    reader->xr = xmlReaderForMemory(reader->input.data(), size, nullptr, encoding, kReaderOptions);
    if (reader->xr == nullptr) {
        delete reader;
        SetError(env, AXIS2_ERROR_XML_READER);
        return nullptr;
    }
    xmlTextReaderSetStructuredErrorHandler(reader->xr, OnParserError, reader);
    return reader;
}

void axiom_xml_reader_free(axiom_xml_reader_t *reader, const axutil_env_t *env)
{
    (void)env;
    if (reader == nullptr)
        return;
    if (reader->xr != nullptr)
        xmlFreeTextReader(reader->xr);
    delete reader;
}

int axiom_xml_reader_next(axiom_xml_reader_t *reader, const axutil_env_t *env)
{
    if (reader == nullptr)
        return AXIOM_XML_READER_END;
    reader->Clear();
    if (reader->ended)
        return AXIOM_XML_READER_END;
    for (;;) {
        int rc = xmlTextReaderRead(reader->xr);
        if (rc != 1) {
            reader->ended = true;
            reader->event = AXIOM_XML_READER_END;
            if (rc < 0) {
                if (reader->error.empty())
                    reader->error = "XML parse error";
                SetError(env, AXIS2_ERROR_XML_READER);
            }
            return AXIOM_XML_READER_END;
        }
        int event;
        switch (xmlTextReaderNodeType(reader->xr)) {
        case XML_READER_TYPE_ELEMENT:
            TakeElement(reader);
            event = xmlTextReaderIsEmptyElement(reader->xr) == 1 ? AXIOM_XML_READER_EMPTY_ELEMENT
                                                                 : AXIOM_XML_READER_START_ELEMENT;
            break;
        case XML_READER_TYPE_END_ELEMENT:
            reader->hasName = true;
            reader->name = Text(xmlTextReaderConstLocalName(reader->xr));
            event = AXIOM_XML_READER_END_ELEMENT;
            break;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
            reader->hasValue = true;
            reader->value = Text(xmlTextReaderConstValue(reader->xr));
            event = AXIOM_XML_READER_CHARACTER;
            break;
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
            reader->hasValue = true;
            reader->value = Text(xmlTextReaderConstValue(reader->xr));
            event = AXIOM_XML_READER_SPACE;
            break;
        case XML_READER_TYPE_ENTITY_REFERENCE:
            reader->hasName = true;
            reader->name = Text(xmlTextReaderConstLocalName(reader->xr));
            event = AXIOM_XML_READER_ENTITY_REFERENCE;
            break;
        case XML_READER_TYPE_COMMENT:
            reader->hasValue = true;
            reader->value = Text(xmlTextReaderConstValue(reader->xr));
            event = AXIOM_XML_READER_COMMENT;
            break;
        case XML_READER_TYPE_PROCESSING_INSTRUCTION:
            reader->hasName = true;
            reader->name = Text(xmlTextReaderConstLocalName(reader->xr));
            reader->hasValue = true;
            reader->value = Text(xmlTextReaderConstValue(reader->xr));
            event = AXIOM_XML_READER_PROCESSING_INSTRUCTION;
            break;
        case XML_READER_TYPE_DOCUMENT_TYPE:
            reader->hasName = true;
            reader->name = Text(xmlTextReaderConstLocalName(reader->xr));
            event = AXIOM_XML_READER_DOCUMENT_TYPE;
            break;
        default:
            continue; // end of entity, declarations and the like
        }
        reader->event = event;
        return event;
    }
}

int axiom_xml_reader_new_get_event(axiom_xml_reader_t *reader, const axutil_env_t *env)
{
    (void)env;
    return reader != nullptr ? reader->event : AXIOM_XML_READER_END;
}

int axiom_xml_reader_get_attribute_count(axiom_xml_reader_t *reader, const axutil_env_t *env)
{
    (void)env;
    if (reader == nullptr)
        return 0;
    return static_cast<int>(reader->attributes.size());
}

void axiom_xml_reader_new_get_name(axiom_xml_reader_t *reader, const axutil_env_t *env,
                                   axiom_my_buf *out)
{
    (void)env;
    FillView(out, reader != nullptr && reader->hasName ? &reader->name : nullptr);
}

void axiom_xml_reader_new_get_value(axiom_xml_reader_t *reader, const axutil_env_t *env,
                                    axiom_my_buf *out)
{
    (void)env;
    FillView(out, reader != nullptr && reader->hasValue ? &reader->value : nullptr);
}

void axiom_xml_reader_new_get_attribute_name_by_number(axiom_xml_reader_t *reader,
                                                       const axutil_env_t *env, int i,
                                                       axiom_my_buf *out)
{
    (void)env;
    const auto *attr = Attribute(reader, i);
    FillView(out, attr != nullptr ? &attr->first : nullptr);
}

void axiom_xml_reader_new_get_attribute_value_by_number(axiom_xml_reader_t *reader,
                                                        const axutil_env_t *env, int i,
                                                        axiom_my_buf *out)
{
    (void)env;
    const auto *attr = Attribute(reader, i);
    FillView(out, attr != nullptr ? &attr->second : nullptr);
}

const axis2_char_t *axiom_xml_reader_get_error_message(axiom_xml_reader_t *reader,
                                                       const axutil_env_t *env)
{
    (void)env;
    return reader != nullptr ? reader->error.c_str() : "";
}

} // extern "C"
