// RPC-style decoding: tree building, href/id references, arrayType, walking.
#include "orx/codec/xml_codec/xml_test_util.h"

#include <string>
#include <vector>

namespace {

std::string Envelope(const std::string &body)
{
    return "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ns=\"urn:orx\">"
           "<soapenv:Body>" +
           body + "</soapenv:Body></soapenv:Envelope>";
}

const std::string kRpcBody =
    "<ns:getUsers>"
    "<name xsi:type=\"xsd:string\">zhang</name>"
    "<flag>true</flag>"
    "<user a=\"1\" b=\"2\" href=\"#id0\"/>"
    "<list soapenc:arrayType=\"xsd:string[2]\"><item>a</item><item>b</item></list>"
    "</ns:getUsers>"
    "<multiRef id=\"id0\"><age>30</age><nick>z</nick></multiRef>";

// A decoded tree under a root owned by the test.
struct Tree {
    explicit Tree(const std::string &body) : doc(Envelope(body))
    {
        axiom_my_buf name{};
        located = SOAP_CODE::GetSoapBodyBaseNodeLocalName(name, doc.reader, doc.env);
        if (located > 0)
            decoded = RPC_XML_CODEC::DecodeCodeToTree(root, doc.reader, doc.env);
    }
    ~Tree() { RPC_XML_CODEC::FreeXmlTree(root.m_pNextSibling); }

    XmlDoc doc;
    CXmlNode root;
    int located = -1;
    int decoded = -1;
};

std::string NodeText(const CXmlNode *n)
{
    return n->m_strName.c_str() + std::string(n->m_bHasText ? "=" + Str(n->m_strText) : "");
}

std::vector<std::string> Walk(CXmlNode *start, size_t limit = 100)
{
    std::vector<std::string> seen;
    CXmlNode *cursor = start;
    while (cursor != nullptr && seen.size() < limit) {
        seen.push_back(NodeText(cursor));
        RPC_XML_CODEC::GetNextNode(cursor);
    }
    return seen;
}

} // namespace

TEST(RpcTree, DecodesTheShape)
{
    Tree t(kRpcBody);
    ASSERT_EQ(1, t.located);
    ASSERT_EQ(0, t.decoded);
    CXmlNode *top = t.root.m_pNextSibling;
    ASSERT_NE(nullptr, top);
    EXPECT_EQ("getUsers", Str(top->m_strName));
    EXPECT_EQ(nullptr, top->m_pParent);
    ASSERT_NE(nullptr, top->m_pNextSibling);
    EXPECT_EQ("multiRef", Str(top->m_pNextSibling->m_strName));
    EXPECT_EQ(nullptr, top->m_pNextSibling->m_pNextSibling);

    std::vector<std::string> children;
    for (CXmlNode *c = top->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) {
        children.push_back(NodeText(c));
        EXPECT_EQ(top, c->m_pParent);
    }
    EXPECT_EQ((std::vector<std::string>{"name=zhang", "flag=true", "user", "list"}), children);

    // Both attribute collectors number attributes alike: all three are here.
    CXmlNode *user = top->m_pFirstChild->m_pNextSibling->m_pNextSibling;
    EXPECT_EQ(3u, user->m_attributes.GetCount());
    COrxString href;
    EXPECT_EQ(0, user->GetAttributeValue(href, COrxString("href")));
    EXPECT_EQ("#id0", Str(href));
}

TEST(RpcTree, ResolvesReferencesAndArrays)
{
    Tree t(kRpcBody);
    ASSERT_EQ(0, t.decoded);
    CXmlNode *top = t.root.m_pNextSibling;
    ASSERT_EQ(0, RPC_XML_CODEC::AdjustTree(t.root, top));
    CXmlNode *user = top->m_pFirstChild->m_pNextSibling->m_pNextSibling;
    CXmlNode *multiRef = top->m_pNextSibling;
    EXPECT_EQ(multiRef, user->m_pRefNode);
    EXPECT_TRUE(multiRef->m_bReferenced);
    CXmlNode *list = user->m_pNextSibling;
    for (CXmlNode *c = list->m_pFirstChild; c != nullptr; c = c->m_pNextSibling)
        EXPECT_EQ("list", Str(c->m_strName)) << "array items take the array's name";

    // The walk enters the referenced node in place of user, and ends.
    EXPECT_EQ((std::vector<std::string>{"getUsers", "name=zhang", "flag=true", "user", "age=30",
                                        "nick=z", "list", "list=a", "list=b"}),
              Walk(top));
    EXPECT_EQ(user, multiRef->m_pParent);
    EXPECT_EQ("user", Str(multiRef->m_strName));
}

TEST(RpcTree, BindsAlongTheWalk)
{
    Tree t(kRpcBody);
    ASSERT_EQ(0, t.decoded);
    ASSERT_EQ(0, RPC_XML_CODEC::AdjustTree(t.root, t.root.m_pNextSibling));
    CXmlNode *cursor = t.root.m_pNextSibling;
    RPC_XML_CODEC::GetNextNode(cursor); // into getUsers
    COrxString name;
    bool flag = false;
    EXPECT_EQ(0, RpcXmlBindAttr(name, cursor, t.doc.env));
    EXPECT_EQ("zhang", Str(name));
    EXPECT_EQ(0, RpcXmlBindAttr(flag, cursor, t.doc.env));
    EXPECT_TRUE(flag);
    COrxString user;
    EXPECT_EQ(-1, RpcXmlBindAttr(user, cursor, t.doc.env)) << "a structure has no text";
    ORX_CODEC::COrxDateTimeString age;
    COrxString nick, list, a, b;
    EXPECT_EQ(0, RpcXmlBindAttr(age, cursor, t.doc.env));
    EXPECT_EQ("30", Str(age));
    EXPECT_EQ(0, RpcXmlBindAttr(nick, cursor, t.doc.env));
    EXPECT_EQ(-1, RpcXmlBindAttr(list, cursor, t.doc.env));
    EXPECT_EQ(0, RpcXmlBindAttr(a, cursor, t.doc.env));
    EXPECT_EQ(0, RpcXmlBindAttr(b, cursor, t.doc.env));
    EXPECT_EQ("a", Str(a));
    EXPECT_EQ("b", Str(b));
    EXPECT_EQ(nullptr, cursor);
    EXPECT_EQ(-1, RpcXmlBindAttr(b, cursor, t.doc.env));
    EXPECT_EQ(nullptr, RPC_XML_CODEC::GetNextNode(cursor));
}

TEST(RpcTree, LastRightNode)
{
    Tree t(kRpcBody);
    ASSERT_EQ(0, t.decoded);
    CXmlNode *top = t.root.m_pNextSibling;
    ASSERT_EQ(0, RPC_XML_CODEC::AdjustTree(t.root, top));
    CXmlNode *multiRef = top->m_pNextSibling;
    CXmlNode *name = top->m_pFirstChild;
    CXmlNode *user = name->m_pNextSibling->m_pNextSibling;
    CXmlNode *list = user->m_pNextSibling;

    EXPECT_EQ(nullptr, RPC_XML_CODEC::GetLastRightXmlNode(nullptr));
    EXPECT_EQ(list, RPC_XML_CODEC::GetLastRightXmlNode(name));
    EXPECT_EQ(nullptr, RPC_XML_CODEC::GetLastRightXmlNode(list));
    EXPECT_EQ(multiRef, RPC_XML_CODEC::GetLastRightXmlNode(&t.root));
    // A referenced node stands for the node that points to it.
    EXPECT_EQ(nullptr, RPC_XML_CODEC::GetLastRightXmlNode(multiRef)) << "no parent yet";
    Walk(top);
    EXPECT_EQ(list, RPC_XML_CODEC::GetLastRightXmlNode(multiRef));
    // A last node that points elsewhere gives its target.
    Tree u("<m><p>1</p><q href=\"#t\"/></m><t id=\"t\">v</t>");
    ASSERT_EQ(0, u.decoded);
    ASSERT_EQ(0, RPC_XML_CODEC::AdjustTree(u.root, u.root.m_pNextSibling));
    CXmlNode *p = u.root.m_pNextSibling->m_pFirstChild;
    EXPECT_EQ(u.root.m_pNextSibling->m_pNextSibling, RPC_XML_CODEC::GetLastRightXmlNode(p));
}

TEST(RpcTree, BadReferencesFail)
{
    const char *bodies[] = {
        "<m><p href=\"#\"/></m>",                       // no id at all
        "<m><p href=\"#nope\"/></m><t id=\"t\">v</t>",  // unknown id
        "<m><p href=\"t\"/></m><t id=\"t\">v</t>",      // not a local reference
        "<m><p href=\"\"/></m>",
        "<m><p>1</p></m><t id=\"t\" href=\"#t\"/>",    // points at itself
        "<m><p href=\"#m\"/></m><m2 id=\"m\"><x href=\"#m\"/></m2>", // inside its target
        "<a id=\"a\" href=\"#b\"/><b id=\"b\" href=\"#a\"/>",         // two that point at each other
    };
    for (const char *body : bodies) {
        Tree t(body);
        ASSERT_EQ(0, t.decoded) << body;
        EXPECT_EQ(-1, RPC_XML_CODEC::AdjustTree(t.root, t.root.m_pNextSibling)) << body;
    }
    // A node with children is not resolved even when it has an href.
    Tree ok("<m><p href=\"#none\"><c>1</c></p></m>");
    EXPECT_EQ(0, RPC_XML_CODEC::AdjustTree(ok.root, ok.root.m_pNextSibling));
    // Two nodes may share one target.
    Tree shared("<m><p href=\"#t\"/><q href=\"#t\"/></m><t id=\"t\">v</t>");
    ASSERT_EQ(0, RPC_XML_CODEC::AdjustTree(shared.root, shared.root.m_pNextSibling));
    EXPECT_EQ((std::vector<std::string>{"m", "p=v", "q=v"}), Walk(shared.root.m_pNextSibling));
}

TEST(RpcTree, DecodingEdges)
{
    {
        // Empty elements, text on the way, and a failure part-way: what was
        // built stays linked and is freed by the owner (checked by ASan).
        // (Padding: the parser finds the fault only after handing out the
        // elements before it.)
        Tree t("<m><e/><f>1</f><g><h>" + std::string(600, 'x'));
        EXPECT_EQ(-1, t.decoded);
        ASSERT_NE(nullptr, t.root.m_pNextSibling);
        EXPECT_NE(nullptr, t.root.m_pNextSibling->m_pFirstChild);
    }
    {
        Tree t("<m><e/><f>1</f></m><n/>");
        ASSERT_EQ(0, t.decoded);
        EXPECT_EQ((std::vector<std::string>{"m", "e", "f=1", "n"}), Walk(t.root.m_pNextSibling));
        CXmlNode *e = t.root.m_pNextSibling->m_pFirstChild;
        EXPECT_EQ(t.root.m_pNextSibling, e->m_pParent);
        EXPECT_EQ(nullptr, e->m_pFirstChild);
    }
    {
        // The body's first element is empty.
        Tree t("<ping/>");
        ASSERT_EQ(4, t.located);
        ASSERT_EQ(0, t.decoded);
        EXPECT_EQ((std::vector<std::string>{"ping"}), Walk(t.root.m_pNextSibling));
    }
    RPC_XML_CODEC::FreeXmlTree(nullptr);
    CXmlNode *none = nullptr;
    EXPECT_EQ(nullptr, RPC_XML_CODEC::GetNextNode(none));
}

TEST(RpcTree, BooleanTexts)
{
    const struct {
        const char *text;
        int result;
        bool value;
    } cases[] = {
        {"<b>true</b>", 0, true},   {"<b>trueish</b>", 0, true}, {"<b>false</b>", 0, false},
        {"<b>falsey</b>", 0, false}, {"<b>False</b>", -1, false}, {"<b>TRUE</b>", -1, false},
        {"<b>tru</b>", -1, false},  {"<b>fals</b>", -1, false},   {"<b>1</b>", -1, false},
        {"<b></b>", -1, false},
    };
    for (const auto &c : cases) {
        Tree t(c.text);
        ASSERT_EQ(0, t.decoded) << c.text;
        CXmlNode *cursor = t.root.m_pNextSibling;
        bool value = !c.value;
        EXPECT_EQ(c.result, RpcXmlBindAttr(value, cursor, t.doc.env)) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(c.value, value) << c.text;
        }
        EXPECT_EQ(nullptr, cursor);
    }
}
