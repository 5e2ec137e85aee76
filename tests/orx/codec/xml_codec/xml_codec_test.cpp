// SOAP location, names, attributes, text binding and skipping.
#include "orx/codec/xml_codec/xml_test_util.h"

#include <string>

namespace {

const char kWithHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:ns=\"urn:orx\">\n"
    "  <soapenv:Header>\n"
    "    <ns:Auth ns:level=\"2\"><ns:User>u1</ns:User></ns:Auth>\n"
    "  </soapenv:Header>\n"
    "  <soapenv:Body>\n"
    "    <ns:Login><ns:Name>zhang</ns:Name><ns:Empty></ns:Empty><ns:Self/><ns:Last>z</ns:Last>"
    "</ns:Login>\n"
    "  </soapenv:Body>\n"
    "</soapenv:Envelope>\n";

const char kNoHeader[] =
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soapenv:Body><Ping/></soapenv:Body></soapenv:Envelope>";

const char kEmptyBody[] =
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soapenv:Header><H/></soapenv:Header><soapenv:Body/></soapenv:Envelope>";

} // namespace

TEST(SoapLocate, HeadBaseNode)
{
    using HeadFn = int (*)(axiom_my_buf &, int &, axiom_xml_reader *, axutil_env *);
    const HeadFn plain = SOAP_CODE::GetSoapHeadBaseNodeLocalName;
    const HeadFn ex = SOAP_CODE::GetSoapHeadBaseNodeLocalNameEx;
    // The plain form names the first element inside Header or Body, the Ex form the
    // Header or Body element itself. An event of 0 is not checked.
    const struct {
        HeadFn fn;
        const char *xml;
        int result;
        const char *name;
        int event;
    } cases[] = {
        {plain, kWithHeader, 0, "Auth", 1},
        {plain, kNoHeader, 1, "Ping", 4},
        {plain, "<Envelope><Other/></Envelope>", -1, "<null>", -1},
        {ex, kWithHeader, 0, "Header", 1},
        {ex, kNoHeader, 1, "Body", 0},
        {ex, "<Envelope/>", -1, nullptr, 0},
    };
    for (const auto &c : cases) {
        XmlDoc doc(c.xml);
        axiom_my_buf name{"x", 1};
        int event = 0;
        EXPECT_EQ(c.result, c.fn(name, event, doc.reader, doc.env)) << c.xml;
        if (c.name) {
            EXPECT_EQ(c.name, ViewText(name)) << c.xml;
        }
        if (c.event) {
            EXPECT_EQ(c.event, event) << c.xml;
        }
    }
}

TEST(SoapLocate, BodyBaseNode)
{
    const struct {
        const char *xml;
        int result;
        const char *name;
    } cases[] = {
        {kWithHeader, 1, "Login"},
        {kNoHeader, 4, "Ping"},
        {kEmptyBody, -1, "<null>"},  // Body written as an empty element is never entered
        {"<Envelope><Body></Body></Envelope>", -1, "<null>"},
        {"<Envelope><Body>", -1, "<null>"},  // input ends inside Body
    };
    for (const auto &c : cases) {
        XmlDoc doc(c.xml);
        axiom_my_buf name{};
        int rc = SOAP_CODE::GetSoapBodyBaseNodeLocalName(name, doc.reader, doc.env);
        EXPECT_EQ(c.result, rc) << c.xml;
        EXPECT_EQ(c.name, ViewText(name)) << c.xml;
    }
}

TEST(SoapLocate, BodyBaseNodeEx)
{
    const struct {
        const char *xml;
        int result;
        const char *name;
    } cases[] = {
        {kWithHeader, 1, "Login"},
        {kNoHeader, 4, "Ping"},
        {kEmptyBody, -2, "<null>"},
        {"<Envelope><Header/></Envelope>", -1, "<null>"},
    };
    for (const auto &c : cases) {
        XmlDoc doc(c.xml);
        axiom_my_buf name{};
        EXPECT_EQ(c.result, SOAP_CODE::GetSoapBodyBaseNodeLocalNameEx(name, doc.reader, doc.env))
            << c.xml;
        EXPECT_EQ(c.name, ViewText(name)) << c.xml;
    }
}

TEST(ReaderHelpers, NamesAndMoving)
{
    XmlDoc doc(kWithHeader);
    ASSERT_EQ(0, XML_CODEC::MoveToBaseNode(doc.reader, doc.wrapper.event, doc.env));
    EXPECT_EQ(1, doc.wrapper.event);
    EXPECT_TRUE(XML_CODEC::IsQNameEqual(doc.reader, doc.env, "Envelope", 8));
    EXPECT_FALSE(XML_CODEC::IsQNameEqual(doc.reader, doc.env, "soapenv:Envelope", 16));
    EXPECT_FALSE(XML_CODEC::IsQNameEqual(doc.reader, doc.env, "Envelop", 7));
    EXPECT_FALSE(XML_CODEC::IsQNameEqual(doc.reader, doc.env, "envelope", 8));

    // GetLocalName stays on an element and moves on from anything else.
    ORX::COrxBuffer name;
    ASSERT_EQ(0, GetLocalName(name, doc.wrapper, doc.env));
    EXPECT_EQ("Envelope", std::string(name.m_pBuf, name.m_nLen));
    doc.wrapper.event = axiom_xml_reader_next(doc.reader, doc.env); // white space
    ASSERT_EQ(3, doc.wrapper.event);
    ASSERT_EQ(0, GetLocalName(name, doc.wrapper, doc.env));
    EXPECT_EQ("Header", std::string(name.m_pBuf, name.m_nLen));

    XmlDoc tail("<a/>");
    int event = 0;
    ASSERT_EQ(0, XML_CODEC::MoveToBaseNode(tail.reader, event, tail.env));
    EXPECT_EQ(4, event);
    EXPECT_EQ(-1, XML_CODEC::MoveToBaseNode(tail.reader, event, tail.env));
    EXPECT_EQ(-1, event);
    tail.wrapper.event = event;
    EXPECT_EQ(-1, GetLocalName(name, tail.wrapper, tail.env));
    EXPECT_EQ(nullptr, name.m_pBuf);
}

TEST(ReaderHelpers, AttributesOfWrappers)
{
    XmlDoc doc("<r xmlns:ns=\"urn:x\" ns:level=\"2\" id=\"i7\" href=\"#i7\"><s only=\"1\"/></r>");
    ASSERT_TRUE(doc.MoveTo("r"));
    CXmlWrapper<CSkipXmlNode> wrapper("r");
    PushAttribute(&wrapper.m_attributes, doc.wrapper, doc.env);
    ASSERT_EQ(3u, wrapper.m_attributes.GetCount());
    COrxString value;
    EXPECT_EQ(0, wrapper.GetAttributeValue(value, COrxString("level")));
    EXPECT_EQ("2", Str(value));
    EXPECT_EQ(0, wrapper.GetAttributeValue(value, COrxString("href")));
    EXPECT_EQ("#i7", Str(value)) << "the last attribute is collected too";
    EXPECT_EQ(-1, wrapper.GetAttributeValue(value, COrxString("ns")));
    EXPECT_EQ(-1, wrapper.GetAttributeValue(value, COrxString("hre")));

    PushAttribute(nullptr, doc.wrapper, doc.env); // nothing to fill

    // Refilling replaces the old attributes.
    ASSERT_TRUE(doc.MoveTo("s"));
    PushAttribute(&wrapper.m_attributes, doc.wrapper, doc.env);
    ASSERT_EQ(1u, wrapper.m_attributes.GetCount());
    EXPECT_EQ(-1, wrapper.GetAttributeValue(value, COrxString("level")));
    EXPECT_EQ(0, wrapper.GetAttributeValue(value, COrxString("only")));

    CXmlWrapper<CSkipXmlNode> empty;
    EXPECT_EQ(-1, empty.GetAttributeValue(value, COrxString("only")));
    EXPECT_EQ(nullptr, empty.GetNameText());
    EXPECT_STREQ("r", wrapper.GetNameText());
}

TEST(TextBinding, ElementsOfALogin)
{
    XmlDoc doc(kWithHeader);
    ASSERT_TRUE(doc.MoveTo("Name"));
    COrxString s("old");
    EXPECT_EQ(0, XmlBindAttr(s, doc.wrapper, doc.env));
    EXPECT_EQ("zhang", Str(s));
    // One event past </Name>: the start of Empty.
    EXPECT_EQ(1, doc.wrapper.event);
    EXPECT_TRUE(XML_CODEC::IsQNameEqual(doc.reader, doc.env, "Empty", 5));

    EXPECT_EQ(100, XmlBindAttr(s, doc.wrapper, doc.env));
    EXPECT_EQ("", Str(s));
    EXPECT_EQ(4, doc.wrapper.event);

    // <Self/> is empty and does not take the text of the element after it.
    s = "old";
    EXPECT_EQ(100, XmlBindAttr(s, doc.wrapper, doc.env));
    EXPECT_EQ("", Str(s));
    EXPECT_TRUE(XML_CODEC::IsQNameEqual(doc.reader, doc.env, "Last", 4));
    EXPECT_EQ(0, XmlBindAttr(s, doc.wrapper, doc.env));
    EXPECT_EQ("z", Str(s));
}

TEST(TextBinding, TextCases)
{
    const struct {
        const char *xml;
        int result;
        const char *text;
    } cases[] = {
        {"<a></a>", 100, ""},
        {"<a>x</a>", 0, "x"},
        {"<a>x &amp; &lt;y&gt; &#x4E2D;</a>", 0, "x & <y> \xE4\xB8\xAD"},
        {"<a><![CDATA[<b>&]]></a>", 0, "<b>&"},
        {"<a> </a>", 0, " "},                 // white space is text for a string
        {"<a>first<!--c-->second</a>", 0, "first"}, // only the first run of text
        {"<r><a>", -1, ""},                   // input ends
        {"<r><a>x", -1, ""},                  // input ends inside the text
    };
    for (const auto &c : cases) {
        XmlDoc doc(c.xml);
        ASSERT_TRUE(doc.MoveTo("a")) << c.xml;
        COrxString s("old");
        EXPECT_EQ(c.result, XmlBindAttr(s, doc.wrapper, doc.env)) << c.xml;
        EXPECT_EQ(c.text, Str(s)) << c.xml;
    }
}

TEST(TextBinding, InputEndsAfterTheText)
{
    // Padding lets the parser hand out the text before it finds the cut.
    XmlDoc doc("<r><a>x<b/>" + std::string(600, 'y'));
    ASSERT_TRUE(doc.MoveTo("a"));
    COrxString s;
    EXPECT_EQ(-1, XmlBindAttr(s, doc.wrapper, doc.env));
    EXPECT_EQ(-1, doc.wrapper.event);
}

TEST(TextBinding, LongTextArrivesWhole)
{
    std::string body;
    for (int i = 0; i < 4000; ++i)
        body += "ab&amp;\xE4\xBD\xA0";
    XmlDoc doc("<r><a>" + body + "</a><b>next</b></r>");
    ASSERT_TRUE(doc.MoveTo("a"));
    COrxString s;
    ASSERT_EQ(0, XmlBindAttr(s, doc.wrapper, doc.env));
    std::string want;
    for (int i = 0; i < 4000; ++i)
        want += "ab&\xE4\xBD\xA0";
    EXPECT_EQ(want, Str(s));
    EXPECT_TRUE(XML_CODEC::IsQNameEqual(doc.reader, doc.env, "b", 1));
}

TEST(TextBinding, DateTimeString)
{
    const struct {
        const char *xml;
        int result;
        const char *text;
    } cases[] = {
        {"<t>2021-01-19 10:20:30</t>", 0, "2021-01-19 10:20:30"},
        {"<t></t>", 100, "keep"},
        {"<t/>", 100, "keep"},
        {"<t> </t>", 100, "keep"}, // white space is not a date
        {"<r><t>", -1, "keep"},
    };
    for (const auto &c : cases) {
        XmlDoc doc(c.xml);
        ASSERT_TRUE(doc.MoveTo("t")) << c.xml;
        ORX_CODEC::COrxDateTimeString s("keep");
        EXPECT_EQ(c.result, XmlBindAttr(s, doc.wrapper, doc.env)) << c.xml;
        EXPECT_EQ(c.text, Str(s)) << c.xml;
    }
    XmlDoc doc("<c>c-text</c>");
    ASSERT_TRUE(doc.MoveTo("c"));
    ORX_CODEC::COrxCStyleString cs;
    EXPECT_EQ(0, XmlBindAttr(cs, doc.wrapper, doc.env));
    EXPECT_STREQ("c-text", cs.c_str());
}

TEST(Skipping, SkipNode)
{
    {
        XmlDoc doc("<r><e/><n>1</n></r>");
        ASSERT_TRUE(doc.MoveTo("e"));
        EXPECT_EQ(0, XML_CODEC::SkipNode("e", 1, doc.wrapper, doc.env));
        EXPECT_EQ(1, doc.wrapper.event) << "one event on from an empty element";
        EXPECT_TRUE(XML_CODEC::IsQNameEqual(doc.reader, doc.env, "n", 1));
    }
    {
        // The first end element with the name ends the skip, even a nested one.
        XmlDoc doc("<r><a><b><a>x</a>tail</b></a><n/></r>");
        ASSERT_TRUE(doc.MoveTo("a"));
        EXPECT_EQ(0, XML_CODEC::SkipNode("a", 1, doc.wrapper, doc.env));
        EXPECT_EQ(5, doc.wrapper.event);
        axiom_my_buf v{};
        axiom_xml_reader_new_get_value(doc.reader, doc.env, &v);
        EXPECT_EQ("tail", ViewText(v));
    }
    {
        XmlDoc doc("<r><a><b/>");
        ASSERT_TRUE(doc.MoveTo("a"));
        EXPECT_EQ(-1, XML_CODEC::SkipNode("a", 1, doc.wrapper, doc.env));
        EXPECT_EQ("Failed to decode a node.", doc.Error());
    }
}

TEST(Skipping, OptionalElementWrapper)
{
    const struct {
        const char *xml;
        const char *at;
        int result;
        const char *after; // element the reader stands on afterwards
    } cases[] = {
        {"<r><opt><x>1</x></opt><n/></r>", "opt", 0, "n"},
        {"<r><opt></opt><n/></r>", "opt", 0, "n"},
        {"<r><opt/><n/></r>", "opt", 100, "n"},
        {"<r><other/><n/></r>", "other", 101, "other"},
    };
    for (const auto &c : cases) {
        XmlDoc doc(c.xml);
        ASSERT_TRUE(doc.MoveTo(c.at)) << c.xml;
        CXmlWrapper<CSkipXmlNode> skip("opt");
        EXPECT_EQ(c.result, XmlBindAttr(skip, doc.wrapper, doc.env)) << c.xml;
        EXPECT_TRUE(XML_CODEC::IsQNameEqual(doc.reader, doc.env, c.after,
                                            static_cast<unsigned>(std::string(c.after).size())))
            << c.xml;
    }
    {
        // Standing on the end of the parent: the element is absent.
        XmlDoc doc("<r><a>1</a></r>");
        ASSERT_TRUE(doc.MoveTo("a"));
        COrxString s;
        ASSERT_EQ(0, XmlBindAttr(s, doc.wrapper, doc.env));
        ASSERT_EQ(2, doc.wrapper.event);
        CXmlWrapper<CSkipXmlNode> skip("opt");
        EXPECT_EQ(101, XmlBindAttr(skip, doc.wrapper, doc.env));
    }
    {
        // Other events are passed over before deciding.
        XmlDoc doc("<r><a>1</a> <!--c--> <opt/></r>");
        ASSERT_TRUE(doc.MoveTo("a"));
        COrxString s;
        ASSERT_EQ(0, XmlBindAttr(s, doc.wrapper, doc.env));
        ASSERT_EQ(3, doc.wrapper.event);
        CXmlWrapper<CSkipXmlNode> skip("opt");
        EXPECT_EQ(100, XmlBindAttr(skip, doc.wrapper, doc.env));
    }
    {
        XmlDoc doc("<r><opt><x>");
        ASSERT_TRUE(doc.MoveTo("opt"));
        CXmlWrapper<CSkipXmlNode> skip("opt");
        EXPECT_EQ(-1, XmlBindAttr(skip, doc.wrapper, doc.env));
        EXPECT_EQ("Failed to decode opt node.", doc.Error());
        doc.wrapper.event = -1;
        EXPECT_EQ(-1, XmlBindAttr(skip, doc.wrapper, doc.env));
    }
}

TEST(ErrorText, KeptInTheEnvironment)
{
    axutil_env_t *env = OrxCreateEnv();
    COrxString text("untouched");
    GetOrxXmlCodecErrorInfo(env, text);
    EXPECT_EQ("", Str(text));

    SetOrxXmlCodecErrorInfo(env, "Failed to decode %s node.", "Body");
    GetOrxXmlCodecErrorInfo(env, text);
    EXPECT_EQ("Failed to decode Body node.", Str(text));
    COrxString twin;
    GetErrorInfo(env, twin);
    EXPECT_EQ(Str(text), Str(twin));

    std::string longName(600, 'n');
    SetOrxXmlCodecErrorInfo(env, "%s", longName.c_str());
    GetOrxXmlCodecErrorInfo(env, text);
    EXPECT_EQ(std::string(255, 'n'), Str(text));

    // No environment, error object or buffer: nothing happens.
    SetOrxXmlCodecErrorInfo(nullptr, "x");
    COrxString kept("kept");
    GetOrxXmlCodecErrorInfo(nullptr, kept);
    EXPECT_EQ("kept", Str(kept));
    char *buffer = env->error->message;
    env->error->message = nullptr;
    SetOrxXmlCodecErrorInfo(env, "x");
    GetOrxXmlCodecErrorInfo(env, kept);
    EXPECT_EQ("kept", Str(kept));
    env->error->message = buffer;
    axutil_error_t *error = env->error;
    env->error = nullptr;
    SetOrxXmlCodecErrorInfo(env, "x");
    env->error = error;
    OrxFreeEnv(env);
}
