// XML support of the SOAP services: element wrappers for generated binding
// code, reader helpers (SOAP header/body, names, attributes, text, skipping),
// the RPC-style tree decoder with href/id/arrayType resolution, and error text
// kept in the axutil environment. Reading goes through the AXIOM layer, which
// loads no DTD and expands no external entity.
//
// Names are compared by local name only (equal length, equal bytes).
#ifndef ORX_CODEC_XML_CODEC_XML_CODEC_H_
#define ORX_CODEC_XML_CODEC_XML_CODEC_H_

#include "orx/base/orx_export.h"

#include "orx/base/orx_buffer.h"
#include "orx/base/orx_string.h"
#include "orx/codec/orx_codec/orx_string_types.h"
#include "platform/axiom/axiom.h"

#include <cstdint>

// Results of the binding steps besides 0 and -1.
enum {
    ORX_XML_EMPTY = 100,  // the element is there and empty
    ORX_XML_ABSENT = 101, // an optional element is not there
    ORX_XML_EMPTY_BODY = -2
};

// Text of the error object's buffer when decoding an element fails.
#define ORX_XML_DECODE_FAILED "Failed to decode %s node."

struct ORX_API orx_xml_reader_wrapper {
    axiom_xml_reader *reader;
    int event; // the event the reader stands on; every step that reads stores it
};

struct ORX_API orx_xml_writer_wrapper {
    axiom_xml_writer *writer;
};

// A singly linked queue of heap nodes (made with new) that carry their own
// m_pNext. The queue owns its nodes.
template <class T>
class COrxFreeNodeQueue {
public:
    COrxFreeNodeQueue() = default;
    ~COrxFreeNodeQueue() { Clear(); }
    COrxFreeNodeQueue(const COrxFreeNodeQueue &) = delete;
    COrxFreeNodeQueue &operator=(const COrxFreeNodeQueue &) = delete;

    void Push(T *node)
    {
        node->m_pNext = nullptr;
        if (m_pLast != nullptr)
            m_pLast->m_pNext = node;
        else
            m_pFirst = node;
        m_pLast = node;
        ++m_nCount;
    }
    void Clear()
    {
        T *node = m_pFirst;
        while (node != nullptr) {
            T *next = node->m_pNext;
            delete node;
            node = next;
        }
        m_pFirst = m_pLast = nullptr;
        m_nCount = 0;
    }
    uint32_t GetCount() const { return m_nCount; }
    T *GetFirst() const { return m_pFirst; }
    T *GetLast() const { return m_pLast; }

private:
    uint32_t m_nCount = 0;
    T *m_pFirst = nullptr;
    T *m_pLast = nullptr;
};

// Base of every element wrapper of the generated binding code.
class ORX_API CXmlWrapperBase {
public:
    struct CAttribute {
        COrxString m_strName;
        COrxString m_strValue;
        COrxString m_strNamespaceURI;
        COrxString m_strPrefix;
        int32_t m_nReserved = 0;
        CAttribute *m_pNext = nullptr;
    };

    CXmlWrapperBase() = default;
    virtual ~CXmlWrapperBase() { m_attributes.Clear(); }
    CXmlWrapperBase(const CXmlWrapperBase &) = delete;
    CXmlWrapperBase &operator=(const CXmlWrapperBase &) = delete;

    // Copies out the value of the first attribute named name; 0, or -1 when none.
    int GetAttributeValue(COrxString &value, const COrxString &name) const;

    COrxString m_strName;
    COrxString m_strNamespaceURI;
    COrxString m_strPrefix;
    COrxFreeNodeQueue<CAttribute> m_attributes;
};

// Binds a value of type T to an element named m_strName.
template <class T>
class CXmlWrapper : public CXmlWrapperBase {
public:
    CXmlWrapper() = default;
    explicit CXmlWrapper(const char *name) { m_strName = name; }

    // The element name's characters, or null when the name is empty.
    const char *GetNameText() const { return m_strName.length() != 0 ? m_strName.c_str() : nullptr; }

    T m_value{};
};

// Marks a wrapper whose element is passed over.
struct ORX_API CSkipXmlNode {
};

// One element of a decoded RPC tree. Made with Create and freed with Destroy
// (ACE's allocator).
class ORX_API CXmlNode : public CXmlWrapperBase {
public:
    CXmlNode() = default;
    ~CXmlNode() override = default;

    static CXmlNode *Create();
    static void Destroy(CXmlNode *node);

    bool m_bHasText = false;
    COrxString m_strText;
    CXmlNode *m_pParent = nullptr;
    CXmlNode *m_pFirstChild = nullptr;
    CXmlNode *m_pNextSibling = nullptr;
    CXmlNode *m_pRefNode = nullptr; // the node this node's href points to
    bool m_bReferenced = false;     // some href points here
};

namespace SOAP_CODE {
// Reads to the start of Header (result 0) or Body (result 1), then on to the
// next start or empty element, whose name goes into name; -1 (empty view) at
// the end of input or without a name. event holds the last event read.
ORX_API int GetSoapHeadBaseNodeLocalName(axiom_my_buf &name, int &event, axiom_xml_reader *reader,
                                 axutil_env *env);
// Reads to the start of Body, then on to the next start or empty element:
// its name and its event (1 or 4); -1 at the end of input.
ORX_API int GetSoapBodyBaseNodeLocalName(axiom_my_buf &name, axiom_xml_reader *reader, axutil_env *env);
// Reads to the start of Header (0) or Body (1) and gives that element's name;
// -1 at the end of input.
ORX_API int GetSoapHeadBaseNodeLocalNameEx(axiom_my_buf &name, int &event, axiom_xml_reader *reader,
                                   axutil_env *env);
// Reads start and empty elements to Body; an empty Body gives -2 (empty
// view); otherwise on to the next start or empty element: its name and event;
// -1 at the end of input.
ORX_API int GetSoapBodyBaseNodeLocalNameEx(axiom_my_buf &name, axiom_xml_reader *reader, axutil_env *env);
} // namespace SOAP_CODE

namespace XML_CODEC {
// Reads to a start or empty element (0) or the end (-1); event holds the last.
ORX_API int MoveToBaseNode(axiom_xml_reader *reader, int &event, axutil_env *env);
// Whether the current element's local name is name.
ORX_API bool IsQNameEqual(axiom_xml_reader *reader, axutil_env *env, const char *name, unsigned len);
// Passes over the element named name: from an empty element one event on,
// otherwise through its end element and one event further. 0, or -1 (error
// text recorded) at the end of input.
ORX_API int SkipNode(const char *name, unsigned len, orx_xml_reader_wrapper &wrapper, axutil_env *env);
} // namespace XML_CODEC

// From the stored event on to a start or empty element: its local name (0);
// -1 at the end of input.
ORX_API int GetLocalName(ORX::COrxBuffer &name, orx_xml_reader_wrapper &wrapper, axutil_env *env);

// Refills queue with the current element's attributes (name and value). A
// null queue is left alone.
ORX_API void PushAttribute(COrxFreeNodeQueue<CXmlWrapperBase::CAttribute> *queue,
                   orx_xml_reader_wrapper &wrapper, axutil_env *env);

// Text content of the element the wrapper stands on: 0 with the text, 100
// when the element is empty, -1 at the end of input. The reader then stands
// one event past the element's end.
ORX_API int XmlBindAttr(COrxString &value, orx_xml_reader_wrapper &wrapper, axutil_env *env);
ORX_API int XmlBindAttr(ORX_CODEC::COrxDateTimeString &value, orx_xml_reader_wrapper &wrapper,
                axutil_env *env);
ORX_API int XmlBindAttr(ORX_CODEC::COrxCStyleString &value, orx_xml_reader_wrapper &wrapper,
                axutil_env *env);

// Writes the text as character data (escaped by the writer); 0 or -1.
ORX_API int XmlBindAttr(const COrxString &value, orx_xml_writer_wrapper &wrapper, axutil_env *env);
ORX_API int XmlBindAttr(const ORX_CODEC::COrxDateTimeString &value, orx_xml_writer_wrapper &wrapper,
                axutil_env *env);
ORX_API int XmlBindAttr(const ORX_CODEC::COrxCStyleString &value, orx_xml_writer_wrapper &wrapper,
                axutil_env *env);

// An optional element passed over: 0 it was there, 100 it was there and
// empty, 101 it is not there, -1 error (text recorded).
ORX_API int XmlBindAttr(CXmlWrapper<CSkipXmlNode> &wrapper, orx_xml_reader_wrapper &reader,
                axutil_env *env);

// Formats into the environment's error buffer (255 characters at most).
ORX_API void SetOrxXmlCodecErrorInfo(axutil_env *env, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
ORX_API void GetOrxXmlCodecErrorInfo(axutil_env *env, COrxString &text);
ORX_API void GetErrorInfo(axutil_env *env, COrxString &text);

namespace RPC_XML_CODEC {
// Decodes the elements from the one the reader stands on up to the end of
// their enclosing element; they hang off root as its sibling chain. 0 or -1;
// on failure the nodes made so far stay linked for the caller to free.
ORX_API int DecodeCodeToTree(CXmlNode &root, axiom_xml_reader *reader, axutil_env *env);
// Resolves href/id references and arrayType names from first on; -1 for a
// bad or unknown reference, or references that loop.
ORX_API int AdjustTree(CXmlNode &root, CXmlNode *first);
// The next node in document order, referenced nodes entered in place of the
// nodes that point to them; null past the end.
ORX_API CXmlNode *GetNextNode(CXmlNode *&cursor);
ORX_API CXmlNode *GetLastRightXmlNode(CXmlNode *node);
// Frees node, its siblings after it and all their children.
ORX_API void FreeXmlTree(CXmlNode *node);
} // namespace RPC_XML_CODEC

// Bind the node at the cursor and move the cursor on; 0 or -1.
ORX_API int RpcXmlBindAttr(bool &value, CXmlNode *&cursor, axutil_env *env);
ORX_API int RpcXmlBindAttr(COrxString &value, CXmlNode *&cursor, axutil_env *env);
ORX_API int RpcXmlBindAttr(ORX_CODEC::COrxDateTimeString &value, CXmlNode *&cursor, axutil_env *env);

#endif
