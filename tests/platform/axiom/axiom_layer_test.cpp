// The AXIOM reader and writer calls over libxml2.
#include "orx/codec/xml_codec/xml_test_util.h"
#include "support/orx_test_paths.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs the XML reader and writer through their C-style calls and through the codec's XmlBindAttr
// on top of them. The reader tests mostly flatten a document into a list of Event records with
// AllEvents and compare or search that list. The writer test builds a document, has xmllint judge
// it and reads it back with the reader, so the two halves check each other. An environment has to
// exist before the reader or writer made with it and is freed after them.
struct Event {
    int type;
    std::string name;
    std::string value;
};

// Steps the reader to its end and copies the name and value of each event into strings, so they
// can be compared after the reader has moved on.
std::vector<Event> AllEvents(XmlDoc &doc)
{
    std::vector<Event> events;
    // The bound keeps a reader that never reports the end from hanging the test.
    for (int i = 0; i < 10000; ++i) {
        int ev = axiom_xml_reader_next(doc.reader, doc.env);
        axiom_my_buf name{}, value{};
        axiom_xml_reader_new_get_name(doc.reader, doc.env, &name);
        axiom_xml_reader_new_get_value(doc.reader, doc.env, &value);
        // Stored before the end check, so the closing -1 is part of the list and the list is never
        // empty; callers rely on that when they use back().
        events.push_back({ev, ViewText(name), ViewText(value)});
        if (ev == -1)
            break;
    }
    return events;
}

// The process id keeps test processes running side by side from sharing a file.
std::string TempPath(const std::string &name)
{
    return std::string(ORX_TEST_BINARY_DIR) + "/" + name + "_" + std::to_string(getpid());
}

} // namespace

TEST(AxiomReader, EventNumbersAndViews)
{
    XmlDoc doc("<?xml version=\"1.0\"?>\n"
               "<r><a>text &amp; more</a> <e/><!--note--><?pi data?><c><![CDATA[<raw>]]></c></r>");
    ASSERT_NE(nullptr, doc.reader);
    std::vector<Event> ev = AllEvents(doc);
    // The XML declaration and the line break after it give no event. The blank between elements is
    // a 3, apart from real text, while CDATA arrives as a 5 like any text. The self-closing
    // element is a single 4 with no matching 2.
    const std::vector<Event> want = {
        {1, "r", "<null>"},  {1, "a", "<null>"}, {5, "<null>", "text & more"},
        {2, "a", "<null>"},  {3, "<null>", " "}, {4, "e", "<null>"},
        {7, "<null>", "note"}, {8, "pi", "data"}, {1, "c", "<null>"},
        {5, "<null>", "<raw>"}, {2, "c", "<null>"}, {2, "r", "<null>"},
        {-1, "<null>", "<null>"}};
    ASSERT_EQ(want.size(), ev.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].type, ev[i].type) << i;
        EXPECT_EQ(want[i].name, ev[i].name) << i;
        EXPECT_EQ(want[i].value, ev[i].value) << i;
    }
    // The end stays the end.
    EXPECT_EQ(-1, axiom_xml_reader_next(doc.reader, doc.env));
    EXPECT_EQ(-1, axiom_xml_reader_new_get_event(doc.reader, doc.env));
}

TEST(AxiomReader, AttributesNumberedFromOneWithoutNamespaceDeclarations)
{
    XmlDoc doc("<p:x xmlns:p=\"urn:p\" xmlns=\"urn:d\" a=\"1\" p:b=\"two\" c=\"\"/>");
    ASSERT_EQ(4, axiom_xml_reader_next(doc.reader, doc.env));
    // Five attributes are written, but the two xmlns declarations do not count. The prefix is left
    // out of the name, so p:b reads as b.
    ASSERT_EQ(3, axiom_xml_reader_get_attribute_count(doc.reader, doc.env));
    const char *names[] = {"a", "b", "c"};
    const char *values[] = {"1", "two", ""};
    for (int i = 1; i <= 3; ++i) {
        axiom_my_buf n{}, v{};
        axiom_xml_reader_new_get_attribute_name_by_number(doc.reader, doc.env, i, &n);
        axiom_xml_reader_new_get_attribute_value_by_number(doc.reader, doc.env, i, &v);
        EXPECT_EQ(names[i - 1], ViewText(n));
        EXPECT_EQ(values[i - 1], ViewText(v));
        EXPECT_NE(nullptr, v.buf) << "an empty value is present";
    }
    for (int i : {0, 4, -1}) {
        // Starts out non-null, so a call that left the buffer alone for a number outside 1 to 3
        // would fail the check.
        axiom_my_buf n{"x", 1};
        axiom_xml_reader_new_get_attribute_name_by_number(doc.reader, doc.env, i, &n);
        EXPECT_EQ(nullptr, n.buf) << i;
    }
    axiom_xml_reader_next(doc.reader, doc.env);
    EXPECT_EQ(0, axiom_xml_reader_get_attribute_count(doc.reader, doc.env));
}

TEST(AxiomReader, MalformedInputEndsWithAnError)
{
    const char *bad[] = {"<a><b></a>", "<a>", "", "no xml at all", "<a x='1' x='2'/>",
                         "<a>&undefined;</a>"};
    for (const char *text : bad) {
        XmlDoc doc(text);
        ASSERT_NE(nullptr, doc.reader) << text;
        std::vector<Event> ev = AllEvents(doc);
        // A well-formed document ends with -1 too, so the error message checked below is what
        // tells a failure from a normal end.
        EXPECT_EQ(-1, ev.back().type) << text;
        EXPECT_LT(ev.size(), 10u) << text;
        EXPECT_STRNE("", axiom_xml_reader_get_error_message(doc.reader, doc.env)) << text;
    }
    EXPECT_EQ(nullptr, axiom_xml_reader_create_for_memory(nullptr, nullptr, 0, nullptr, 1));
    char one = '<';
    EXPECT_EQ(nullptr, axiom_xml_reader_create_for_memory(nullptr, &one, -1, nullptr, 1));
    EXPECT_EQ(-1, axiom_xml_reader_next(nullptr, nullptr));
}

TEST(AxiomReader, ReaderKeepsItsOwnCopyOfTheInput)
{
    std::string xml = "<a>kept</a>";
    axutil_env_t *env = OrxCreateEnv();
    axiom_xml_reader *r =
        axiom_xml_reader_create_for_memory(env, &xml[0], static_cast<int>(xml.size()), nullptr, 1);
    // Overwrites the caller's buffer before the first read; a reader still working on that memory
    // would find only x characters.
    xml.assign(xml.size(), 'x');
    ASSERT_EQ(1, axiom_xml_reader_next(r, env));
    ASSERT_EQ(5, axiom_xml_reader_next(r, env));
    axiom_my_buf v{};
    axiom_xml_reader_new_get_value(r, env, &v);
    EXPECT_EQ("kept", ViewText(v));
    axiom_xml_reader_free(r, env);
    OrxFreeEnv(env);
}

TEST(AxiomReader, ExternalEntitiesAreNeitherFetchedNorExpanded)
{
    // A local secret watched for opens, and a loopback listener watched for
    // connections.
    std::string secret = TempPath("secret.txt");
    std::string paramFile = TempPath("param.ent");
    {
        std::ofstream(secret) << "SECRET-CONTENT";
        std::ofstream(paramFile) << "<!ENTITY leak \"SECRET-CONTENT\">";
    }
    // Non-blocking, so the read at the end of the test returns at once when nothing was opened.
    // The watches are added after the files are written, because writing them would itself count
    // as an open.
    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, secret.c_str(), IN_OPEN | IN_ACCESS), 0);
    ASSERT_GE(inotify_add_watch(watch, paramFile.c_str(), IN_OPEN | IN_ACCESS), 0);

    // The port is left at zero, so the system picks a free one and getsockname tells which.
    // Listening starts before any parsing, so a connection attempt would wait in the queue until
    // the accept at the end finds it.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
    ASSERT_EQ(0, listen(listener, 4));
    socklen_t len = sizeof addr;
    ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len));
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

    // Three ways to reach outside: entities used in the content, an external DTD, and parameter
    // entities that pull in further declarations. In the third, leak is declared only in the
    // parameter file, so it remains undefined as long as that file is not loaded.
    const std::string docs[] = {
        "<?xml version=\"1.0\"?>\n<!DOCTYPE Envelope [\n"
        "  <!ENTITY xxe SYSTEM \"file://" + secret + "\">\n"
        "  <!ENTITY net SYSTEM \"" + url + "entity\">\n]>\n"
        "<Envelope><Body><v>&xxe;</v><w>&net;</w><t>after</t></Body></Envelope>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE Envelope SYSTEM \"" + url + "dtd\">\n"
        "<Envelope><Body><t>after</t></Body></Envelope>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE Envelope [\n"
        "  <!ENTITY % p SYSTEM \"file://" + paramFile + "\">\n  %p;\n"
        "  <!ENTITY % q SYSTEM \"" + url + "param\">\n  %q;\n]>\n"
        "<Envelope><Body><v>&leak;</v><t>after</t></Body></Envelope>",
    };
    for (size_t i = 0; i < 3; ++i) {
        const std::string &xml = docs[i];
        XmlDoc doc(xml);
        ASSERT_NE(nullptr, doc.reader);
        bool sawDoctype = false;
        for (const Event &e : AllEvents(doc)) {
            EXPECT_EQ(std::string::npos, e.value.find("SECRET")) << xml;
            sawDoctype = sawDoctype || e.type == AXIOM_XML_READER_DOCUMENT_TYPE;
        }
        // The last one stops at its undefined entity.
        EXPECT_EQ(i < 2, sawDoctype) << xml;

        // The codec reads the element holding the reference as empty.
        XmlDoc codec(xml);
        // The second document has no v element, so the codec check does not apply to it.
        if (codec.MoveTo("v")) {
            // Starts with old content, so the check also shows that the target is cleared, even
            // when the call returns -1.
            COrxString text("old");
            int rc = XmlBindAttr(text, codec.wrapper, codec.env);
            EXPECT_TRUE(rc == 100 || rc == -1) << rc;
            EXPECT_EQ("", Str(text));
        }
    }

    char buf[4096];
    // A failed read means that no event is queued. This comes after the loop and so covers all
    // three documents.
    EXPECT_LT(read(watch, buf, sizeof buf), 0) << "an entity file was opened";
    int peer = accept(listener, nullptr, nullptr);
    EXPECT_LT(peer, 0) << "the parser connected to the network";
    if (peer >= 0)
        close(peer);
    close(listener);
    close(watch);
    std::remove(secret.c_str());
    std::remove(paramFile.c_str());
}

TEST(AxiomWriter, WellFormedOutputCheckedByXmllint)
{
    axutil_env_t *env = OrxCreateEnv();
    axiom_xml_writer *w = axiom_xml_writer_create_for_memory(env, "UTF-8", AXIS2_TRUE, 0,
                                                            AXIS2_XML_PARSER_TYPE_BUFFER);
    ASSERT_NE(nullptr, w);
    const char *soap = "http://schemas.xmlsoap.org/soap/envelope/";
    // Holds what tends to get lost in XML: markup characters, the sequence that may not appear
    // bare in text, and two multi-byte characters. The carriage return, line feed and tab would be
    // normalized in an attribute unless written as character references.
    const std::string tricky = "a<b & \"c\" ]]> 'd'\r\n\t\xE4\xBD\xA0\xE5\xA5\xBD";
    EXPECT_EQ(AXIS2_SUCCESS, axiom_xml_writer_write_start_document(w, env));
    EXPECT_EQ(AXIS2_SUCCESS,
              axiom_xml_writer_write_start_element_with_namespace_prefix(w, env, "Envelope", soap,
                                                                         "soapenv"));
    // Has to come while the Envelope start tag is still open; the ns prefix on the type attribute
    // further down depends on it.
    EXPECT_EQ(AXIS2_SUCCESS, axiom_xml_writer_write_namespace(w, env, "ns", "urn:orx"));
    // Passes no URI, so the prefix relies on the declaration that Envelope carries.
    EXPECT_EQ(AXIS2_SUCCESS,
              axiom_xml_writer_write_start_element_with_namespace_prefix(w, env, "Header", nullptr,
                                                                         "soapenv"));
    EXPECT_EQ(AXIS2_SUCCESS, axiom_xml_writer_write_end_element(w, env));
    EXPECT_EQ(AXIS2_SUCCESS,
              axiom_xml_writer_write_start_element_with_namespace_prefix(w, env, "Body", nullptr,
                                                                         "soapenv"));
    EXPECT_EQ(AXIS2_SUCCESS, axiom_xml_writer_write_start_element(w, env, "Reply"));
    // Attributes go in before the first text, since content closes the start tag.
    EXPECT_EQ(AXIS2_SUCCESS, axiom_xml_writer_write_attribute(w, env, "note", tricky.c_str()));
    EXPECT_EQ(AXIS2_SUCCESS,
              axiom_xml_writer_write_attribute_with_namespace_prefix(w, env, "type", "xsd:string",
                                                                     "ns"));
    orx_xml_writer_wrapper ww{w};
    EXPECT_EQ(0, XmlBindAttr(COrxString(tricky.c_str()), ww, env));
    EXPECT_EQ(AXIS2_SUCCESS, axiom_xml_writer_write_empty_element(w, env, "Nothing"));
    COrxString longText;
    // 900 characters, all of them markup characters, to take the escaping well past a short
    // string.
    for (int i = 0; i < 300; ++i)
        longText += "<&>";
    EXPECT_EQ(0, XmlBindAttr(ORX_CODEC::COrxDateTimeString(longText), ww, env));
    EXPECT_EQ(0, XmlBindAttr(ORX_CODEC::COrxCStyleString("c-style"), ww, env));

    // What the writer cannot make well-formed it refuses, writing nothing.
    EXPECT_EQ(-1, XmlBindAttr(COrxString("bell\x07"), ww, env));
    EXPECT_EQ(-1, XmlBindAttr(COrxString("bad\xFF utf8"), ww, env));
    // The explicit length of 10 counts three letters, the zero byte and six letters. Without it
    // the string would end at the zero and be accepted.
    EXPECT_EQ(-1, XmlBindAttr(COrxString("nul\0inside", 10), ww, env));
    // Names are checked as well: a blank inside, no characters at all, or a leading digit as in
    // the namespace prefix below is refused.
    EXPECT_EQ(AXIS2_FAILURE, axiom_xml_writer_write_start_element(w, env, "a b"));
    EXPECT_EQ(AXIS2_FAILURE, axiom_xml_writer_write_start_element(w, env, ""));
    EXPECT_EQ(AXIS2_FAILURE, axiom_xml_writer_write_attribute(w, env, "x", "\x01"));
    EXPECT_EQ(AXIS2_FAILURE, axiom_xml_writer_write_namespace(w, env, "1bad", "urn:x"));
    EXPECT_EQ(AXIS2_SUCCESS, axiom_xml_writer_new_write_characters(w, env, nullptr, 0));

    // Header is the one element ended by hand, so this call has to close Reply, Body and Envelope
    // for the result to be well-formed.
    EXPECT_EQ(AXIS2_SUCCESS, axiom_xml_writer_write_end_document(w, env));
    // Copied with its size before the writer is freed, since the text is needed afterwards.
    std::string xml(axiom_xml_writer_get_xml(w, env), axiom_xml_writer_get_xml_size(w, env));
    axiom_xml_writer_free(w, env);

    std::string path = TempPath("written.xml");
    std::ofstream(path, std::ios::binary) << xml;
    std::string cmd = "xmllint --noout --nonet '" + path + "' 2>&1";
    // Needs xmllint on the path; it exits with 0 when the file parses.
    EXPECT_EQ(0, std::system(cmd.c_str())) << xml;
    std::remove(path.c_str());

    // Read back: the texts come out as they went in.
    XmlDoc doc(xml);
    ASSERT_TRUE(doc.MoveTo("Reply"));
    ASSERT_EQ(2, axiom_xml_reader_get_attribute_count(doc.reader, doc.env));
    axiom_my_buf v{};
    axiom_xml_reader_new_get_attribute_value_by_number(doc.reader, doc.env, 1, &v);
    EXPECT_EQ(tricky, ViewText(v));
    COrxString text;
    // Gives the text up to the Nothing element. The long text and the C-style string were written
    // after that element and are not included.
    EXPECT_EQ(0, XmlBindAttr(text, doc.wrapper, doc.env));
    EXPECT_EQ(tricky, Str(text));
    OrxFreeEnv(env);
}
