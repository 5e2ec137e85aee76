// SOAP 1.1 and 1.2 over HTTP. The reading helpers (declared encoding, the read callback, the
// document cap, the Fault check) by tables; the server (a nested service behind a dispatcher
// on 127.0.0.1) asked by curl, its faults checked by xmllint: the version chosen by the
// Content-Type, the charset echoed, a kept-alive connection that changes version, an
// oversized or bodiless request, a GBK declaration in single quotes, a DOCTYPE whose external
// entities must be neither fetched nor expanded. The client against a python3 http.server:
// the header order, canned 1.1 and 1.2 faults, and a 500 that only mentions "Fault".
#include "orx/protocol/soap/orx_soap_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orx/base/orx_mem_alloc.h"
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/protocol/soap/orx_http_xml_common.h"
#include "orx/protocol/soap/orx_soap_fault.h"
#include "orx/service/test_container.h"
#include "support/orx_test_media.h"
#include "support/orx_test_loopback.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"

using namespace orx_test;

namespace {

using orxtest::ShellOutput;

// The text of every character event and "&name;" for every entity reference, from where the
// reader stands to the end of the document.
std::string Texts(axiom_xml_reader *reader, axutil_env_t *env)
{
    // Tags add nothing, so neighbouring texts run together without a separator. For "a&file;b" the
    // events append "a", "&file;" and "b". The loop uses the reader up: what was read before the
    // call is missing from the result, and nothing is left for a second call.
    std::string out;
    for (int event; (event = axiom_xml_reader_next(reader, env)) != AXIOM_XML_READER_END;) {
        axiom_my_buf buf{};
        if (event == AXIOM_XML_READER_CHARACTER) {
            // The value may come back with a null pointer. The empty string and length 0 then
            // stand in for it, as std::string must not be given a null pointer.
            axiom_xml_reader_new_get_value(reader, env, &buf);
            out.append(buf.buf ? buf.buf : "", buf.buf ? static_cast<size_t>(buf.len) : 0);
        } else if (event == AXIOM_XML_READER_ENTITY_REFERENCE) {
            axiom_xml_reader_new_get_name(reader, env, &buf);
            out += "&" + std::string(buf.buf ? buf.buf : "", buf.buf ? static_cast<size_t>(buf.len) : 0) + ";";
        }
    }
    return out;
}

// Start and end are kept apart so that a table row can use the start alone and build a document
// that is cut short.
const char kEnv11[] = "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>";
const char kEnv11End[] = "</e:Body></e:Envelope>";

// The inner text goes in as it is, with no escaping, so callers pass finished markup, and bytes in
// whatever charset their test needs.
std::string Envelope(const std::string &inner) { return kEnv11 + inner + kEnv11End; }

// ---------------------------------------------------------------- reading helpers

TEST(HttpXmlCommon, DeclaredEncodingIsTakenFromTheDeclarationOnly)
{
    // An empty encoding stands for "none declared", which is also the expected answer for a
    // malformed declaration.
    struct CCase {
        std::string text;
        std::string encoding;
    };
    // The last row differs from an accepted declaration only by its leading blank: a declaration
    // counts only when it starts at the very first byte.
    const std::vector<CCase> cases = {
        {"<?xml version='1.0' encoding='GBK'?><a/>", "GBK"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", "ISO-8859-1"},
        {"<?xml version=\"1.0\"?><a/>", ""},
        {"<a/>", ""},
        {"<?xml version=\"1.0\" encoding=\"GBK", ""},               // no closing quote
        {"<?xml version=\"1.0\" encoding=GBK?><a/>", ""},            // no quote
        {"<?xml version=\"1.0\"?><a> encoding=\"UTF-16\"</a>", ""},  // behind the declaration
        {"<?xml version=\"1.0\" encoding=\"a b\"?><a/>", ""},        // not a charset name
        {" <?xml version=\"1.0\" encoding=\"GBK\"?><a/>", ""},
    };
    for (const CCase &c : cases)
        EXPECT_EQ(c.encoding, HTTP_XML_COMMON::DeclaredEncoding(c.text.data(), c.text.size())) << c.text;
}

TEST(HttpXmlCommon, ReadCallbackHandsOutSizeLessOneThenTheRestThenTheEnd)
{
    const std::string text = "0123456789";
    // The context holds a pointer into text and the size, so text has to outlive the reads.
    HTTP_XML_COMMON::CXmlIoContext ctx{text.data(), static_cast<uint32_t>(text.size())};
    char buf[5];
    std::vector<std::string> got;
    int n;
    // With 10 bytes and a buffer of 5, the calls return 4, 4 and 2. The end is a negative number,
    // not 0, so any negative value stops the loop and the exact one is checked after it.
    while ((n = HTTP_XML_COMMON::XmlIoRead(buf, sizeof buf, &ctx)) >= 0) {
        // One byte of the buffer is kept for a terminator: n is at most 4 here, so buf[n] is still
        // inside the array.
        EXPECT_EQ('\0', buf[n]);
        got.emplace_back(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(-2, n);
    EXPECT_EQ((std::vector<std::string>{"0123", "4567", "89"}), got);
}

// Gives each test its own environment. Readers and writers are created from it and have to be
// freed with it, so a test frees them before TearDown frees the environment.
class SoapReadingTest : public ::testing::Test {
protected:
    void SetUp() override { m_pEnv = OrxCreateEnv(); }
    void TearDown() override { OrxFreeEnv(m_pEnv); }
    axutil_env_t *m_pEnv = nullptr;
};

TEST_F(SoapReadingTest, BothReadersGiveTheSameDocumentAndRefuseOneOverTheCap)
{
    // The long text may reach the caller in several character events. Texts joins them, so only
    // the sum has to match, whichever way the reader was fed.
    const std::string doc = Envelope("<Echo>" + std::string(10000, 'x') + "</Echo>");
    for (bool io : {false, true}) {
        axiom_xml_reader *r = io ? HTTP_XML_COMMON::CreateXmlReaderForIO(doc.data(), doc.size(), m_pEnv)
                                 : HTTP_XML_COMMON::CreateXmlReaderForMemory(doc.data(), doc.size(), m_pEnv);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(std::string(10000, 'x'), Texts(r, m_pEnv));
        axiom_xml_reader_free(r, m_pEnv);
    }
    // One byte over the cap. Blanks alone are no XML document either, so a null reader would prove
    // little; the "larger than" message shows that the size was the reason.
    const std::string big(HTTP_XML_COMMON::MAX_XML_DOCUMENT + 1, ' ');
    EXPECT_EQ(nullptr, HTTP_XML_COMMON::CreateXmlReaderForMemory(big.data(), big.size(), m_pEnv));
    EXPECT_NE(nullptr, std::strstr(HTTP_XML_COMMON::GetErrorInfo(m_pEnv), "larger than"));
    EXPECT_EQ(nullptr, HTTP_XML_COMMON::CreateXmlReaderForIO(big.data(), big.size(), m_pEnv));
}

TEST_F(SoapReadingTest, OnlyARealFaultElementCounts)
{
    struct CCase {
        std::string text;
        bool fault;
    };
    // The path decides: Fault has to be a child of Body, and Body a child of Envelope. A Header
    // before the Body is skipped, but a Body inside the Header does not count. The second row
    // shows that the namespace need not be a SOAP one.
    const std::vector<CCase> cases = {
        {Envelope("<e:Fault><faultcode>Server</faultcode></e:Fault>"), true},
        {"<e:Envelope xmlns:e=\"x\"><e:Header><h/></e:Header><e:Body><e:Fault/></e:Body></e:Envelope>", true},
        {kEnv11 + std::string("<e:Fault><faultcode>Ser"), true},  // cut short behind the start tag
        {Envelope("<Result>Fault</Result>"), false},
        {Envelope("<Result><Fault/></Result>"), false},
        {"<e:Envelope xmlns:e=\"x\"><e:Header><e:Body><e:Fault/></e:Body></e:Header></e:Envelope>", false},
        {"<Fault/>", false},
        {"Fault: the service failed", false},
        {"", false},
    };
    for (const CCase &c : cases)
        EXPECT_EQ(c.fault, HTTP_XML_COMMON::HasSoapFault(c.text.data(), c.text.size(), m_pEnv)) << c.text;
}

TEST_F(SoapReadingTest, FaultDocumentsFollowTheElementRules)
{
    // The flag picks the version: false writes 1.1, true writes 1.2. The charset argument ends up
    // in the declaration, and a null one leaves the encoding attribute out.
    axiom_xml_writer *w = WriteOrxSoapFault(m_pEnv, false, "UTF-8", COrxString("it <broke> & stopped"));
    ASSERT_NE(nullptr, w);
    // Compared byte for byte, line ends included: "\n" after the declaration, "\r\n" after the
    // elements and one more "\n" at the end. The markup characters of the description come out
    // escaped, and the actor and detail without content are still written as empty elements.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
              "<soapenv:Body>\r\n"
              "<soapenv:Fault>\r\n"
              "<faultcode>Server</faultcode>\r\n"
              "<faultstring>it &lt;broke&gt; &amp; stopped</faultstring>\r\n"
              "<faultactor/>\r\n"
              "<detail/>\r\n"
              "</soapenv:Fault>\r\n"
              "</soapenv:Body>\r\n"
              "</soapenv:Envelope>\r\n\n",
              std::string(axiom_xml_writer_get_xml(w, m_pEnv)));
    axiom_xml_writer_free(w, m_pEnv);

    // In 1.2 the same description moves to Reason/Text, and the code is a qualified name,
    // env:Receiver, that relies on the prefix declared on the envelope.
    w = WriteOrxSoapFault(m_pEnv, true, nullptr, COrxString("why"));
    ASSERT_NE(nullptr, w);
    EXPECT_EQ("<?xml version=\"1.0\"?>\n"
              "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
              "<env:Body>\r\n"
              "<env:Fault>\r\n"
              "<env:Code>\r\n"
              "<env:Value>env:Receiver</env:Value>\r\n"
              "<env:Subcode/>\r\n"
              "</env:Code>\r\n"
              "<env:Reason>\r\n"
              "<env:Text>why</env:Text>\r\n"
              "</env:Reason>\r\n"
              "<env:Detail/>\r\n"
              "</env:Fault>\r\n"
              "</env:Body>\r\n"
              "</env:Envelope>\r\n\n",
              std::string(axiom_xml_writer_get_xml(w, m_pEnv)));
    axiom_xml_writer_free(w, m_pEnv);

    // A namespace without prefix gets the next "ns_<n>"; an integer detail in decimal.
    struct CDetailFault {
        // The callback that fills the Body. Start leaves its element open, so it needs the
        // matching End, whose result is passed on; Simple writes a whole element at once.
        bool Write(CSoapXmlWriter &w, const char *) const
        {
            // "urn:other" is new here and becomes ns_1, declared on Fault. Detail finds it in
            // scope and reuses the prefix without a second declaration. "urn:third" is new again,
            // so More declares ns_2 itself.
            w.Start("Fault", "urn:other");
            w.Simple("Detail", "urn:other", nullptr, -42);
            w.Simple("More", "urn:third", nullptr, COrxString("x"));
            return w.End();
        }
    };
    w = WriteSoapNoHeadEnvelope(m_pEnv, ORX_SOAP11_ENVELOPE_NS, "soapenv", nullptr, CDetailFault());
    ASSERT_NE(nullptr, w);
    // Copied into a string first, because the text belongs to the writer, which is freed below.
    const std::string doc(axiom_xml_writer_get_xml(w, m_pEnv));
    EXPECT_NE(std::string::npos, doc.find("<ns_1:Fault xmlns:ns_1=\"urn:other\">\r\n<ns_1:Detail>-42</ns_1:Detail>\r\n"
                                          "<ns_2:More xmlns:ns_2=\"urn:third\">x</ns_2:More>\r\n"))
        << doc;
    axiom_xml_writer_free(w, m_pEnv);
    // Text that is not UTF-8 cannot be written: no document.
    EXPECT_EQ(nullptr, WriteOrxSoapFault(m_pEnv, false, nullptr, COrxString("bad \xff text")));
}

// ---------------------------------------------------------------- server

// The body's first element decides: "Fail" fails with a description naming its text, "Echo"
// is answered 200 with its text (and entity references) in an "Echoed" element.
class CSoapProc : public CNestUrlProc {
public:
    explicit CSoapProc(CNestServerHttpOrxService *service) : CNestUrlProc(service) {}
    int OnRequest(void *context) override;
};

// A service with a single path, "/soap", the one Url() of the server fixture asks for. The
// procedure gets a pointer to this service and sends its answer through it.
class CTestSoapServer : public CServerSoapService {
public:
    explicit CTestSoapServer(uint16_t port)
    {
        SetPortNo(port);
        AddUrlProc(COrxString("/soap"), NewServerUrlProc<CSoapProc>(this));
    }
};

int CSoapProc::OnRequest(void *context)
{
    // The context arrives untyped. The cast holds because the procedure is registered with a
    // CServerSoapService, and so does the cast of m_pService further down.
    auto *ctx = static_cast<CServerSoapContext *>(context);
    axiom_my_buf name{};
    // This moves the reader to the first element in the Body, so Texts below collects only what
    // follows that start tag. A result of 0 or less means there is no such element; the -1 then
    // asks for a fault with the description set here.
    if (SOAP_CODE::GetSoapBodyBaseNodeLocalName(name, ctx->m_pReader, ctx->m_pEnv) <= 0) {
        HTTP_XML_COMMON::SetErrorInfo(ctx->m_pEnv, 2, "No operation in the body.");
        return -1;
    }
    // The name is copied before Texts moves the reader on, so the comparison below does not depend
    // on the reader's buffer.
    const std::string op(name.buf, static_cast<size_t>(name.len));
    const std::string text = Texts(ctx->m_pReader, ctx->m_pEnv);
    if (op == "Fail") {
        // The formatted description is what the client gets as faultstring or Reason text:
        // "<Fail>x</Fail>" yields "operation refused: x". No answer may be sent on this path, as
        // the service writes the fault after the -1.
        HTTP_XML_COMMON::SetErrorInfo(ctx->m_pEnv, 7, "operation refused: %s", text.c_str());
        return -1;
    }
    axiom_xml_writer *w =
        axiom_xml_writer_create_for_memory(ctx->m_pEnv, nullptr, AXIS2_TRUE, 0, AXIS2_XML_PARSER_TYPE_BUFFER);
    axiom_xml_writer_write_start_document(w, ctx->m_pEnv);
    axiom_xml_writer_write_start_element(w, ctx->m_pEnv, "Echoed");
    // Written as characters, so markup is escaped: a collected "&file;" leaves as "&amp;file;" and
    // a parser reads it back as the literal text, not as a reference.
    axiom_xml_writer_write_characters(w, ctx->m_pEnv, text.c_str());
    // Ending the document also closes the Echoed element, which is still open.
    axiom_xml_writer_write_end_document(w, ctx->m_pEnv);
    auto *service = static_cast<CServerSoapService *>(m_pService);
    // The writer stays with this procedure: sending does not take it over, so it is freed on the
    // next line whatever the result was.
    const int rc = service->SendSoapResponseImpl(w, ctx->m_pEnv, ctx->m_pConn, true);
    axiom_xml_writer_free(w, ctx->m_pEnv);
    return rc;
}

// Hands out a new server for the given port with each call, and the caller takes it over.
class CSoapServerFactory : public INestServerHttpOrxServiceFactory {
public:
    explicit CSoapServerFactory(uint16_t port) : m_port(port) {}
    CNestServerHttpOrxService *CreateNestServerHttpOrxService() override { return new CTestSoapServer(m_port); }

private:
    uint16_t m_port;
};

class SoapServerTest : public ::testing::Test {
protected:
    // The container comes first, then the acceptor, then the service. Acceptor and service have to
    // be given the same port number, so it is kept in m_port, which Url() uses too.
    void SetUp() override
    {
        TestNode();
        ASSERT_EQ(0, RegistOrxReactorServiceContainer(nullptr, CServerHttpDispatcher::CONTAINER_TYPE, 1));
        m_port = RefusingPort();
        CHttpSynchAcceptor *acceptor = new CHttpSynchAcceptor;
        ASSERT_EQ(0, acceptor->open(m_port, "127.0.0.1"));
        // A local object, so registration has to be finished with it when the call returns.
        CSoapServerFactory factory(m_port);
        ASSERT_EQ(0, CServerHttpDispatcher::RegistOneNestServerHttpOrxService(factory));
    }
    // The single quotes are part of the result, because it is pasted into shell commands.
    std::string Url() const { return "'http://127.0.0.1:" + std::to_string(m_port) + "/soap'"; }
    // Posts the bytes (through a file in the work root) with that Content-Type; curl -i output.
    std::string Post(const std::string &type, const std::string &body, const std::string &extra = "-i")
    {
        // A file carries the body past the shell, so quotes and bytes such as 0xE9 arrive
        // unchanged, and --data-binary keeps the line ends. The temporary stream closes at the end
        // of its statement, so the file is complete before curl opens it.
        const std::string file = m_root.Path() + "/body";
        std::ofstream(file, std::ios::binary) << body;
        // The time limit turns a server that never answers into a failed check instead of a hang.
        // The type sits in single quotes, so it may contain double quotes but no single ones.
        return ShellOutput("curl -s -m 20 " + extra + " -H 'Content-Type: " + type + "' --data-binary @" + file + " " +
                  Url() + " 2>&1");
    }
    // Needs output made with -i: the first empty line ends the headers, and the 4 skips its
    // "\r\n\r\n".
    static std::string BodyOf(const std::string &response) { return response.substr(response.find("\r\n\r\n") + 4); }
    // What xmllint finds at the XPath in the document (empty when it is not well-formed).
    std::string Lint(const std::string &doc, const std::string &xpath)
    {
        // The first xmllint run only tests the document, and "&&" keeps the query from running on
        // a broken one. The XPath is put in double quotes for the shell, so expressions use single
        // quotes inside. The newline that xmllint prints after its result is cut off.
        const std::string file = m_root.Path() + "/fault.xml";
        std::ofstream(file, std::ios::binary) << doc;
        std::string out = ShellOutput("xmllint --noout " + file + " && xmllint --xpath \"" + xpath + "\" " + file + " 2>&1");
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    orxtest::TempDir m_root;
    uint16_t m_port = 0;
};

const char kNs12[] = "http://www.w3.org/2003/05/soap-envelope";

TEST_F(SoapServerTest, Soap12RequestWithCharsetGetsA12FaultWith500)
{
    // The envelope itself is in the 1.1 namespace. The answer is 1.2 all the same, which shows
    // that the Content-Type decides and not the document.
    const std::string out = Post("application/soap+xml; charset=utf-8", Envelope("<Fail>no such id</Fail>"));
    EXPECT_EQ(0u, out.find("HTTP/1.1 500 Internal Server Error\r\n")) << out;
    EXPECT_NE(std::string::npos, out.find("\r\nContent-Type: application/soap+xml; charset=utf-8\r\n")) << out;
    const std::string doc = BodyOf(out);
    // The declaration names the charset as the writer knows it.
    EXPECT_EQ(0u, doc.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<env:Envelope ")) << doc;
    // The queries go by local-name() because the elements are in a namespace and xmllint is given
    // no prefix for it. The last one walks Envelope, Body, Fault by position and checks the
    // namespace itself.
    EXPECT_EQ("env:Receiver", Lint(doc, "string(//*[local-name()='Code']/*[local-name()='Value'])"));
    EXPECT_EQ("operation refused: no such id", Lint(doc, "string(//*[local-name()='Reason']/*[local-name()='Text'])"));
    EXPECT_EQ(kNs12, Lint(doc, "namespace-uri(/*/*/*[local-name()='Fault'])"));
}

TEST_F(SoapServerTest, BareSoap12MediaTypeIsAnsweredAsSoap11)
{
    // Only the charset parameter is missing compared with the 1.2 case, and that is enough to be
    // answered with text/xml and a 1.1 fault. The children of a 1.1 Fault have no namespace, so
    // plain names work in the XPath.
    const std::string out = Post("application/soap+xml", Envelope("<Fail>x</Fail>"));
    EXPECT_EQ(0u, out.find("HTTP/1.1 500 Internal Server Error\r\n")) << out;
    EXPECT_NE(std::string::npos, out.find("\r\nContent-Type: text/xml\r\n")) << out;
    const std::string doc = BodyOf(out);
    EXPECT_NE(std::string::npos, doc.find("<soapenv:Envelope xmlns:soapenv=")) << doc;
    EXPECT_EQ("Server", Lint(doc, "string(//faultcode)"));
    EXPECT_EQ("operation refused: x", Lint(doc, "string(//faultstring)"));
}

TEST_F(SoapServerTest, TheRequestCharsetIsEchoedInHeaderAndDeclaration)
{
    // "é" in ISO-8859-1 travels in, is read, and goes back out in the same charset.
    const std::string body = std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") +
                             Envelope("<Fail>caf\xe9</Fail>");
    const std::string out = Post("text/xml; charset=ISO-8859-1", body);
    EXPECT_NE(std::string::npos, out.find("\r\nContent-Type: text/xml; charset=ISO-8859-1\r\n")) << out;
    const std::string doc = BodyOf(out);
    EXPECT_EQ(0u, doc.find("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) << doc;
    // Checked twice: here the raw answer holds the single byte 0xE9, while xmllint below prints
    // UTF-8, where the same letter is 0xC3 0xA9.
    EXPECT_NE(std::string::npos, doc.find("caf\xe9</faultstring>")) << doc;
    EXPECT_EQ("operation refused: caf\xc3\xa9", Lint(doc, "string(//faultstring)"));
}

TEST_F(SoapServerTest, AnUnusableCharsetIsNotEchoed)
{
    // Unknown to the writer, or not a charset name at all: the fault goes out in UTF-8.
    for (const std::string type : {"text/xml; charset=NO-SUCH-SET", "text/xml; charset=\"ut f\""}) {
        const std::string out = Post(type, Envelope("<Fail>x</Fail>"));
        // The header must end right after text/xml: neither the given name nor a replacement is
        // added. The request is still read and its operation run, as the fault text shows.
        EXPECT_NE(std::string::npos, out.find("\r\nContent-Type: text/xml\r\n")) << out;
        EXPECT_EQ("operation refused: x", Lint(BodyOf(out), "string(//faultstring)")) << out;
    }
}

TEST_F(SoapServerTest, EachRequestOfAKeptAliveConnectionHasItsOwnVersion)
{
    const std::string file = m_root.Path() + "/fail.xml";
    std::ofstream(file, std::ios::binary) << Envelope("<Fail>x</Fail>");
    // Both requests are in one curl command, joined by --next, so the connection can be reused.
    // num_connects proves it: 1 for the first request, 0 for the second. Without that the test
    // could pass on two connections and say nothing about state left over from the 1.2 request.
    const std::string out =
        ShellOutput("curl -s -m 20 -o /dev/null -w '%{content_type}|%{num_connects} ' -H 'Content-Type: application/soap+xml; "
           "charset=utf-8' --data-binary @" +
           file + " " + Url() + " --next -o /dev/null -w '%{content_type}|%{num_connects}' -H 'Content-Type: " +
           "application/soap+xml' --data-binary @" + file + " " + Url());
    EXPECT_EQ("application/soap+xml; charset=utf-8|1 text/xml|0", out);
}

TEST_F(SoapServerTest, SuccessIsAnsweredByTheProcedureAndABodilessRequestIsClosed)
{
    const std::string out = Post("text/xml; charset=UTF-8", Envelope("<Echo>hello</Echo>"));
    EXPECT_EQ(0u, out.find("HTTP/1.1 200 OK\r\n")) << out;
    EXPECT_NE(std::string::npos, out.find("\r\nContent-Type: text/xml; charset=UTF-8\r\n")) << out;
    EXPECT_EQ("hello", Lint(BodyOf(out), "string(/Echoed)"));
    // Status 000 means that curl got no response, and exit code 52 that the server closed without
    // sending anything. The command prints "000", then " 52" and a newline; the first 6 characters
    // leave the newline out.
    EXPECT_EQ("000 52", ShellOutput("curl -s -m 20 -o /dev/null -w '%{http_code}' -X POST -H 'Content-Length: 0' " + Url() +
                           "; echo \" $?\"")
                            .substr(0, 6));
}

TEST_F(SoapServerTest, ADocumentOverTheCapGetsAFaultWithoutBeingParsed)
{
    // The blanks would fail to parse as well, so the message about the size is what shows that the
    // cap was checked first.
    const std::string out = Post("text/xml", std::string(HTTP_XML_COMMON::MAX_XML_DOCUMENT + 1, ' '));
    EXPECT_EQ(0u, out.find("HTTP/1.1 500 Internal Server Error\r\n")) << out.substr(0, 200);
    EXPECT_NE(std::string::npos, Lint(BodyOf(out), "string(//faultstring)").find("is larger than")) << out;
}

TEST_F(SoapServerTest, ASingleQuotedGbkDeclarationIsHonoured)
{
    // "中文" in GBK; the answer is UTF-8.
    const std::string body = "<?xml version='1.0' encoding='GBK'?>" + Envelope("<Echo>\xd6\xd0\xce\xc4</Echo>");
    // The Content-Type names no charset, so the declaration is the only source for the encoding.
    // The 4 GBK bytes come back as 6 bytes of UTF-8.
    const std::string out = Post("text/xml", body);
    EXPECT_EQ(0u, out.find("HTTP/1.1 200 OK\r\n")) << out;
    EXPECT_EQ("\xe4\xb8\xad\xe6\x96\x87", Lint(BodyOf(out), "string(/Echoed)"));
}

TEST_F(SoapServerTest, ExternalEntitiesAreNeitherFetchedNorExpanded)
{
    const std::string secret = m_root.Path() + "/secret.txt";
    // The file has to exist with its content before the request; otherwise the absence of the text
    // in the answer would prove nothing.
    std::ofstream(secret) << "TOP-SECRET";
    // Stands in for the external host: the "web" entity points at its port, so a fetch would show
    // up as a waiting connection.
    CLoopbackListener listener;
    const std::string body = "<?xml version=\"1.0\"?>\n<!DOCTYPE e:Envelope [\n"
                             "<!ENTITY file SYSTEM \"file://" +
                             secret +
                             "\">\n"
                             "<!ENTITY web SYSTEM \"http://127.0.0.1:" +
                             std::to_string(listener.Port()) + "/x\">\n]>\n" +
                             Envelope("<Echo>a&file;b&web;c</Echo>");
    const std::string out = Post("text/xml", body);
    EXPECT_EQ(std::string::npos, out.find("TOP-SECRET")) << out;
    EXPECT_EQ(0u, out.find("HTTP/1.1 200 OK\r\n")) << out;
    // Both references survive by name: the reader reports them as events, Texts spells them out,
    // and the answer carries them as plain text.
    EXPECT_EQ("a&file;b&web;c", Lint(BodyOf(out), "string(/Echoed)"));
    // Reading was over when the answer came: a fetch would have connected by now.
    EXPECT_EQ(-1, listener.Accept(0));
}

// ---------------------------------------------------------------- client

// Notes of a request's procedure and the fault procedure, in the order they came.
struct CNotes {
    // Guards the list, because notes are added by callbacks on the container's thread while the
    // test's own thread polls them.
    std::mutex m_mutex;
    std::vector<std::string> m_list;
};

// Records what the client reports: a parsed answer as the name and its texts, a failure as the
// name and "error" with its number. The setters the tests do not need are left empty.
class CSoapRecorder : public IClientUrlProc {
public:
    void Reset() override {}
    void SetVersion(const char *, unsigned) override {}
    void SetStatusCode(int code) override { m_code = code; }
    int GetStatusCode() override { return m_code; }
    void SetReason(const char *, unsigned) override {}
    int OnHead(const ORX::COrxBuffer &, const ORX::COrxBuffer &) override { return 0; }
    int OnResponse(void *context) override
    {
        auto *ctx = static_cast<CClientSoapContext *>(context);
        EXPECT_NE(nullptr, ctx->m_pConn);
        Note(m_name + " " + Texts(ctx->m_pReader, ctx->m_pEnv));
        return 0;
    }
    void OnError(int error) override { Note(m_name + " error " + std::to_string(error)); }
    std::vector<std::string> Notes()
    {
        // Returns a copy made under the lock, so the caller can walk through it while further
        // notes arrive.
        std::lock_guard<std::mutex> g(m_pNotes->m_mutex);
        return m_pNotes->m_list;
    }
    // Has to come before the first note, since the recorder's own list is dropped here. From then
    // on both write into one list, under one mutex, which keeps their order visible.
    void Share(CSoapRecorder &other) { m_pNotes = other.m_pNotes; }
    std::string m_name = "request";

private:
    void Note(const std::string &s)
    {
        std::lock_guard<std::mutex> g(m_pNotes->m_mutex);
        m_pNotes->m_list.push_back(s);
    }
    // Shared ownership, because the fault recorder stays with the service until it is replaced or
    // the service goes, which can be after the request recorder, a local of the test, is gone.
    std::shared_ptr<CNotes> m_pNotes = std::make_shared<CNotes>();
    int m_code = 0;
};

class CTestSoapClient : public COrxClientSoapService {
public:
    using COrxClientSoapService::SetFaultProc;
    // Runs on the thread of the container that hosts the service; Ask sees to that. The result
    // only tells whether the request was sent, and the outcome comes later through proc, which
    // therefore has to live until then.
    int Send(const char *url, uint16_t port, IClientUrlProc *proc, bool soap12, const char *action)
    {
        CClientSoapReq *req = NewHttpReq<CClientSoapReq>();
        req->m_strMethod = "GET";  // replaced by POST
        req->m_strUrl = url;
        req->m_pUrlProc = proc;
        req->m_nReconnectNum = 0;
        req->m_bSoap12 = soap12;
        req->m_strSoapAction = action;
        req->PushKeyValue("X-Caller", "me");
        axiom_xml_writer *w =
            axiom_xml_writer_create_for_memory(GetEnv(), nullptr, AXIS2_TRUE, 0, AXIS2_XML_PARSER_TYPE_BUFFER);
        axiom_xml_writer_write_start_element(w, GetEnv(), "Ask");
        axiom_xml_writer_write_end_document(w, GetEnv());
        // The request object is handed over here and not touched again. The writer is not: it is
        // freed at once, before any answer, so the send must not need it afterwards.
        const int rc = SendSoapRequestImpl(w, GetEnv(), req, PROT_COMM::COrxIpAddr("127.0.0.1", port));
        axiom_xml_writer_free(w, GetEnv());
        return rc;
    }
};

// The fault procedure belongs to the service; it writes into the request recorder's notes.
class CFaultRecorder : public CSoapRecorder {
public:
    explicit CFaultRecorder(CSoapRecorder &request)
    {
        m_name = "fault";
        Share(request);
    }
};

typedef CTestContainer<COrxReactorThreadTask> CReactorContainer;

class SoapClientTest : public ::testing::Test {
protected:
    // The service is hosted by a job on the container's thread. rc starts at -1, so a job that did
    // not run fails the check as well.
    void SetUp() override
    {
        TestNode();
        m_pContainer = new CReactorContainer;
        ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(m_pContainer, 234, 0, true));
        m_pSvc = new CTestSoapClient;
        CHandOverFactory factory(m_pSvc);
        int rc = -1;
        RunOn(m_pContainer, [&] { rc = m_pContainer->Host(&factory); });
        ASSERT_EQ(0, rc);
        m_peer.reset(new orxtest::PipedChild(
            {"/usr/bin/python3", std::string(ORX_TEST_SUPPORT_DIR) + "/http_test_server.py"}));
        // The peer prints its port as its first line. Waiting for that line also waits for the
        // server to start, and a line without a number gives 0, which the next check refuses.
        m_nPeerPort = static_cast<uint16_t>(std::atoi(m_peer->ReadLine().c_str()));
        ASSERT_NE(0, m_nPeerPort);
    }
    // The order matters: OnExit before the delete, both on the container's thread where the
    // service works, and only then the container's exit. Waiting for a task count of 0 keeps the
    // next test from starting beside leftovers. The peer ends later, with the fixture's members.
    void TearDown() override
    {
        RunOn(m_pContainer, [&] {
            m_pSvc->OnExit();
            delete m_pSvc;
        });
        m_pContainer->SyncExit();
        ASSERT_TRUE(WaitFor([] { return ManualDriver()->GetTaskCount() == 0; }));
    }
    void WithFaultProc(CSoapRecorder &request)
    {
        // Set on the container's thread, where the service uses it. The new recorder replaces the
        // one before.
        RunOn(m_pContainer, [&] { m_pSvc->SetFaultProc(new CFaultRecorder(request)); });
    }
    // What the request's procedure and the fault procedure noted, in order.
    std::vector<std::string> Ask(CSoapRecorder &proc, const char *url, bool soap12 = false, const char *action = "")
    {
        int rc = -2;
        RunOn(m_pContainer, [&] { rc = m_pSvc->Send(url, m_nPeerPort, &proc, soap12, action); });
        EXPECT_EQ(0, rc);
        // Waits for a note starting with "request", be it an answer or an error. A fault note
        // alone does not end the wait, as the request's own error follows it.
        EXPECT_TRUE(WaitFor([&] {
            for (const std::string &n : proc.Notes())
                if (n.compare(0, 7, "request") == 0)
                    return true;
            return false;
        }));
        // An empty job on the same thread lets the step that wrote the note finish first. A
        // surplus note from that step is then in the list too, and the callback has left proc.
        EXPECT_EQ(0, RunOn(m_pContainer, [] {}));
        return proc.Notes();
    }

    CReactorContainer *m_pContainer = nullptr;
    CTestSoapClient *m_pSvc = nullptr;
    std::unique_ptr<orxtest::PipedChild> m_peer;
    uint16_t m_nPeerPort = 0;
};

TEST_F(SoapClientTest, HeadersGoOutInOrderWithActionAndSoap12MediaType)
{
    CSoapRecorder proc;
    // The peer answers with the headers it received, joined by "|", so the note shows their order
    // on the wire.
    const std::vector<std::string> notes = Ask(proc, "/soap/echo-headers", true, "urn:act");
    ASSERT_EQ(1u, notes.size());
    const std::string expected = "request X-Caller: me|SOAPAction: urn:act|Content-Type: application/soap+xml; "
                                 "charset=UTF-8|Host: 127.0.0.1:" +
                                 std::to_string(m_nPeerPort) + "|Connection: keep-alive|Content-Length: ";
    EXPECT_EQ(expected, notes[0].substr(0, expected.size()));
    // What follows the expected part is the length, which must be above 0. The min keeps the
    // offset inside a shorter note: atoi then reads the terminator and gives 0, so the check fails
    // without reading past the end.
    EXPECT_LT(0, std::atoi(notes[0].c_str() + std::min(expected.size(), notes[0].size()))) << notes[0];
    // SOAP 1.1 without action: no SOAPAction line.
    CSoapRecorder plain;
    const std::vector<std::string> more = Ask(plain, "/soap/echo-headers");
    ASSERT_EQ(1u, more.size());
    // X-Caller followed directly by Content-Type leaves no room for a SOAPAction line between
    // them.
    EXPECT_NE(std::string::npos, more[0].find("X-Caller: me|Content-Type: text/xml; charset=UTF-8|Host: ")) << more[0];
}

TEST_F(SoapClientTest, CannedFaultsGoToTheFaultProcedure)
{
    CSoapRecorder proc;
    WithFaultProc(proc);
    const std::string status = std::to_string(HTTP_CLIENT_ERR_STATUS);
    // The code "soapenv:Server" and the text "stub 1.1 fault" run together because Texts adds no
    // separator. The fault procedure is called first; the request then gets OnError with the
    // status error, not OnResponse.
    EXPECT_EQ((std::vector<std::string>{"fault soapenv:Serverstub 1.1 fault", "request error " + status}),
              Ask(proc, "/soap/fault11"));
    CSoapRecorder proc12;
    WithFaultProc(proc12);
    EXPECT_EQ((std::vector<std::string>{"fault env:Receiverstub 1.2 fault", "request error " + status}),
              Ask(proc12, "/soap/fault12", true));
}

TEST_F(SoapClientTest, A500ThatOnlyMentionsFaultOrNoFaultProcedureCallsNoProcedure)
{
    const std::string status = "request error " + std::to_string(HTTP_CLIENT_ERR_STATUS);
    CSoapRecorder proc;
    WithFaultProc(proc);
    EXPECT_EQ(std::vector<std::string>{status}, Ask(proc, "/soap/notfault"));
    // With the procedure removed, the same /soap/fault11 that gives two notes in the test above
    // gives only the request's error.
    RunOn(m_pContainer, [&] { m_pSvc->SetFaultProc(nullptr); });
    CSoapRecorder alone;
    EXPECT_EQ(std::vector<std::string>{status}, Ask(alone, "/soap/fault11"));
}

}  // namespace
