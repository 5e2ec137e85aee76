/*
 * Reads values out of SOAP messages in two ways and writes string values back. The streaming way
 * uses a wrapper whose stored event says where the reader stands; a binding or skipping step
 * starts from that event and leaves it one event past an element it has consumed. The RPC way
 * builds a node tree with DecodeCodeToTree, resolves its references with AdjustTree, takes values
 * through GetNextNode and the RpcXmlBindAttr overloads, and ends with FreeXmlTree, in that order.
 * The SOAP functions work on the bare reader and find the header or body first.
 */
#include "orx/codec/xml_codec/xml_codec.h"

#include "orx/base/orx_mem_alloc.h"

#include <ace/OS_NS_stdlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

enum {
    EV_END = AXIOM_XML_READER_END,
    EV_START = AXIOM_XML_READER_START_ELEMENT,
    EV_END_ELEMENT = AXIOM_XML_READER_END_ELEMENT,
    EV_SPACE = AXIOM_XML_READER_SPACE,
    EV_EMPTY = AXIOM_XML_READER_EMPTY_ELEMENT,
    EV_CHARACTER = AXIOM_XML_READER_CHARACTER
};

bool IsElement(int event)
{
    return event == EV_START || event == EV_EMPTY;
}

bool SameName(const char *a, unsigned alen, const char *b, unsigned blen)
{
    // The length check comes first, so a name does not match a longer one that starts with it. The
    // test for 0 keeps memcmp from getting a null pointer, which is undefined even for zero bytes.
    return alen == blen && (alen == 0 || std::memcmp(a, b, alen) == 0);
}

bool SameName(const axiom_my_buf &view, const char *name, unsigned len)
{
    // A null view stands for a missing name and matches nothing, not even an empty name.
    return view.buf != nullptr && SameName(view.buf, static_cast<unsigned>(view.len), name, len);
}

template <size_t N>
bool SameName(const axiom_my_buf &view, const char (&literal)[N])
{
    // N counts the literal's terminating zero: for "Body" it is 5, so 4 bytes are compared.
    return SameName(view, literal, N - 1);
}

bool SameName(const COrxString &s, const char *name, unsigned len)
{
    return SameName(s.c_str(), s.length(), name, len);
}

axiom_my_buf Name(axiom_xml_reader *reader, axutil_env *env)
{
    axiom_my_buf view{nullptr, 0};
    axiom_xml_reader_new_get_name(reader, env, &view);
    return view;
}

axiom_my_buf Value(axiom_xml_reader *reader, axutil_env *env)
{
    axiom_my_buf view{nullptr, 0};
    axiom_xml_reader_new_get_value(reader, env, &view);
    return view;
}

void Clear(axiom_my_buf &view)
{
    view.buf = nullptr;
    view.len = 0;
}

// The wrapper-based steps advance through here so that w.event keeps matching the reader.
// Functions that take a bare reader update no wrapper, so a caller mixing both has to store the
// event itself.
int Next(orx_xml_reader_wrapper &w, axutil_env *env)
{
    w.event = axiom_xml_reader_next(w.reader, env);
    return w.event;
}

// The one attribute collector of both the wrappers and the tree decoder:
// attributes 1 to the count, as the reader numbers them.
void CollectAttributes(COrxFreeNodeQueue<CXmlWrapperBase::CAttribute> &queue,
                       axiom_xml_reader *reader, axutil_env *env)
{
    queue.Clear();
    int count = axiom_xml_reader_get_attribute_count(reader, env);
    for (int i = 1; i <= count; ++i) {
        axiom_my_buf name{nullptr, 0};
        axiom_my_buf value{nullptr, 0};
        axiom_xml_reader_new_get_attribute_name_by_number(reader, env, i, &name);
        axiom_xml_reader_new_get_attribute_value_by_number(reader, env, i, &value);
        // An attribute without a name or value is left out, so the queue may end up shorter than
        // count.
        if (name.buf == nullptr || value.buf == nullptr)
            continue;
        // Made with new because the queue owns its nodes and releases them with delete.
        auto *attr = new CXmlWrapperBase::CAttribute;
        attr->m_strName.assign(name.buf, static_cast<unsigned>(name.len));
        attr->m_strValue.assign(value.buf, static_cast<unsigned>(value.len));
        queue.Push(attr);
    }
}

const CXmlWrapperBase::CAttribute *FindAttribute(const CXmlWrapperBase &node, const char *name)
{
    unsigned len = static_cast<unsigned>(std::strlen(name));
    for (const auto *a = node.m_attributes.GetFirst(); a != nullptr; a = a->m_pNext) {
        if (SameName(a->m_strName, name, len))
            return a;
    }
    return nullptr;
}

void DecodeFailed(axutil_env *env, const char *name)
{
    // GetNameText gives null for an empty name, and a null argument for %s is undefined. The name
    // goes in as an argument, not as the format, so a percent sign in it is printed as it is.
    SetOrxXmlCodecErrorInfo(env, ORX_XML_DECODE_FAILED, name != nullptr ? name : "");
}

void DecodeFailed(axutil_env *env, const char *name, unsigned len)
{
    // The name comes with a length and need not end in a zero byte, which %s relies on, hence the
    // copy.
    COrxString text(name, len);
    DecodeFailed(env, text.c_str());
}

// Text content. spaceIsText: a white-space event counts as text.
// Returns 0 (text in *text), 100 (no text) or -1; text points into the
// reader and is only good until the next event.
int ReadText(orx_xml_reader_wrapper &w, axutil_env *env, bool spaceIsText, axiom_my_buf &text)
{
    Clear(text);
    // <a/> has no end element of its own: it is an empty value, not a reason
    // to read the next element's text.
    if (w.event == EV_EMPTY) {
        // Stepping on here leaves the reader beyond the element, just as after a separate end
        // element.
        Next(w, env);
        return ORX_XML_EMPTY;
    }
    for (;;) {
        int ev = Next(w, env);
        if (ev == EV_END)
            return -1;
        // When the blank in <a> </a> arrives as a space event, a plain string takes it as its
        // value, while a date-time passes over it and reports the element as empty.
        if (ev == EV_CHARACTER || (spaceIsText && ev == EV_SPACE))
            break;
        if (ev == EV_END_ELEMENT) {
            Next(w, env);
            return ORX_XML_EMPTY;
        }
    }
    text = Value(w.reader, env);
    return 0;
}

// After text was taken: on to the end element, then one event further.
int FinishText(orx_xml_reader_wrapper &w, axutil_env *env)
{
    // The text is a view into the reader, so callers must have copied it before this loop moves
    // on.
    while (w.event != EV_END_ELEMENT) {
        if (Next(w, env) == EV_END)
            return -1;
    }
    Next(w, env);
    return 0;
}

// Gives null both for a nameless element and when no memory is left; the decoder treats either as
// a failure.
CXmlNode *NewNode(axiom_xml_reader *reader, axutil_env *env)
{
    axiom_my_buf name = Name(reader, env);
    if (name.buf == nullptr)
        return nullptr;
    CXmlNode *node = CXmlNode::Create();
    if (node == nullptr)
        return nullptr;
    node->m_strName.assign(name.buf, static_cast<unsigned>(name.len));
    CollectAttributes(node->m_attributes, reader, env);
    return node;
}

// Searches only root and the siblings after it, not their children, so the target of a reference
// has to sit on that chain. If an id occurs twice, the first match wins.
CXmlNode *FindId(CXmlNode &root, const char *id, unsigned len)
{
    for (CXmlNode *n = &root; n != nullptr; n = n->m_pNextSibling) {
        const auto *attr = FindAttribute(*n, "id");
        if (attr != nullptr && SameName(attr->m_strValue, id, len))
            return n;
    }
    return nullptr;
}

// References may not loop: walking a tree enters a referenced node in place
// of the node that points to it, so a node that reaches itself through
// children and references would be walked for ever.
bool HasReferenceLoop(CXmlNode *first)
{
    enum { kNew = 0, kOpen = 1, kDone = 2 };
    // A depth-first search with three states: kOpen marks nodes on the current path, kDone nodes
    // that are fully explored without finding a loop. Two references to one target are fine, since
    // the target is kDone the second time. But if B has a child C that refers to B, then B is
    // still kOpen when C reaches it, and the result is true.
    std::unordered_map<const CXmlNode *, int> state;
    struct Frame {
        CXmlNode *node;
        int step; // 0: the referenced node, 1..: children
        CXmlNode *child;
    };
    for (CXmlNode *top = first; top != nullptr; top = top->m_pNextSibling) {
        if (state[top] != kNew)
            continue;
        std::vector<Frame> stack;
        stack.push_back({top, 0, nullptr});
        state[top] = kOpen;
        while (!stack.empty()) {
            // f refers into the vector and becomes invalid at push_back, so the frame is brought
            // up to date before anything is pushed.
            Frame &f = stack.back();
            CXmlNode *next = nullptr;
            if (f.step == 0) {
                f.step = 1;
                f.child = f.node->m_pFirstChild;
                next = f.node->m_pRefNode;
            } else if (f.child != nullptr) {
                next = f.child;
                f.child = f.child->m_pNextSibling;
            } else {
                state[f.node] = kDone;
                stack.pop_back();
                continue;
            }
            if (next == nullptr)
                continue;
            int &s = state[next];
            if (s == kOpen)
                return true;
            if (s == kNew) {
                s = kOpen;
                stack.push_back({next, 0, nullptr});
            }
        }
    }
    return false;
}

// Goes through the chain and its children depth first and stops at the first bad reference; links
// made up to then stay in place.
int AdjustChain(CXmlNode &root, CXmlNode *first)
{
    for (CXmlNode *node = first; node != nullptr; node = node->m_pNextSibling) {
        // Only a childless node is taken as a reference; an href on a node with children is not
        // looked at.
        if (node->m_pFirstChild == nullptr) {
            const auto *href = FindAttribute(*node, "href");
            if (href == nullptr)
                continue;
            // Only local references ("#id") can be resolved.
            if (href->m_strValue.length() <= 1 || href->m_strValue.c_str()[0] != '#')
                return -1;
            // For "#id1" the length is 4, so the search is for the 3 characters "id1".
            CXmlNode *target =
                FindId(root, href->m_strValue.c_str() + 1, href->m_strValue.length() - 1);
            if (target == nullptr)
                return -1;
            target->m_bReferenced = true;
            node->m_pRefNode = target;
        } else {
            // Items take the name of the array element that holds them: an item directly under an
            // array element called list becomes list as well. Deeper descendants keep their names.
            if (FindAttribute(*node, "arrayType") != nullptr) {
                for (CXmlNode *c = node->m_pFirstChild; c != nullptr; c = c->m_pNextSibling)
                    c->m_strName = node->m_strName;
            }
            if (AdjustChain(root, node->m_pFirstChild) != 0)
                return -1;
        }
    }
    return 0;
}

// The next sibling to walk to. Referenced nodes are entered only in place of
// the nodes that point to them, never again at their own place.
CXmlNode *NextWalkSibling(CXmlNode *node)
{
    CXmlNode *s = node->m_pNextSibling;
    while (s != nullptr && s->m_bReferenced)
        s = s->m_pNextSibling;
    return s;
}

// On each entry the target takes over the name and parent link of the node that points to it. The
// name lets it pass for that node, and the parent link leads the walk back to the right place when
// several nodes share one target. Walking therefore changes the tree, so two cursors must not walk
// the same tree at once.
CXmlNode *Enter(CXmlNode *node)
{
    if (node != nullptr && node->m_pRefNode != nullptr) {
        CXmlNode *target = node->m_pRefNode;
        target->m_pParent = node;
        target->m_strName = node->m_strName;
        return target;
    }
    return node;
}

} // namespace

// ---------------------------------------------------------------- wrappers

int CXmlWrapperBase::GetAttributeValue(COrxString &value, const COrxString &name) const
{
    for (const auto *a = m_attributes.GetFirst(); a != nullptr; a = a->m_pNext) {
        if (a->m_strName == name) {
            value = a->m_strValue;
            return 0;
        }
    }
    // value keeps its old content when no attribute matches.
    return -1;
}

CXmlNode *CXmlNode::Create()
{
    void *memory = ACE_OS::malloc(sizeof(CXmlNode));
    if (memory == nullptr)
        return nullptr;
    // The object is built in memory from ACE's malloc, so plain delete must not be used on it.
    return new (memory) CXmlNode;
}

void CXmlNode::Destroy(CXmlNode *node)
{
    if (node == nullptr)
        return;
    // free runs no destructor, so it is called by hand; it releases the strings and the attribute
    // queue.
    node->~CXmlNode();
    ACE_OS::free(node);
}

// ---------------------------------------------------------------- SOAP

namespace SOAP_CODE {

namespace {

// Reads up to the next start of a Header or Body element: 0 for Header, 1 for Body, -1 at
// the end. Its name goes to n, the event to event.
int NextHeaderOrBody(axiom_my_buf &n, int &event, axiom_xml_reader *reader, axutil_env *env)
{
    for (;;) {
        event = axiom_xml_reader_next(reader, env);
        if (event == EV_END)
            return -1;
        // Only start events count, so an empty <Header/> or <Body/> is passed over.
        if (event != EV_START)
            continue;
        n = Name(reader, env);
        if (SameName(n, "Header"))
            return 0;
        if (SameName(n, "Body"))
            return 1;
    }
}

// Reads up to the next element (start or empty); false at the end.
bool NextElement(int &event, axiom_xml_reader *reader, axutil_env *env)
{
    for (;;) {
        event = axiom_xml_reader_next(reader, env);
        if (event == EV_END)
            return false;
        if (IsElement(event))
            return true;
    }
}

} // namespace

int GetSoapHeadBaseNodeLocalName(axiom_my_buf &name, int &event, axiom_xml_reader *reader,
                                 axutil_env *env)
{
    Clear(name);
    // A separate view takes the Header or Body name, so that name stays empty if a later step
    // fails.
    axiom_my_buf n = {nullptr, 0};
    int result = NextHeaderOrBody(n, event, reader, env);
    if (result < 0 || !NextElement(event, reader, env))
        return -1;
    n = Name(reader, env);
    if (n.buf == nullptr)
        return -1;
    name = n;
    return result;
}

int GetSoapBodyBaseNodeLocalName(axiom_my_buf &name, axiom_xml_reader *reader, axutil_env *env)
{
    Clear(name);
    int event;
    axiom_my_buf n = {nullptr, 0};
    do {
        if (NextHeaderOrBody(n, event, reader, env) < 0)
            return -1;
    } while (!SameName(n, "Body"));
    if (!NextElement(event, reader, env))
        return -1;
    // A missing name is no failure here: the event is still returned and name has a null buffer,
    // so callers need to check it.
    name = Name(reader, env);
    return event;
}

// Leaves the reader on the Header or Body start itself, not on the element after it as
// GetSoapHeadBaseNodeLocalName does.
int GetSoapHeadBaseNodeLocalNameEx(axiom_my_buf &name, int &event, axiom_xml_reader *reader,
                                   axutil_env *env)
{
    Clear(name);
    axiom_my_buf n = {nullptr, 0};
    int result = NextHeaderOrBody(n, event, reader, env);
    if (result >= 0)
        name = n;
    return result;
}

int GetSoapBodyBaseNodeLocalNameEx(axiom_my_buf &name, axiom_xml_reader *reader, axutil_env *env)
{
    Clear(name);
    int event;
    do {
        // NextElement also stops at empty elements, which lets <Body/> be found.
        if (!NextElement(event, reader, env))
            return -1;
    } while (!SameName(Name(reader, env), "Body"));
    // Tested before reading on, because an element that follows <Body/> would lie outside the
    // body.
    if (event == EV_EMPTY)
        return ORX_XML_EMPTY_BODY;
    if (!NextElement(event, reader, env))
        return -1;
    name = Name(reader, env);
    return event;
}

} // namespace SOAP_CODE

// ---------------------------------------------------------------- reader helpers

namespace XML_CODEC {

// Reads at least one event even if the reader already stands on an element, unlike GetLocalName,
// which checks the stored event first.
int MoveToBaseNode(axiom_xml_reader *reader, int &event, axutil_env *env)
{
    for (;;) {
        event = axiom_xml_reader_next(reader, env);
        if (event == EV_END)
            return -1;
        if (IsElement(event))
            return 0;
    }
}

bool IsQNameEqual(axiom_xml_reader *reader, axutil_env *env, const char *name, unsigned len)
{
    return name != nullptr && SameName(Name(reader, env), name, len);
}

int SkipNode(const char *name, unsigned len, orx_xml_reader_wrapper &wrapper, axutil_env *env)
{
    // An empty element has no end event, and waiting for one would run on into the rest of the
    // message. The name is not compared in this case.
    if (wrapper.event == EV_EMPTY) {
        Next(wrapper, env);
        return 0;
    }
    for (;;) {
        int ev = Next(wrapper, env);
        if (ev == EV_END) {
            DecodeFailed(env, name, len);
            return -1;
        }
        if (ev != EV_END_ELEMENT)
            continue;
        axiom_my_buf n = Name(wrapper.reader, env);
        if (n.buf == nullptr) {
            DecodeFailed(env, name, len);
            return -1;
        }
        // End elements with other names belong to nested elements and are passed over.
        if (SameName(n, name, len)) {
            Next(wrapper, env);
            return 0;
        }
    }
}

} // namespace XML_CODEC

int GetLocalName(ORX::COrxBuffer &name, orx_xml_reader_wrapper &wrapper, axutil_env *env)
{
    // Reset first, so that a failure does not leave a name from an earlier call.
    name = ORX::COrxBuffer();
    while (!IsElement(wrapper.event)) {
        if (Next(wrapper, env) == EV_END)
            return -1;
    }
    axiom_my_buf n = Name(wrapper.reader, env);
    if (n.buf == nullptr)
        return -1;
    name = ORX::COrxBuffer(n.buf, static_cast<uint32_t>(n.len));
    return 0;
}

void PushAttribute(COrxFreeNodeQueue<CXmlWrapperBase::CAttribute> *queue,
                   orx_xml_reader_wrapper &wrapper, axutil_env *env)
{
    if (queue == nullptr)
        return;
    CollectAttributes(*queue, wrapper.reader, env);
}

int XmlBindAttr(COrxString &value, orx_xml_reader_wrapper &wrapper, axutil_env *env)
{
    axiom_my_buf text;
    // Blanks count as text for a plain string. An empty element, or input that ends before any
    // text, sets value to an empty string.
    int rc = ReadText(wrapper, env, true, text);
    if (rc == -1) {
        value.assign("", 0);
        return -1;
    }
    if (rc == ORX_XML_EMPTY) {
        value.assign("", 0);
        return ORX_XML_EMPTY;
    }
    if (text.buf != nullptr)
        value.assign(text.buf, static_cast<unsigned>(text.len));
    if (FinishText(wrapper, env) != 0)
        return -1;
    return 0;
}

int XmlBindAttr(ORX_CODEC::COrxDateTimeString &value, orx_xml_reader_wrapper &wrapper,
                axutil_env *env)
{
    axiom_my_buf text;
    // Unlike the plain string overload, this one leaves value untouched when ReadText finds no
    // text.
    int rc = ReadText(wrapper, env, false, text);
    if (rc != 0)
        return rc;
    if (text.buf != nullptr)
        value.assign(text.buf, static_cast<unsigned>(text.len));
    return FinishText(wrapper, env);
}

int XmlBindAttr(ORX_CODEC::COrxCStyleString &value, orx_xml_reader_wrapper &wrapper,
                axutil_env *env)
{
    return XmlBindAttr(value.GetString(), wrapper, env);
}

// Writes only the characters; the start and end tags around them are up to the caller.
int XmlBindAttr(const COrxString &value, orx_xml_writer_wrapper &wrapper, axutil_env *env)
{
    return axiom_xml_writer_new_write_characters(wrapper.writer, env, value.c_str(),
                                                 value.length()) == AXIS2_SUCCESS
               ? 0
               : -1;
}

int XmlBindAttr(const ORX_CODEC::COrxDateTimeString &value, orx_xml_writer_wrapper &wrapper,
                axutil_env *env)
{
    // The cast picks the COrxString overload; without it this function would call itself without
    // end.
    return XmlBindAttr(static_cast<const COrxString &>(value), wrapper, env);
}

int XmlBindAttr(const ORX_CODEC::COrxCStyleString &value, orx_xml_writer_wrapper &wrapper,
                axutil_env *env)
{
    return XmlBindAttr(value.GetString(), wrapper, env);
}

// The stored event is judged before anything is read. Blanks and text ahead of an element are
// dropped one event at a time by the default case, until an element boundary or the end of input
// decides the result.
int XmlBindAttr(CXmlWrapper<CSkipXmlNode> &skip, orx_xml_reader_wrapper &wrapper, axutil_env *env)
{
    const char *want = skip.m_strName.c_str();
    unsigned wantLen = skip.m_strName.length();
    for (;;) {
        switch (wrapper.event) {
        case EV_START:
            if (Next(wrapper, env) == EV_END) {
                DecodeFailed(env, skip.GetNameText());
                return -1;
            }
            // The ends of inner elements with other names do not stop this loop.
            while (!(wrapper.event == EV_END_ELEMENT &&
                     SameName(Name(wrapper.reader, env), want, wantLen))) {
                if (Next(wrapper, env) == EV_END) {
                    DecodeFailed(env, skip.GetNameText());
                    return -1;
                }
            }
            Next(wrapper, env);
            return 0;
        // The enclosing element closes here, so the optional one is absent. The reader is not
        // moved, because whoever reads the enclosing element still needs this end event.
        case EV_END_ELEMENT:
            if (Name(wrapper.reader, env).buf != nullptr)
                return ORX_XML_ABSENT;
            DecodeFailed(env, skip.GetNameText());
            return -1;
        case EV_EMPTY: {
            axiom_my_buf n = Name(wrapper.reader, env);
            if (n.buf == nullptr) {
                DecodeFailed(env, skip.GetNameText());
                return -1;
            }
            if (SameName(n, want, wantLen)) {
                Next(wrapper, env);
                return ORX_XML_EMPTY;
            }
            // Another element stands here; it is not consumed, so the next binding step can still
            // read it.
            return ORX_XML_ABSENT;
        }
        case EV_END:
            DecodeFailed(env, skip.GetNameText());
            return -1;
        default:
            Next(wrapper, env);
            break;
        }
    }
}

// ---------------------------------------------------------------- error text

void SetOrxXmlCodecErrorInfo(axutil_env *env, const char *format, ...)
{
    if (env == nullptr || env->error == nullptr || env->error->message == nullptr ||
        format == nullptr)
        return;
    va_list ap;
    va_start(ap, format);
    // Longer text is cut and still ends in a zero byte; message must have room for
    // ORX_ENV_ERROR_BUFFER_SIZE bytes.
    std::vsnprintf(env->error->message, ORX_ENV_ERROR_BUFFER_SIZE, format, ap);
    va_end(ap);
}

// With no message buffer to read from, text keeps what it held before.
void GetOrxXmlCodecErrorInfo(axutil_env *env, COrxString &text)
{
    if (env == nullptr || env->error == nullptr || env->error->message == nullptr)
        return;
    text = env->error->message;
}

void GetErrorInfo(axutil_env *env, COrxString &text)
{
    GetOrxXmlCodecErrorInfo(env, text);
}

// ---------------------------------------------------------------- RPC tree

namespace RPC_XML_CODEC {

int DecodeCodeToTree(CXmlNode &root, axiom_xml_reader *reader, axutil_env *env)
{
    // True right after a start event, when the next element belongs under current; false once
    // current is closed, when the next one becomes its sibling. Take <a><b/></a> followed by the
    // enclosing end tag: a becomes root's sibling and b the child of a, the first end tag moves
    // current from b up to a, and the second moves it to a's null parent, which ends the decoding.
    bool childNext = false;
    CXmlNode *current = &root;
    int event = axiom_xml_reader_new_get_event(reader, env); // the first element's start
    for (;;) {
        switch (event) {
        case EV_START:
        case EV_EMPTY: {
            CXmlNode *node = NewNode(reader, env);
            if (node == nullptr)
                return -1;
            if (childNext) {
                node->m_pParent = current;
                current->m_pFirstChild = node;
            } else {
                // root only heads the chain: the first element becomes its sibling and inherits
                // its parent, which has to be null for the enclosing end tag to stop the loop.
                node->m_pParent = current->m_pParent;
                current->m_pNextSibling = node;
            }
            childNext = event == EV_START;
            current = node;
            break;
        }
        case EV_END_ELEMENT:
            if (childNext) {
                // An element without child elements ends here. current stays on it so that a
                // following element can be linked as its sibling.
                childNext = false;
            } else {
                current = current->m_pParent;
                if (current == nullptr)
                    return 0;
            }
            break;
        case EV_CHARACTER: {
            axiom_my_buf text = Value(reader, env);
            if (current == nullptr || text.buf == nullptr)
                return -1;
            current->m_bHasText = true;
            current->m_strText.assign(text.buf, static_cast<unsigned>(text.len));
            break;
        }
        case EV_END:
            return -1;
        default:
            break;
        }
        event = axiom_xml_reader_next(reader, env);
    }
}

// The links are made first because the loop check follows them. This has to succeed before
// GetNextNode is used, as a loop would keep the walk going for ever. After a failure some
// references may already be linked, but FreeXmlTree can still release the tree, since child and
// sibling links are unchanged.
int AdjustTree(CXmlNode &root, CXmlNode *first)
{
    if (AdjustChain(root, first) != 0)
        return -1;
    return HasReferenceLoop(first) ? -1 : 0;
}

// Tries the first child, then the next sibling, then the siblings of the nearest ancestor that has
// one. In a childless chain P, X, Y, M where X refers to M, the walk goes from P to M under X's
// name, then back through X to Y, and ends there because M is left out at its own place.
CXmlNode *GetNextNode(CXmlNode *&cursor)
{
    CXmlNode *node = cursor;
    if (node == nullptr)
        return nullptr;
    CXmlNode *next = nullptr;
    if (node->m_pFirstChild != nullptr) {
        next = node->m_pFirstChild;
    } else if (!node->m_bReferenced && NextWalkSibling(node) != nullptr) {
        next = NextWalkSibling(node);
    } else {
        CXmlNode *up = node->m_pParent;
        for (;;) {
            // The siblings at a referenced node's own place are not part of this path. Its parent
            // link, set by Enter, leads to the node that points to it, and the walk goes on with
            // that node's siblings.
            while (up != nullptr && up->m_bReferenced)
                up = up->m_pParent;
            if (up == nullptr)
                break;
            CXmlNode *sibling = NextWalkSibling(up);
            if (sibling != nullptr) {
                next = sibling;
                break;
            }
            up = up->m_pParent;
        }
    }
    cursor = Enter(next);
    return cursor;
}

// Gives the last node of the chain after node, or null when node is already the last. A referenced
// node is first replaced by its parent, which during a walk is the node that pointed to it. If the
// last node is itself a reference, its target is returned.
CXmlNode *GetLastRightXmlNode(CXmlNode *node)
{
    if (node == nullptr)
        return nullptr;
    if (node->m_bReferenced) {
        node = node->m_pParent;
        if (node == nullptr)
            return nullptr;
    }
    if (node->m_pNextSibling == nullptr)
        return nullptr;
    CXmlNode *last = node->m_pNextSibling;
    while (last->m_pNextSibling != nullptr)
        last = last->m_pNextSibling;
    return last->m_pRefNode != nullptr ? last->m_pRefNode : last;
}

// Follows child and sibling links but not m_pRefNode, so a target shared by several references is
// freed just once, at its own place. The nodes must come from CXmlNode::Create, which rules out
// passing a root that lives on the stack.
void FreeXmlTree(CXmlNode *node)
{
    while (node != nullptr) {
        // Read before Destroy, as the link goes away with the node.
        CXmlNode *next = node->m_pNextSibling;
        FreeXmlTree(node->m_pFirstChild);
        CXmlNode::Destroy(node);
        node = next;
    }
}

} // namespace RPC_XML_CODEC

// ---------------------------------------------------------------- tree binding

namespace {

// Moves the cursor before the value is examined, so it advances even when the binding then fails.
// The returned node stays valid because walking frees nothing.
const CXmlNode *TakeNode(CXmlNode *&cursor)
{
    CXmlNode *node = cursor;
    RPC_XML_CODEC::GetNextNode(cursor);
    return node;
}

} // namespace

int RpcXmlBindAttr(bool &value, CXmlNode *&cursor, axutil_env *env)
{
    (void)env;
    const CXmlNode *node = TakeNode(cursor);
    if (node == nullptr || !node->m_bHasText)
        return -1;
    const char *text = node->m_strText.c_str();
    unsigned len = node->m_strText.length();
    // Only the leading bytes are compared, case-sensitively, so "true" followed by a blank is
    // accepted. Text that starts with neither word gives -1 and leaves value unchanged.
    if (len >= 4 && std::memcmp(text, "true", 4) == 0) {
        value = true;
        return 0;
    }
    if (len >= 5 && std::memcmp(text, "false", 5) == 0) {
        value = false;
        return 0;
    }
    return -1;
}

int RpcXmlBindAttr(COrxString &value, CXmlNode *&cursor, axutil_env *env)
{
    (void)env;
    const CXmlNode *node = TakeNode(cursor);
    if (node == nullptr || !node->m_bHasText)
        return -1;
    value = node->m_strText;
    return 0;
}

int RpcXmlBindAttr(ORX_CODEC::COrxDateTimeString &value, CXmlNode *&cursor, axutil_env *env)
{
    // The cast selects the COrxString overload; passing value as it is would come straight back
    // here.
    return RpcXmlBindAttr(static_cast<COrxString &>(value), cursor, env);
}
