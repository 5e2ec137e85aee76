#include "platform/axiom/axiom.h"
#include "platform/axiom/axiom_internal.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <cstring>
#include <new>
#include <string>

struct axiom_xml_writer {
    xmlBufferPtr buffer = nullptr;
    xmlTextWriterPtr xw = nullptr;
    std::string encoding;
    bool hasEncoding = false;
};

namespace {

const xmlChar *X(const char *s)
{
    return reinterpret_cast<const xmlChar *>(s);
}

axis2_status_t Fail(const axutil_env_t *env)
{
    if (env != nullptr && env->error != nullptr)
        env->error->error_number = AXIS2_ERROR_XML_WRITER;
    return AXIS2_FAILURE;
}

axis2_status_t Result(int rc, const axutil_env_t *env)
{
    return rc < 0 ? Fail(env) : AXIS2_SUCCESS;
}

bool IsNCName(const char *name)
{
    return name != nullptr && name[0] != '\0' && xmlValidateNCName(X(name), 0) == 0;
}

bool IsOptionalPrefix(const char *prefix)
{
    return prefix == nullptr || prefix[0] == '\0' || IsNCName(prefix);
}

bool IsXmlChar(unsigned long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Well-formed UTF-8 made only of characters XML 1.0 allows: the writer can
// escape markup characters but not control characters or broken sequences.
bool IsXmlText(const char *text, size_t len)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    while (i < len) {
        unsigned char b = p[i];
        unsigned long c;
        size_t n;
        if (b < 0x80) {
            c = b;
            n = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1F;
            n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F;
            n = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07;
            n = 4;
        } else {
            return false;
        }
        if (len - i < n)
            return false;
        for (size_t k = 1; k < n; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms and surrogates.
        if ((n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (!IsXmlChar(c))
            return false;
        i += n;
    }
    return true;
}

bool IsXmlText(const char *text)
{
    return text != nullptr && IsXmlText(text, std::strlen(text));
}

} // namespace

extern "C" {

axiom_xml_writer_t *axiom_xml_writer_create_for_memory(const axutil_env_t *env,
                                                       const axis2_char_t *encoding,
                                                       int is_prefix_default, int compression,
                                                       int type)
{
    (void)is_prefix_default;
    (void)compression;
    (void)type;
    axiom_layer::InitLibxml();
    auto *writer = new (std::nothrow) axiom_xml_writer;
    if (writer == nullptr) {
        Fail(env);
        return nullptr;
    }
    if (encoding != nullptr) {
        writer->encoding = encoding;
        writer->hasEncoding = true;
    }
    writer->buffer = xmlBufferCreate();
    if (writer->buffer != nullptr)
        writer->xw = xmlNewTextWriterMemory(writer->buffer, 0);
    if (writer->xw == nullptr) {
        if (writer->buffer != nullptr)
            xmlBufferFree(writer->buffer);
        delete writer;
        Fail(env);
        return nullptr;
    }
    return writer;
}

void axiom_xml_writer_free(axiom_xml_writer_t *writer, const axutil_env_t *env)
{
    (void)env;
    if (writer == nullptr)
        return;
    xmlFreeTextWriter(writer->xw);
    xmlBufferFree(writer->buffer);
    delete writer;
}

axis2_status_t axiom_xml_writer_write_start_document(axiom_xml_writer_t *writer,
                                                     const axutil_env_t *env)
{
    if (writer == nullptr)
        return Fail(env);
    return Result(xmlTextWriterStartDocument(
                      writer->xw, "1.0", writer->hasEncoding ? writer->encoding.c_str() : nullptr,
                      nullptr),
                  env);
}

axis2_status_t axiom_xml_writer_write_start_element(axiom_xml_writer_t *writer,
                                                    const axutil_env_t *env,
                                                    const axis2_char_t *localname)
{
    if (writer == nullptr || !IsNCName(localname))
        return Fail(env);
    return Result(xmlTextWriterStartElement(writer->xw, X(localname)), env);
}

axis2_status_t axiom_xml_writer_write_start_element_with_namespace_prefix(
    axiom_xml_writer_t *writer, const axutil_env_t *env, const axis2_char_t *localname,
    const axis2_char_t *namespace_uri, const axis2_char_t *prefix)
{
    if (writer == nullptr || !IsNCName(localname) || !IsOptionalPrefix(prefix) ||
        (namespace_uri != nullptr && !IsXmlText(namespace_uri)))
        return Fail(env);
    const xmlChar *p = (prefix != nullptr && prefix[0] != '\0') ? X(prefix) : nullptr;
    return Result(xmlTextWriterStartElementNS(writer->xw, p, X(localname),
                                              namespace_uri != nullptr ? X(namespace_uri) : nullptr),
                  env);
}

axis2_status_t axiom_xml_writer_write_empty_element(axiom_xml_writer_t *writer,
                                                    const axutil_env_t *env,
                                                    const axis2_char_t *localname)
{
    if (writer == nullptr || !IsNCName(localname))
        return Fail(env);
    if (xmlTextWriterStartElement(writer->xw, X(localname)) < 0)
        return Fail(env);
    return Result(xmlTextWriterEndElement(writer->xw), env);
}

axis2_status_t axiom_xml_writer_write_end_element(axiom_xml_writer_t *writer,
                                                  const axutil_env_t *env)
{
    if (writer == nullptr)
        return Fail(env);
    return Result(xmlTextWriterEndElement(writer->xw), env);
}

axis2_status_t axiom_xml_writer_write_attribute(axiom_xml_writer_t *writer,
                                                const axutil_env_t *env,
                                                const axis2_char_t *localname,
                                                const axis2_char_t *value)
{
    if (writer == nullptr || !IsNCName(localname) || !IsXmlText(value))
        return Fail(env);
    return Result(xmlTextWriterWriteAttribute(writer->xw, X(localname), X(value)), env);
}

axis2_status_t axiom_xml_writer_write_attribute_with_namespace_prefix(
    axiom_xml_writer_t *writer, const axutil_env_t *env, const axis2_char_t *localname,
    const axis2_char_t *value, const axis2_char_t *prefix)
{
    if (writer == nullptr || !IsNCName(localname) || !IsOptionalPrefix(prefix) ||
        !IsXmlText(value))
        return Fail(env);
    const xmlChar *p = (prefix != nullptr && prefix[0] != '\0') ? X(prefix) : nullptr;
    return Result(xmlTextWriterWriteAttributeNS(writer->xw, p, X(localname), nullptr, X(value)),
                  env);
}

axis2_status_t axiom_xml_writer_write_namespace(axiom_xml_writer_t *writer,
                                                const axutil_env_t *env,
                                                const axis2_char_t *prefix,
                                                const axis2_char_t *namespace_uri)
{
    if (writer == nullptr || !IsOptionalPrefix(prefix) || !IsXmlText(namespace_uri))
        return Fail(env);
    std::string name = "xmlns";
    if (prefix != nullptr && prefix[0] != '\0') {
        name += ':';
        name += prefix;
    }
    return Result(xmlTextWriterWriteAttribute(writer->xw, X(name.c_str()), X(namespace_uri)),
                  env);
}

axis2_status_t axiom_xml_writer_write_characters(axiom_xml_writer_t *writer,
                                                 const axutil_env_t *env,
                                                 const axis2_char_t *text)
{
    if (text == nullptr)
        return Fail(env);
    return axiom_xml_writer_new_write_characters(writer, env, text,
                                                 static_cast<unsigned>(std::strlen(text)));
}

axis2_status_t axiom_xml_writer_new_write_characters(axiom_xml_writer_t *writer,
                                                     const axutil_env_t *env,
                                                     const axis2_char_t *text, unsigned len)
{
    if (writer == nullptr || (text == nullptr && len != 0))
        return Fail(env);
    if (len == 0)
        return AXIS2_SUCCESS;
    if (!IsXmlText(text, len))
        return Fail(env);
    std::string copy(text, len); // the libxml2 call wants a NUL-terminated text
    return Result(xmlTextWriterWriteString(writer->xw, X(copy.c_str())), env);
}

axis2_status_t axiom_xml_writer_write_raw(axiom_xml_writer_t *writer, const axutil_env_t *env,
                                          const axis2_char_t *content)
{
    if (writer == nullptr || !IsXmlText(content))
        return Fail(env);
    return Result(xmlTextWriterWriteRaw(writer->xw, X(content)), env);
}

axis2_status_t axiom_xml_writer_write_end_document(axiom_xml_writer_t *writer,
                                                   const axutil_env_t *env)
{
    if (writer == nullptr)
        return Fail(env);
    return Result(xmlTextWriterEndDocument(writer->xw), env);
}

axis2_status_t axiom_xml_writer_flush(axiom_xml_writer_t *writer, const axutil_env_t *env)
{
    if (writer == nullptr)
        return Fail(env);
    return Result(xmlTextWriterFlush(writer->xw), env);
}

const axis2_char_t *axiom_xml_writer_get_xml(axiom_xml_writer_t *writer, const axutil_env_t *env)
{
    if (writer == nullptr)
        return nullptr;
    axiom_xml_writer_flush(writer, env);
    return reinterpret_cast<const axis2_char_t *>(xmlBufferContent(writer->buffer));
}

unsigned int axiom_xml_writer_get_xml_size(axiom_xml_writer_t *writer, const axutil_env_t *env)
{
    if (writer == nullptr)
        return 0;
    axiom_xml_writer_flush(writer, env);
    return static_cast<unsigned int>(xmlBufferLength(writer->buffer));
}

} // extern "C"
