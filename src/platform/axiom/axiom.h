// The axutil environment and the AXIOM pull reader and writer that the XML
// codec and the SOAP services call, provided over libxml2's xmlTextReader and
// xmlTextWriter. Names and event numbers are those of Axis2/C.
//
// Reading never loads a DTD, never expands an external entity and never
// touches the network.
#ifndef PLATFORM_AXIOM_AXIOM_H_
#define PLATFORM_AXIOM_AXIOM_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AXIS2_CALL

typedef char axis2_char_t;
typedef int axis2_bool_t;
typedef int axis2_status_t;

#define AXIS2_TRUE 1
#define AXIS2_FALSE 0
#define AXIS2_SUCCESS 1
#define AXIS2_FAILURE 0

// ---------------------------------------------------------------- axutil

// Allocator record in the layout of the system's axutil build: six entry
// points (allocate, allocate with size, reallocate, reallocate with size,
// free, free with size), then three pools.
typedef struct axutil_allocator {
    void *(AXIS2_CALL *malloc_fn)(struct axutil_allocator *allocator, size_t size);
    void *(AXIS2_CALL *size_malloc_fn)(struct axutil_allocator *allocator, size_t size);
    void *(AXIS2_CALL *realloc)(struct axutil_allocator *allocator, void *ptr, size_t size);
    void *(AXIS2_CALL *size_realloc)(struct axutil_allocator *allocator, void *ptr,
                                     size_t old_size, size_t size);
    void(AXIS2_CALL *free_fn)(struct axutil_allocator *allocator, void *ptr);
    void(AXIS2_CALL *size_free_fn)(struct axutil_allocator *allocator, void *ptr, size_t size);
    void *local_pool;
    void *global_pool;
    void *current_pool;
} axutil_allocator_t;

#define AXIS2_MALLOC(allocator, size) ((allocator)->malloc_fn((allocator), (size)))
#define AXIS2_REALLOC(allocator, ptr, size) ((allocator)->realloc((allocator), (ptr), (size)))
#define AXIS2_FREE(allocator, ptr) ((allocator)->free_fn((allocator), (ptr)))

enum axutil_error_codes {
    AXIS2_ERROR_NONE = 0,
    AXIS2_ERROR_NO_MEMORY = 1,
    AXIS2_ERROR_INVALID_NULL_PARAM = 2,
    AXIS2_ERROR_XML_READER = 3,
    AXIS2_ERROR_XML_WRITER = 4
};

// The error object; message is a buffer its owner provides (256 bytes in an
// environment made by OrxCreateEnv).
typedef struct axutil_error {
    axutil_allocator_t *allocator;
    int error_number;
    int status_code;
    axis2_char_t *message;
} axutil_error_t;

struct axutil_log;
struct axutil_thread_pool;

typedef struct axutil_env {
    axutil_allocator_t *allocator;
    axutil_error_t *error;
    struct axutil_log *log;
    axis2_bool_t log_enabled;
    struct axutil_thread_pool *thread_pool;
    int ref;
} axutil_env_t;

// Makes an error object through the allocator (no message buffer); null on
// failure.
axutil_error_t *axutil_error_create(axutil_allocator_t *allocator);
// Frees the object itself; the message buffer belongs to whoever set it.
void axutil_error_free(axutil_error_t *error);
// The message text, or "" when the object or its buffer is missing.
const axis2_char_t *axutil_error_get_message(const axutil_error_t *error);

// ---------------------------------------------------------------- reader

typedef enum axiom_xml_reader_event_types {
    AXIOM_XML_READER_START_DOCUMENT = 0,
    AXIOM_XML_READER_START_ELEMENT = 1,
    AXIOM_XML_READER_END_ELEMENT = 2,
    AXIOM_XML_READER_SPACE = 3,
    AXIOM_XML_READER_EMPTY_ELEMENT = 4,
    AXIOM_XML_READER_CHARACTER = 5,
    AXIOM_XML_READER_ENTITY_REFERENCE = 6,
    AXIOM_XML_READER_COMMENT = 7,
    AXIOM_XML_READER_PROCESSING_INSTRUCTION = 8,
    AXIOM_XML_READER_CDATA = 9,
    AXIOM_XML_READER_DOCUMENT_TYPE = 10
} axiom_xml_reader_event_types;

// End of input or a parse error.
#define AXIOM_XML_READER_END -1

#define AXIS2_XML_PARSER_TYPE_BUFFER 1

// A view into the reader's storage, valid until the next axiom_xml_reader_next;
// not NUL-terminated. buf is null when there is nothing.
typedef struct axiom_my_buf {
    const axis2_char_t *buf;
    int len;
} axiom_my_buf;

typedef struct axiom_xml_reader axiom_xml_reader_t;
typedef struct axiom_xml_reader axiom_xml_reader;

// A reader over a copy of size bytes at container. encoding overrides the
// document's own declaration when not null. Null on failure or a negative
// size.
axiom_xml_reader_t *axiom_xml_reader_create_for_memory(const axutil_env_t *env, void *container,
                                                       int size, const axis2_char_t *encoding,
                                                       int type);
void axiom_xml_reader_free(axiom_xml_reader_t *reader, const axutil_env_t *env);

// The next event (see the enum); -1 at the end of the input or on a parse
// error, and -1 for every call after that. CDATA sections are character data.
int axiom_xml_reader_next(axiom_xml_reader_t *reader, const axutil_env_t *env);

// The event the reader stands on (the last result of axiom_xml_reader_next;
// 0 before the first call).
int axiom_xml_reader_new_get_event(axiom_xml_reader_t *reader, const axutil_env_t *env);

// Attributes of the current start or empty element, namespace declarations
// excluded. They are numbered 1 to the count.
int axiom_xml_reader_get_attribute_count(axiom_xml_reader_t *reader, const axutil_env_t *env);

// The current element's local name (start, empty and end elements).
void axiom_xml_reader_new_get_name(axiom_xml_reader_t *reader, const axutil_env_t *env,
                                   axiom_my_buf *out);
// The current text (character data, white space, comment).
void axiom_xml_reader_new_get_value(axiom_xml_reader_t *reader, const axutil_env_t *env,
                                    axiom_my_buf *out);
// Local name and value of attribute i (1 to the count); null outside.
void axiom_xml_reader_new_get_attribute_name_by_number(axiom_xml_reader_t *reader,
                                                       const axutil_env_t *env, int i,
                                                       axiom_my_buf *out);
void axiom_xml_reader_new_get_attribute_value_by_number(axiom_xml_reader_t *reader,
                                                        const axutil_env_t *env, int i,
                                                        axiom_my_buf *out);

// The parser's first error message, "" when there was none.
const axis2_char_t *axiom_xml_reader_get_error_message(axiom_xml_reader_t *reader,
                                                       const axutil_env_t *env);

// ---------------------------------------------------------------- writer

typedef struct axiom_xml_writer axiom_xml_writer_t;
typedef struct axiom_xml_writer axiom_xml_writer;

// A writer into memory. encoding is the output encoding named by
// write_start_document (null: UTF-8); the text handed to the writer is UTF-8.
axiom_xml_writer_t *axiom_xml_writer_create_for_memory(const axutil_env_t *env,
                                                       const axis2_char_t *encoding,
                                                       int is_prefix_default, int compression,
                                                       int type);
void axiom_xml_writer_free(axiom_xml_writer_t *writer, const axutil_env_t *env);

// Each returns AXIS2_SUCCESS or AXIS2_FAILURE. Names must be XML names, text
// must be UTF-8 made of XML characters; anything else fails and writes nothing.
axis2_status_t axiom_xml_writer_write_start_document(axiom_xml_writer_t *writer,
                                                     const axutil_env_t *env);
axis2_status_t axiom_xml_writer_write_start_element(axiom_xml_writer_t *writer,
                                                    const axutil_env_t *env,
                                                    const axis2_char_t *localname);
// <prefix:localname xmlns:prefix="namespace_uri">; no declaration when
// namespace_uri is null.
axis2_status_t axiom_xml_writer_write_start_element_with_namespace_prefix(
    axiom_xml_writer_t *writer, const axutil_env_t *env, const axis2_char_t *localname,
    const axis2_char_t *namespace_uri, const axis2_char_t *prefix);
axis2_status_t axiom_xml_writer_write_empty_element(axiom_xml_writer_t *writer,
                                                    const axutil_env_t *env,
                                                    const axis2_char_t *localname);
axis2_status_t axiom_xml_writer_write_end_element(axiom_xml_writer_t *writer,
                                                  const axutil_env_t *env);
axis2_status_t axiom_xml_writer_write_attribute(axiom_xml_writer_t *writer,
                                                const axutil_env_t *env,
                                                const axis2_char_t *localname,
                                                const axis2_char_t *value);
axis2_status_t axiom_xml_writer_write_attribute_with_namespace_prefix(
    axiom_xml_writer_t *writer, const axutil_env_t *env, const axis2_char_t *localname,
    const axis2_char_t *value, const axis2_char_t *prefix);
axis2_status_t axiom_xml_writer_write_namespace(axiom_xml_writer_t *writer,
                                                const axutil_env_t *env,
                                                const axis2_char_t *prefix,
                                                const axis2_char_t *namespace_uri);
axis2_status_t axiom_xml_writer_write_characters(axiom_xml_writer_t *writer,
                                                 const axutil_env_t *env,
                                                 const axis2_char_t *text);
// Counted text as character data; the writer escapes it.
axis2_status_t axiom_xml_writer_new_write_characters(axiom_xml_writer_t *writer,
                                                     const axutil_env_t *env,
                                                     const axis2_char_t *text, unsigned len);
// Text written as it is (no escaping), for line breaks between elements; it must
// be UTF-8 made of XML characters.
axis2_status_t axiom_xml_writer_write_raw(axiom_xml_writer_t *writer, const axutil_env_t *env,
                                          const axis2_char_t *content);
// Closes every open element.
axis2_status_t axiom_xml_writer_write_end_document(axiom_xml_writer_t *writer,
                                                   const axutil_env_t *env);
axis2_status_t axiom_xml_writer_flush(axiom_xml_writer_t *writer, const axutil_env_t *env);

// The text written so far (flushed, NUL-terminated, owned by the writer) and
// its length.
const axis2_char_t *axiom_xml_writer_get_xml(axiom_xml_writer_t *writer, const axutil_env_t *env);
unsigned int axiom_xml_writer_get_xml_size(axiom_xml_writer_t *writer, const axutil_env_t *env);

#ifdef __cplusplus
}
#endif

#endif
