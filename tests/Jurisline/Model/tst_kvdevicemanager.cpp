// The IP-camera device manager against the python3 fake server on loopback: what each slot
// posts, which answer is emitted under which session, the recording list that follows a
// listing, the table of recorded streams through answers and the SDK's notices, the storage
// requests, and the failure and success notices (what the manager hands its notice shower).
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVDeviceManager.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The longest any wait may take, in milliseconds. The waits end as soon as their condition holds,
// so a generous value costs time only when a test fails.
const int kWaitMs = 20000;
const QString kQel = QStringLiteral("/qel/httpjson/");

// Lets the tests name an operation by the last part of its path alone.
QString p(const char *name)
{
    return kQel + QLatin1String(name);
}

// Single quotes stand for double ones to keep the fixtures readable, so a value cannot contain an
// apostrophe. Malformed text is not reported here: it gives an empty object.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json).replace('\'', '"')).object();
}

// Only the stream varies, so address("S1").key() is "D-E-C-S1". The domain D differs on purpose
// from the "QEL" set in init(), which shows in a body whose domain was used.
KVServiceUrl address(const QString &stream)
{
    KVServiceUrl url;
    url.strDomainCode = QStringLiteral("D");
    url.strDeviceCode = QStringLiteral("E");
    url.strChannelCode = QStringLiteral("C");
    url.strStreamCode = stream;
    return url;
}

QJsonObject addressJson(const QString &stream)
{
    QJsonObject o;
    address(stream).toJson(o);
    return o;
}

// Writes the expected body with the request's own writer. Comparing against it shows that the
// manager posts the request unchanged; it says nothing about whether the key names are right.
template <class Request>
QByteArray bodyOf(Request &request)
{
    QByteArray body;
    request.toJson(body);
    return body;
}

// What the manager emitted, one line each, in order.
struct Seen : QObject {
    QStringList lines;
    // Counts by the start of the line, so a kind that begins another one matches both: "param"
    // also counts "paramMod" lines, and "recording" without a blank also counts "recordings".
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &l : lines)
            n += l.startsWith(prefix);
        return n;
    }
    QStringList with(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : lines)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
};

// Builds the common start of a line, for instance "types 12 0 []": name, session, result code,
// description. The description is filled in last, so a percent sign in the server's text cannot be
// taken for a place to fill.
QString result(const char *name, const KVCommonResponse &r)
{
    return QStringLiteral("%1 %2 %3 [%4]").arg(QLatin1String(name)).arg(r.nSession).arg(r.nResultCode).arg(r.strResultDescribe);
}

// Connects the listener to the manager's signals. The listener is also the context of each
// connection, so they end when it is destroyed; without that, the single manager would go on
// calling into the listeners of finished tests.
void watch(Seen *seen)
{
    KVDeviceManager *m = KVDeviceManager::instance();
    QObject::connect(m, &KVDeviceManager::deviceListResult, seen, [seen](KVIPCDeviceListResponse &r) {
        QStringList devices;
        // Only the device codes go into the line, joined by commas, so an empty list shows as
        // "<>".
        for (const KVDeviceInfo &d : r.deviceList)
            devices << d.strDeviceCode;
        seen->lines << result("devices", r) + " " + r.strDomainCode + " <" + devices.join(',') + ">";
    });
    QObject::connect(m, &KVDeviceManager::channelListResult, seen,
                     [seen](KVIPCChannelListResponse &r) { seen->lines << result("channels", r) + " " + r.strDomainCode; });
    QObject::connect(m, &KVDeviceManager::deviceAddResult, seen, [seen](KVIPCDeviceAddResponse &r) {
        QStringList channels;
        // Each channel is written as its first stream's key and its online state, such as
        // "QEL-E-C-S:1", which makes inherited codes and states visible in one comparison.
        for (const KVDeviceChannelInfo &c : r.device.channelList)
            channels << c.streamKey(0) + ":" + QString::number(c.nOnlineState);
        seen->lines << result("add", r) +
                           QStringLiteral(" %1/%2 %3 %4 %5 <%6>")
                               .arg(r.device.strDomainCode, r.device.strDeviceCode, r.device.strDeviceIP)
                               .arg(r.device.nDevicePort)
                               .arg(r.device.nProtocolType)
                               .arg(channels.join(' '));
    });
    QObject::connect(m, &KVDeviceManager::deviceDelResult, seen, [seen](KVIPCDeviceDelResponse &r) {
        seen->lines << result("del", r) + " " + r.strDomainCode + "/" + r.strDeviceCode;
    });
    QObject::connect(m, &KVDeviceManager::deviceSupportTypesResult, seen,
                     [seen](KVIPCSupportDeviceTypeResponse &r) { seen->lines << result("types", r); });
    QObject::connect(m, &KVDeviceManager::deviceRecordingListResult, seen,
                     [seen](KVIPCRecordingListResponse &r) { seen->lines << result("recordings", r); });
    QObject::connect(m, &KVDeviceManager::deviceRecordStatusResult, seen,
                     [seen](KVIPCRecordStatusResponse &r) { seen->lines << result("status", r); });
    QObject::connect(m, &KVDeviceManager::deviceParamInfoResult, seen, [seen](KVIPCDeviceParamResponse &r) {
        seen->lines << result("param", r) + " " + r.device.strDeviceCode + ":" + r.device.strDeviceName;
    });
    QObject::connect(m, &KVDeviceManager::deviceParamModResult, seen,
                     [seen](KVIPCDeviceParamModResponse &r) { seen->lines << result("paramMod", r); });
    QObject::connect(m, &KVDeviceManager::channelBasicParamModResult, seen,
                     [seen](KVIPCChannelBasicParamModResponse &r) {
                         seen->lines << result("basic", r) + " " + r.channel.strChannelCode;
                     });
    QObject::connect(m, &KVDeviceManager::channelGroupListResult, seen,
                     [seen](KVIPCGroupListResponse &r) { seen->lines << result("groups", r); });
    QObject::connect(m, &KVDeviceManager::groupChannelListResult, seen, [seen](KVIPCGroupChannelListResponse &r) {
        seen->lines << result("groupChannels", r) + QStringLiteral(" %1/%2 %3/%4").arg(r.domainCode, r.groupCode).arg(r.nPage).arg(r.nSize);
    });
    QObject::connect(m, &KVDeviceManager::deviceInfoChanged, seen,
                     [seen](KVDeviceInfo &d) { seen->lines << "deviceChanged " + d.strDeviceCode + ":" + d.strDeviceName; });
    QObject::connect(m, &KVDeviceManager::channelInfoChanged, seen,
                     [seen](KVDeviceChannelInfo &c) { seen->lines << "channelChanged " + c.strChannelCode; });
    QObject::connect(m, &KVDeviceManager::deviceRecordStatusChanged, seen, [seen](KVServiceUrl url, bool on) {
        // The flag is written as 1 or 0, as in "recording D-E-C-S1 1".
        seen->lines << QStringLiteral("recording %1 %2").arg(url.key()).arg(on);
    });
    QObject::connect(m, &KVDeviceManager::deviceAlarmNotify, seen,
                     [seen](KVAlarmNotify &a) { seen->lines << "alarm " + a.strDeviceCode; });
}

// The notices the manager asks its shower for, oldest first.
struct Notices {
    struct Record {
        QString title;
        QString text;
        int timeout = 0;
        int position = 0;
    };
    QVector<Record> list;
    const QVector<Record> &records() const { return list; }
    // An empty list gives a blank record, so a missing notice shows up as a failed comparison and
    // not as an access beyond the list.
    Record last() const { return list.isEmpty() ? Record() : list.last(); }
};

} // namespace

// One manager and one server serve all the tests, so separation comes from init() and cleanup(): a
// fresh listener, a fresh notice list, a fresh answer table and a new starting point in the
// server's request log.
class TestKVDeviceManager : public QObject {
    Q_OBJECT

    std::unique_ptr<JlFakeServer> m_server;
    // Replaced for each test, and gone between tests, so late signals are not written into the
    // next test's lines.
    std::unique_ptr<Seen> m_seen;
    // Empty between tests; the notice function set in initTestCase() checks for that before it
    // writes.
    std::unique_ptr<Notices> m_notices;
    // The tests' own network access, apart from the manager's. Its replies reach the manager only
    // where a test hands them over.
    QNetworkAccessManager m_net;
    // The server outlives the tests (python's start takes seconds on a busy machine); each test
    // reads the requests from here on.
    int m_firstRequest = 0;
    // Gates of earlier tests stay opened on the server: each test opens its own.
    int m_gate = 0;

    KVDeviceManager *manager() { return KVDeviceManager::instance(); }

    // The server's log holds the requests of the whole run. Starting at the index taken in init()
    // leaves out those of earlier tests.
    QVector<JlRecordedRequest> requestsTo(const QString &path) const
    {
        QVector<JlRecordedRequest> out;
        const QVector<JlRecordedRequest> all = m_server->requests();
        for (int i = m_firstRequest; i < all.size(); ++i)
            if (all[i].path == path)
                out << all[i];
        return out;
    }

    // The running number makes each path new: the first row of the two-answer test gets "/older-1"
    // and "/newer-2", the second "/older-3" and "/newer-4".
    QString gate(const char *name)
    {
        return QStringLiteral("/%1-%2").arg(QLatin1String(name)).arg(++m_gate);
    }

    // A request of the test's own to the fake server (to open a gate its answers wait for).
    void touch(const QString &path)
    {
        // Waiting for this reply makes sure the server has seen the path before the test goes on.
        QNetworkReply *reply = m_net.get(QNetworkRequest(QUrl(m_server->baseUrl() + path)));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWaitMs);
        reply->deleteLater();
    }

    // A round trip through the manager after everything before it: the device types' answer.
    bool settle()
    {
        // The count is taken before the request, so that only an answer arriving afterwards ends
        // the wait. Meanwhile the event loop runs, and signals that should not come get their
        // chance to show up.
        const int before = m_seen->count("types");
        manager()->requestDeviceSupportTyps(-1);
        return QTest::qWaitFor([&] { return m_seen->count("types") > before; }, kWaitMs);
    }

    // A notice of the SDK, delivered through the dispatch centre.
    bool emitNotice(int type, const QByteArray &json)
    {
        // The spy must exist before the notice is emitted, or a quick delivery would be missed.
        QSignalSpy delivered(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
        kvfake::Emit(type, 0, json.toStdString());
        kvfake::WaitIdle();
        // The count is looked at first because wait() reacts only to a further signal: a notice
        // already delivered would otherwise run into the time-out.
        return delivered.count() > 0 || delivered.wait(kWaitMs);
    }

    // Holds the error lines since the last reset in init(), so a test sees only its own.
    QStringList errorLines() const
    {
        QStringList out;
        for (const kvfake::LogLine &l : kvfake::LogLines())
            if (l.level == KV_LOG_ERROR)
                out << QString::fromStdString(l.text);
        return out;
    }

private slots:
    void initTestCase()
    {
        m_server.reset(new JlFakeServer);
        QVERIFY(m_server->isRunning());
        installSdkCallback();
        // Set once for the whole run, while the list behind it changes per test. The check matters
        // because a notice can arrive while cleanup() or init() has no list in place.
        manager()->setNoticeShower([this](const QString &title, const QString &text, int ms, int position) {
            if (m_notices)
                m_notices->list << Notices::Record{title, text, ms, position};
        });
    }

    // The program ends as the client does: the application's aboutToQuit releases the manager's
    // network while the application still stands (a request the server never answered, the
    // silent device list below, is still running then); Qt Test's own main never emits it, and
    // the network objects the static manager freed after the application were left behind.
    void cleanupTestCase()
    {
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
        // No event loop runs after this point, so the objects marked with deleteLater() have to be
        // deleted by hand here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void init()
    {
        kvfake::Reset();
        m_server->setTable(QJsonObject());
        // Taken before the test sends anything: from this index on, the requests are its own.
        m_firstRequest = m_server->requests().size();
        KVMineInfo *mine = KVMineInfo::instance();
        // Cleared first, then filled with what the manager needs: the base address, the token
        // expected in each header, and the domain that stop requests carry.
        mine->clear();
        mine->strQelHttpUrl = m_server->baseUrl();
        mine->strToken = QStringLiteral("tok-1");
        mine->strQELDomainCode = QStringLiteral("QEL");
        // The new listener must be in place before watch() connects it, and before any request
        // goes out.
        m_seen.reset(new Seen);
        watch(m_seen.get());
        m_notices.reset(new Notices);
        // Every operation answers success unless a test says otherwise.
        for (const char *name : {"get_domain_device_list", "get_channel_list_by_name", "add_device", "del_device",
                                 "get_device_type_list", "get_recording_device_list", "get_recording_status",
                                 "get_device_param", "set_device_param", "set_videochannel_basic_param",
                                 "start_storage", "stop_storage", "get_grouplist", "get_channel_by_group_ex"})
            m_server->answer(p(name), QJsonObject{{"nResultCode", 0}});
    }

    void cleanup()
    {
        // Answers still under way belong to the next test's server no more: let them end here.
        QVERIFY(settle());
        // Destroyed only after the round trip above, so that answers arriving during it still find
        // a listener and a list.
        m_notices.reset();
        m_seen.reset();
        // Repeated here because a failed check leaves a test at once, possibly while the intervals
        // are still shortened.
        kvSetIntervalScale(1.0);
    }

    // Each slot posts its body to its path with the JSON content type and the token; the
    // sessions its answer carries.
    void eachSlotPosts()
    {
        // The requests mostly set a field of their own, so that the bodies are not simply those of
        // empty requests. The sessions stay unset except for the one group request.
        KVIPCDeviceListRequest devices;
        devices.strDomainCode = "QEL";
        KVIPCChannelListRequest channels;
        channels.strName = "gate";
        KVIPCDeviceAddRequest add;
        add.strIP = "192.0.2.9";
        add.strDevicePassword = "pw";
        KVIPCDeviceDelRequest del;
        del.strDeviceCode = "E";
        KVIPCRecordStatusRequest status;
        status.serviceUrl = address("S");
        KVIPCDeviceParamRequest param;
        param.device.strDeviceCode = "E";
        KVIPCDeviceParamModRequest mod;
        mod.device.strDeviceName = "Hall";
        KVIPCChannelBasicParamModRequest basic;
        basic.channel.strChannelCode = "C";
        KVIPCGroupListRequest groups;
        groups.domainCode = "QEL";
        KVIPCGroupChannelListRequest groupChannels;
        groupChannels.groupCode = "G";
        groupChannels.nPage = 3;
        groupChannels.nRequestSession = 44;
        KVIPCRecordingListRequest recordings;
        KVIPCSupportDeviceTypeRequest types;
        // For storage the tests pass only an address and the manager builds the request itself.
        // These two objects spell out what it must come up with.
        KVIPCStartStorageReq start;
        start.serviceUrlList << address("S");
        KVIPCStopStorageReq stop;
        stop.serviceUrl = address("S");
        // The domain is the user's own and not the D of the address. The record id is "-1" because
        // stream S is not in the table of recorded streams.
        stop.strDomainCode = "QEL";
        stop.strRecordID = "-1";

        // The bodies are written while this table is built, before any of the calls runs, so
        // nothing a call does can alter what is expected. The types and the recording list are
        // missing here and are checked further down.
        const struct {
            const char *path;
            std::function<void()> call;
            QByteArray body;
        } rows[] = {
            {"get_domain_device_list", [&] { manager()->requestDeviceList(devices); }, bodyOf(devices)},
            {"get_channel_list_by_name", [&] { manager()->requestChannelList(channels); }, bodyOf(channels)},
            {"add_device", [&] { manager()->requestDeviceAdd(add); }, bodyOf(add)},
            {"del_device", [&] { manager()->requestDeviceDel(del); }, bodyOf(del)},
            {"get_recording_status", [&] { manager()->requestDeviceRecordStatus(status); }, bodyOf(status)},
            {"get_device_param", [&] { manager()->requestDeviceParamInfo(param); }, bodyOf(param)},
            {"set_device_param", [&] { manager()->requestDeviceParamMod(mod); }, bodyOf(mod)},
            {"set_videochannel_basic_param", [&] { manager()->requestChannelBasicParamMod(basic); }, bodyOf(basic)},
            {"get_grouplist", [&] { manager()->requestGroupList(groups); }, bodyOf(groups)},
            {"get_channel_by_group_ex", [&] { manager()->requestGroupChannelList(groupChannels); },
             bodyOf(groupChannels)},
            {"start_storage", [&] { manager()->requestStartStorage(address("S")); }, bodyOf(start)},
            {"stop_storage", [&] { manager()->requestStopStorage(address("S")); }, bodyOf(stop)},
        };
        for (const auto &row : rows) {
            row.call();
            // Each request must reach the server before the next one is sent, so a failure names
            // the operation that caused it.
            QTRY_VERIFY2_WITH_TIMEOUT(!requestsTo(p(row.path)).isEmpty(), row.path, kWaitMs);
            const JlRecordedRequest r = requestsTo(p(row.path)).first();
            QCOMPARE(r.method, QStringLiteral("POST"));
            QCOMPARE(r.header("Content-Type"), QStringLiteral("application/json;charset=UTF-8"));
            QCOMPARE(r.header("X-Token"), QStringLiteral("tok-1"));
            // The bodies are compared byte for byte, so key order and spacing count too.
            QVERIFY2(r.body == row.body, row.path);
        }
        // The device list is followed by the recording list, whose body is an empty object.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(p("get_recording_device_list")).size(), 2, kWaitMs);
        // There are two of them because the device listing and the channel listing above each
        // asked for one.
        QCOMPARE(requestsTo(p("get_recording_device_list")).first().body, bodyOf(recordings));

        // The sessions the answers carry: -1 as the caller left it, an explicit one as given.
        QTRY_COMPARE_WITH_TIMEOUT(m_seen->count("groupChannels"), 1, kWaitMs);
        QCOMPARE(m_seen->with("devices"), QStringList{"devices -1 0 [] QEL <>"});
        // Session 44 and page 3 come from the request, 20 is the page size nobody set, and the
        // blank before "/G" is an empty domain.
        QCOMPARE(m_seen->with("groupChannels"), QStringList{"groupChannels 44 0 [] /G 3/20"});
        QCOMPARE(m_seen->with("recordings"), (QStringList{"recordings -1 0 []", "recordings -1 0 []"}));

        manager()->requestDeviceRecordingList();
        // The next number the SDK hands out is then 701. A types request without a session takes
        // it and shows it in its answer, while the explicit 12 is passed through.
        kvfake::SeedPlaySession(700);
        manager()->requestDeviceSupportTyps();
        manager()->requestDeviceSupportTyps(12);
        QTRY_COMPARE_WITH_TIMEOUT(m_seen->count("types"), 2, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_seen->count("recordings"), 3, kWaitMs);
        QCOMPARE(requestsTo(p("get_device_type_list")).first().body, bodyOf(types));
        QStringList typeLines = m_seen->with("types");
        // The two answers may arrive in either order. Sorted as text, "types 12" comes before
        // "types 701".
        typeLines.sort();
        QCOMPARE(typeLines, (QStringList{"types 12 0 []", "types 701 0 []"}));
        // A recording list asked for without a session answers with -1, unlike the types, which
        // answer with the SDK's number.
        QCOMPARE(m_seen->with("recordings").last(), QStringLiteral("recordings -1 0 []"));
        // The storage answers are shown, not emitted.
        QTRY_COMPARE_WITH_TIMEOUT(m_notices->records().size(), 2, kWaitMs);
    }

    // Two device lists under one explicit session: whichever answer comes first, only the
    // newer request's is emitted, with its fields and the caller's session.
    void newestRequestOfASessionWins_data()
    {
        QTest::addColumn<bool>("olderFirst");
        QTest::newRow("older answered first") << true;
        QTest::newRow("newer answered first") << false;
    }

    void newestRequestOfASessionWins()
    {
        QFETCH(bool, olderFirst);
        const QString path = p("get_domain_device_list");
        // Two gates let the test decide which answer is released first.
        const QString goOlder = gate("older"), goNewer = gate("newer");
        // The page number in the body tells the two requests apart on the server, and each answer
        // is held back until its gate's path has been requested.
        m_server->answerWhen(path, obj("{'nPage':0}"), obj("{'nResultCode':0,'deviceList':[{'strDeviceCode':'old'}]}"),
                             QJsonObject{{"after", goOlder}});
        m_server->answerWhen(path, obj("{'nPage':1}"), obj("{'nResultCode':0,'deviceList':[{'strDeviceCode':'new'}]}"),
                             QJsonObject{{"after", goNewer}});
        KVIPCDeviceListRequest older;
        older.nRequestSession = 7;
        older.strDomainCode = "OLD";
        // The copy keeps session 7, and that shared session is what makes the second request
        // displace the first.
        KVIPCDeviceListRequest newer(older);
        newer.nPage = 1;
        newer.strDomainCode = "NEW";
        manager()->requestDeviceList(older);
        manager()->requestDeviceList(newer);
        // Both requests have to be on the server before a gate opens; otherwise the older one
        // could be answered while it was still the only one.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(path).size(), 2, kWaitMs);

        // In the second row the newer answer comes first. The wait after it makes sure it was
        // emitted before the older one is released, so the older one arrives truly late.
        touch(olderFirst ? goOlder : goNewer);
        if (!olderFirst)
            QTRY_COMPARE_WITH_TIMEOUT(m_seen->count("devices"), 1, kWaitMs);
        touch(olderFirst ? goNewer : goOlder);
        QTRY_COMPARE_WITH_TIMEOUT(m_seen->count("devices"), 1, kWaitMs);
        // Gives a wrongly accepted older answer time to appear before the lines are compared.
        QVERIFY(settle());
        QCOMPARE(m_seen->with("devices"), QStringList{"devices 7 0 [] NEW <new>"});
        // Only the emitted listing asks for the recorded streams.
        QTRY_COMPARE_WITH_TIMEOUT(m_seen->count("recordings"), 1, kWaitMs);
        // An outdated answer is an ordinary event and is dropped without an error line.
        QVERIFY(errorLines().isEmpty());
    }

    // Replies that are none of the manager's: an unknown session, a second answer to one
    // request, an address of none of the fourteen. Each is deleted, nothing emitted or logged.
    void foreignRepliesAreOnlyDeleted()
    {
        m_server->answer(QStringLiteral("/elsewhere"), QJsonObject{{"nResultCode", 0}});
        // Posts through the test's own network access but sets the session attribute the manager
        // reads from a reply. The guarded pointer turns null on deletion, which is how the checks
        // below see that the manager disposed of the reply.
        auto reply = [this](const QString &path, int session) -> QPointer<QNetworkReply> {
            QNetworkRequest request(QUrl(m_server->baseUrl() + path));
            request.setAttribute(KV_REQUEST_SESSION_ATTRIBUTE, session);
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            QNetworkReply *r = m_net.post(request, QByteArray("{}"));
            if (!QTest::qWaitFor([r] { return r->isFinished(); }, kWaitMs))
                qWarning("no answer to %s", qPrintable(path));
            return QPointer<QNetworkReply>(r);
        };
        // A pending device list the server never answers, its wire number known from the SDK's
        // counter; the test's own replies stand for what could arrive.
        m_server->act(p("get_domain_device_list"), "silent");
        // The next number is 901, so the pending request goes out under 901 although its caller
        // asked for session 5.
        kvfake::SeedPlaySession(900);
        KVIPCDeviceListRequest request;
        request.nRequestSession = 5;
        manager()->requestDeviceList(request);
        // The request has to arrive while the path is still set to silence, since the next line
        // makes the same path answer for the test's own posts.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(p("get_domain_device_list")).size(), 1, kWaitMs);
        m_server->answer(p("get_domain_device_list"), QJsonObject{{"nResultCode", 0}});

        // Each has one half right: the first carries the pending number 901 from a foreign path,
        // the second comes from the right path with the unknown number 77.
        const QList<QPointer<QNetworkReply>> foreign = {reply("/elsewhere", 901), reply(p("get_domain_device_list"), 77)};
        for (const QPointer<QNetworkReply> &r : foreign)
            QMetaObject::invokeMethod(manager(), "finished", Q_ARG(QNetworkReply *, r.data()));
        // This reply matches in both path and number, so it is taken as the answer to the pending
        // request.
        QPointer<QNetworkReply> answer = reply(p("get_domain_device_list"), 901);
        QMetaObject::invokeMethod(manager(), "finished", Q_ARG(QNetworkReply *, answer.data()));
        // The same reply once more. By now nothing is pending under 901, so it is not emitted
        // again. The object still exists, because its deletion is only queued until the posted
        // events are sent below.
        QMetaObject::invokeMethod(manager(), "finished", Q_ARG(QNetworkReply *, answer.data()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<QNetworkReply> &r : foreign)
            QVERIFY(r.isNull());
        QVERIFY(answer.isNull());
        // The wire number 901 has been turned back into the caller's 5. The two blanks enclose the
        // domain, which the request left empty.
        QCOMPARE(m_seen->with("devices"), QStringList{"devices 5 0 []  <>"});
        // The one taken answer is a listing's success, followed by its recording list: waited
        // for here, or its answer would land among the next test's signals.
        QTRY_COMPARE_WITH_TIMEOUT(m_seen->count("recordings"), 1, kWaitMs);
        QCOMPARE(requestsTo(p("get_recording_device_list")).size(), 1);
        QVERIFY(errorLines().isEmpty());
    }

    // A listing that succeeds is followed by one recording list; one that fails by none.
    void listingsFollowedByTheRecordedStreams_data()
    {
        // "ok" keeps the success set in init(), "fail" answers with a result code, and the other
        // words are behaviours passed straight to the server.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("channels");
        // Compared as the start of the line. Where the connection fails the bracket stays open,
        // since the description is then not fixed by the test.
        QTest::addColumn<QString>("emitted");
        QTest::addColumn<int>("recordingLists");
        QTest::newRow("devices answered") << "ok" << false << "devices -1 0 [] QEL <>" << 1;
        QTest::newRow("channels answered") << "ok" << true << "channels -1 0 [] QEL" << 1;
        QTest::newRow("devices, result 3") << "fail" << false << "devices -1 3 [busy] QEL <>" << 0;
        QTest::newRow("channels, connection dropped") << "close" << true << "channels -1 2 [" << 0;
        QTest::newRow("devices, silent past the time-out") << "silent" << false << "devices -1 5 [" << 0;
    }

    void listingsFollowedByTheRecordedStreams()
    {
        QFETCH(QString, how);
        QFETCH(bool, channels);
        QFETCH(QString, emitted);
        QFETCH(int, recordingLists);
        const QString path = p(channels ? "get_channel_list_by_name" : "get_domain_device_list");
        if (how == "fail")
            m_server->answer(path, obj("{'nResultCode':3,'strResultDescribe':'busy'}"));
        else if (how != "ok")
            m_server->act(path, how);
        // Shrinks the manager's intervals to a hundredth, so that the time-out strikes well within
        // the test's own waiting time.
        if (how == "silent")
            kvSetIntervalScale(0.01);
        if (channels) {
            KVIPCChannelListRequest request;
            request.strDomainCode = "QEL";
            manager()->requestChannelList(request);
        } else {
            KVIPCDeviceListRequest request;
            request.strDomainCode = "QEL";
            manager()->requestDeviceList(request);
        }
        const QString kind = channels ? "channels" : "devices";
        QTRY_COMPARE_WITH_TIMEOUT(m_seen->count(kind), 1, kWaitMs);
        // Restored before settle(), whose round trip would otherwise run under the shortened
        // time-out as well.
        kvSetIntervalScale(1.0);
        QVERIFY2(m_seen->with(kind).first().startsWith(emitted), qPrintable(m_seen->with(kind).first()));
        QVERIFY(settle());
        // An expected count of 0 is met at once, so it is the round trip before it that gives an
        // unwanted list time to appear.
        QTRY_COMPARE_WITH_TIMEOUT(m_seen->count("recordings"), recordingLists, kWaitMs);
        // Checks the requests as well as the signals: after a failed listing the question must not
        // even be sent.
        QCOMPARE(requestsTo(p("get_recording_device_list")).size(), recordingLists);
        // The failure notice of a listing.
        if (recordingLists == 0) {
            QCOMPARE(m_notices->records().size(), 1);
            QCOMPARE(m_notices->last().text,
                     channels ? QStringLiteral("channel list get by name failed.") : QStringLiteral("domain device list get failed."));
        }
    }

    // The recorded streams through a run of answers and notices; each step's signals.
    void recordedStreams()
    {
        const QString listPath = p("get_recording_device_list");
        // Each entry is a stream code with its record id and record type, so {"S1", {17, 2}} is
        // stream S1 recorded as 17 with type 2.
        auto listing = [](const QList<QPair<QString, QPair<int, int>>> &streams) {
            QJsonArray list;
            for (const auto &s : streams)
                list.append(QJsonObject{{"serviceUrl", addressJson(s.first)},
                                        {"nRecordID", s.second.first},
                                        {"nRecordType", s.second.second}});
            return QJsonObject{{"nResultCode", 0}, {"recordingList", list}};
        };
        // The id 9 is fixed, so a stream that enters the table through a status answer can be
        // recognised by it in the last listing.
        const auto status = [](int recording) {
            return QJsonObject{{"nResultCode", 0}, {"m_nIsRecording", recording}, {"m_nRecordID", 9}, {"m_nRecordType", 2}};
        };
        // The notice spells its keys differently from the listing: the id is "unRecordID" here and
        // "nRecordID" there. Streams started this way have id 31.
        auto notice395 = [](const QString &stream, int recording) {
            QJsonObject o{{"serviceUrl", addressJson(stream)}};
            o.insert("nIsRecording", recording);
            o.insert("unRecordID", 31);
            o.insert("nRecordType", 2);
            return QJsonDocument(o).toJson(QJsonDocument::Compact);
        };
        // One step holds its label, its action, and the exact signals in order. The field ends in
        // an underscore because Qt defines "signals" as a macro.
        struct Step {
            const char *what;
            std::function<bool()> run;
            QStringList signals_;
        };
        int listings = 0;
        // Returns the action instead of running it. The answer is captured by value, since the
        // parameter is gone by the time the step runs.
        auto list = [&](const QJsonObject &answer) {
            return [&, answer] {
                m_server->answer(listPath, answer);
                manager()->requestDeviceRecordingList();
                ++listings;
                // The total is compared exactly. That works because this test requests no device
                // or channel listing, which would bring recording lists of its own.
                return QTest::qWaitFor([&] { return m_seen->count("recordings") == listings; }, kWaitMs);
            };
        };
        // Sets the server's answer just before asking, so each step gets its own state from the
        // same path.
        auto askStatus = [&](const QString &stream, int recording) {
            return [&, stream, recording] {
                m_server->answer(p("get_recording_status"), status(recording));
                KVIPCRecordStatusRequest request;
                request.serviceUrl = address(stream);
                const int before = m_seen->count("status");
                manager()->requestDeviceRecordStatus(request);
                return QTest::qWaitFor([&] { return m_seen->count("status") > before; }, kWaitMs);
            };
        };
        auto notice = [&](int type, const QByteArray &json) { return [&, type, json] { return emitNotice(type, json); }; };
        // The digits before the last are the id and the last is the type: 17 with type 2 is S1
        // recorded anew under another id.
        const QPair<int, int> rec12(1, 2), rec22(2, 2), rec172(17, 2);
        // The steps build on each other and cannot be reordered. After the third, the table holds
        // S1 as 17; the start notice adds S4 as 31 and the status answer adds S5 as 9. The closing
        // listing names just these three, so its silence proves the table. An unknown stream
        // reported as stopped is signalled from a notice but not from a status answer.
        const Step steps[] = {
            {"a listing of two new streams", list(listing({{"S1", rec12}, {"S2", rec22}})),
             {"recording D-E-C-S1 1", "recording D-E-C-S2 1"}},
            {"the same listing", list(listing({{"S2", rec22}, {"S1", rec12}})), {}},
            {"S1 with a new id, S2 gone", list(listing({{"S1", rec172}})),
             {"recording D-E-C-S1 1", "recording D-E-C-S2 0"}},
            {"a failed listing changes nothing", list(QJsonObject{{"nResultCode", 4}}), {}},
            {"395 stop of an unknown stream", notice(395, notice395("S3", 0)), {"recording D-E-C-S3 0"}},
            {"395 not JSON", notice(395, "{\"strDeviceCode\":"), {}},
            {"395 without a device", notice(395, "{\"nIsRecording\":1,\"serviceUrl\":{\"strStreamCode\":\"S9\"}}"), {}},
            {"395 start", notice(395, notice395("S4", 1)), {"recording D-E-C-S4 1"}},
            {"status 0 of a known stream: kept", askStatus("S1", 0), {"recording D-E-C-S1 0"}},
            {"status 0 of an unknown stream", askStatus("S8", 0), {}},
            {"status 1 of an unknown stream", askStatus("S5", 1), {"recording D-E-C-S5 1"}},
            {"54909 without a device", notice(54909, "{\"nAlarmID\":3}"), {}},
            {"54909 of a device", notice(54909, "{\"nAlarmID\":3,\"strDeviceCode\":\"E\"}"), {"alarm E"}},
            {"the listing settles the table",
             list(listing({{"S1", rec172}, {"S4", QPair<int, int>(31, 2)}, {"S5", QPair<int, int>(9, 2)}})), {}},
        };
        for (const Step &step : steps) {
            // Remembers where the step's lines begin. The blank after "recording" keeps out the
            // lines of the listings themselves.
            const int before = m_seen->lines.size();
            QVERIFY2(step.run(), step.what);
            QStringList got;
            for (int i = before; i < m_seen->lines.size(); ++i)
                if (m_seen->lines[i].startsWith("recording ") || m_seen->lines[i].startsWith("alarm"))
                    got << m_seen->lines[i];
            QVERIFY2(got == step.signals_, qPrintable(QStringLiteral("%1: %2").arg(step.what, got.join(" | "))));
        }
        // S1 stayed in the table through its status answer: stopping it sends its id.
        manager()->requestStopStorage(address("S1"));
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(p("stop_storage")).size(), 1, kWaitMs);
        // The id is the 17 of the listing, not the 9 in the status answer, and it travels as text.
        QCOMPARE(QJsonDocument::fromJson(requestsTo(p("stop_storage")).first().body).object().value("strRecordID").toString(),
                 QStringLiteral("17"));
        // Waiting for the stop's notice keeps it from turning up in the next test.
        QTRY_COMPARE_WITH_TIMEOUT(m_notices->records().size(), 1, kWaitMs);
    }

    // Start and stop storage: which streams go out, the record ids, the record type that is not
    // stopped, and the success notices.
    void storage()
    {
        // The table: S1 recorded as 17 (type 2), S2 as 5 (type 1).
        const auto notice = [](const char *stream, int id, int type) {
            QJsonObject o{{"serviceUrl", addressJson(QString::fromLatin1(stream))}};
            o.insert("nIsRecording", 1);
            o.insert("unRecordID", id);
            o.insert("nRecordType", type);
            return QJsonDocument(o).toJson();
        };
        // The table is filled through notices, which involve no request, so the request counts
        // below stay those of the storage calls.
        QVERIFY(emitNotice(395, notice("S1", 17, 2)));
        QVERIFY(emitNotice(395, notice("S2", 5, 1)));

        // A channel without streams has nothing to start. That it sends no request shows in the
        // single start counted below.
        KVDeviceChannelInfo bare;
        bare.strChannelCode = "C";
        manager()->requestStartStorage(bare);
        KVDeviceChannelInfo channel;
        // S2 stands first on purpose: a start takes the channel's first stream as listed, and not
        // the lowest code or the whole list.
        for (const char *s : {"S2", "S1", "S3"}) {
            KVChannelStreamInfo stream;
            stream.serviceUrl = address(QString::fromLatin1(s));
            channel.streamList << stream;
        }
        manager()->requestStartStorage(channel);
        QTRY_COMPARE_WITH_TIMEOUT(m_notices->records().size(), 1, kWaitMs);
        // Leaves time for a second start request, which would make the count below fail.
        QVERIFY(settle());
        const auto starts = requestsTo(p("start_storage"));
        QCOMPARE(starts.size(), 1);
        const QJsonArray urls = QJsonDocument::fromJson(starts.first().body).object().value("serviceUrlList").toArray();
        QCOMPARE(urls.size(), 1);
        QCOMPARE(urls.first().toObject(), addressJson("S2"));
        QCOMPARE(m_notices->last().title, QStringLiteral("Information"));
        QCOMPARE(m_notices->last().text, QStringLiteral("ipc start storage succeed."));
        // A success is shown for two seconds; failures() expects five for a failure.
        QCOMPARE(m_notices->last().timeout, 2000);
        QCOMPARE(m_notices->last().position, 1);

        // The channel: S2 is recorded with type 1 and stays, S1 goes with its id, S3 is unknown.
        manager()->requestStopStorage(channel);
        QStringList dontStop;
        for (const QString &line : errorLines())
            if (line.contains(QLatin1String(": WMT Don't stop the record type.")))
                dontStop << line;
        // One line, for S2 alone: the unknown S3 is passed over without this message.
        QCOMPARE(dontStop.size(), 1);
        QVERIFY2(dontStop.first().startsWith(", KVDeviceManager.cpp,"), qPrintable(dontStop.first()));
        // A stream given by its address is stopped even when the table does not know it, with -1
        // as its id, while the unknown S3 inside the channel was left out.
        manager()->requestStopStorage(address("S7"));
        // An explicit id goes out as given. Neither the stored 5 nor the record type 1, which held
        // S2 back in the channel, plays a part.
        manager()->requestStopStorage(address("S2"), 40);
        // The start's notice from before plus three stops, for S1, S7 and S2, make four.
        QTRY_COMPARE_WITH_TIMEOUT(m_notices->records().size(), 4, kWaitMs);
        QStringList stops;
        for (const JlRecordedRequest &r : requestsTo(p("stop_storage"))) {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            stops << body.value("serviceUrl").toObject().value("strStreamCode").toString() + "=" +
                         body.value("strRecordID").toString() + "@" + body.value("strDomainCode").toString();
        }
        // The stops are sent back to back, so the server may log them in another order; sorting
        // makes the comparison independent of that.
        stops.sort();
        QCOMPARE(stops, (QStringList{"S1=17@QEL", "S2=40@QEL", "S7=-1@QEL"}));
        QCOMPARE(m_notices->last().text, QStringLiteral("ipc stop storage succeed."));
    }

    // Failures per operation: the notice (or none), what the listeners get, the log line.
    void failures_data()
    {
        // An empty column is an expectation too: no kind means that the result is seen only as a
        // notice, no box that no notice is shown, and no log that no error line is written.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("answer"); // a JSON body, "close", "huge" or "text:<body>"
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("emitted");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("log");

        // The code -2 alone selects the time-out wording; the 6 of the next row gets the general
        // one. In both, the address, port and type come from the request, since the answer names
        // no device.
        QTest::newRow("add answered -2") << "add_device" << "{'nResultCode':-2,'strResultDescribe':'slow'}" << "add"
                                         << "add 3 -2 [slow] QEL/ 192.0.2.9 8000 4 <>"
                                         << "Domain device add time out." << ": Domain device add error: slow";
        QTest::newRow("add answered 6") << "add_device" << "{'nResultCode':6}" << "add"
                                        << "add 3 6 [] QEL/ 192.0.2.9 8000 4 <>" << "Domain device add failed."
                                        << ": Domain device add error: ";
        // The channel's own codes and state give way to the device's: 'X' becomes E and 0 becomes
        // 1. The domain is missing from the answer and is filled in from the request, which gives
        // "QEL-E-C-S:1".
        QTest::newRow("add answered 0") << "add_device"
                                        << "{'nResultCode':0,'briefDevice':{'strDeviceCode':'E','nOnlineState':1,"
                                           "'channelList':[{'strChannelCode':'C','strDeviceCode':'X','nOnlineState':0,"
                                           "'streamList':[{'strStreamCode':'S'}]}]}}"
                                        << "add" << "add 3 0 [] QEL/E 192.0.2.9 8000 4 <QEL-E-C-S:1>" << "" << "";
        // A dropped connection is reported as -1 here, while the dropped parameter read further
        // down reports 2.
        QTest::newRow("parameter change, connection dropped")
            << "set_device_param" << "close" << "paramMod" << "paramMod 3 -1 []" << "device para set failed."
            << ": device para set http error: ";
        // A successful change hands the listeners the device that was sent, since the answer
        // carries nothing but the code.
        QTest::newRow("parameter change answered 0") << "set_device_param" << "{'nResultCode':0}" << "deviceChanged"
                                                     << "deviceChanged E:Hall" << "" << "";
        // The reply is laid over the request's device: the name "Old" is replaced by "New", and
        // the code E, which the reply lacks, stays.
        QTest::newRow("parameter read, reply over the request") << "get_device_param" << "{'nResultCode':0,'strDeviceName':'New'}"
                                                           << "deviceChanged" << "deviceChanged E:New" << "" << "";
        QTest::newRow("parameter read, connection dropped")
            << "get_device_param" << "close" << "param" << "param 3 2 [" << "domain device para get failed."
            << ": device para get http error: ";
        QTest::newRow("channel parameters answered 0") << "set_videochannel_basic_param" << "{'nResultCode':0}"
                                                       << "channelChanged" << "channelChanged C" << "" << "";
        QTest::newRow("channel parameters answered 1")
            << "set_videochannel_basic_param" << "{'nResultCode':1,'strResultDescribe':'no'}" << "basic"
            << "basic 3 1 [no] C" << "video channel basic para set failed." << ": video channel basic para set error: no";
        // The unreadable text counts as result -1, and the domain still comes from the request.
        QTest::newRow("device list not JSON") << "get_domain_device_list" << "text:<html>" << "devices"
                                              << "devices 3 -1 [] QEL <>" << "domain device list get failed."
                                              << ": Parse domain device list get response(<html>) error:";
        // The body is larger than the reader's limit and ends as a failed transfer, so the log
        // speaks of an http error and not of a parse error.
        QTest::newRow("device list beyond the readers' cap")
            << "get_domain_device_list" << "huge" << "devices" << "devices 3 5 [" << "domain device list get failed."
            << ": domain device list get http error: ";
        QTest::newRow("delete answered 2") << "del_device" << "{'nResultCode':2}" << "del" << "del 3 2 [] QEL/E"
                                           << "Domain device del failed." << ": Domain device del error: ";
        QTest::newRow("device types dropped") << "get_device_type_list" << "close" << "types" << "types 3 2 ["
                                              << "device type list get failed." << ": device type list get http error: ";
        QTest::newRow("recording list dropped") << "get_recording_device_list" << "close" << "recordings"
                                                << "recordings 3 2 [" << "" << ": recording device list get http error: ";
        QTest::newRow("group list answered 3") << "get_grouplist" << "{'nResultCode':3}" << "groups" << "groups 3 3 []"
                                               << "" << ": channel group list error: ";
        QTest::newRow("group channels dropped") << "get_channel_by_group_ex" << "close" << "groupChannels"
                                                << "groupChannels 3 2 [" << "" << ": group channel list http error: ";
        // The listeners get the code, but there is neither a notice nor a log line.
        QTest::newRow("recording status answered 1") << "get_recording_status" << "{'nResultCode':1}" << "status"
                                                     << "status 3 1 []" << "" << "";
        // Storage requests have no signal of their own here, so the notice is what the test waits
        // for.
        QTest::newRow("start storage answered 1") << "start_storage" << "{'nResultCode':1,'strResultDescribe':'full'}"
                                                  << "" << "" << "ipc start storage failed."
                                                  << ": ipc start storage error: full";
        QTest::newRow("stop storage dropped") << "stop_storage" << "close" << "" << "" << "ipc stop storage failed."
                                              << ": ipc stop storage http error: ";
    }

    void failures()
    {
        QFETCH(QString, path);
        QFETCH(QString, answer);
        QFETCH(QString, kind);
        QFETCH(QString, emitted);
        QFETCH(QString, box);
        QFETCH(QString, log);
        // The data column is one string with four readings: a dropped connection, a body 1024
        // characters over the limit, raw text after "text:", or else a JSON object in single
        // quotes.
        if (answer == "close")
            m_server->act(p(qPrintable(path)), answer);
        else if (answer == "huge")
            m_server->answer(p(qPrintable(path)), QString(kKVIPCReplyMaxBytes + 1024, QLatin1Char('x')));
        else if (answer.startsWith("text:"))
            m_server->answer(p(qPrintable(path)), answer.mid(5));
        else
            m_server->answer(p(qPrintable(path)), obj(qPrintable(answer)));

        // Matches the 3 in the expected lines of the table. The two storage calls take no session.
        const int session = 3;
        // Maps a path to the call that leads to it, so that a row needs only the path. The fields
        // set here are the ones that reappear in the expected lines, such as port 8000 and type 4.
        const QMap<QString, std::function<void()>> calls = {
            {"add_device",
             [&] {
                 KVIPCDeviceAddRequest r;
                 r.nRequestSession = session;
                 r.strDomainCode = "QEL";
                 r.strIP = "192.0.2.9";
                 r.nPort = 8000;
                 r.nDeviceType = 4;
                 manager()->requestDeviceAdd(r);
             }},
            {"set_device_param",
             [&] {
                 KVIPCDeviceParamModRequest r;
                 r.nRequestSession = session;
                 r.device.strDeviceCode = "E";
                 r.device.strDeviceName = "Hall";
                 manager()->requestDeviceParamMod(r);
             }},
            {"get_device_param",
             [&] {
                 KVIPCDeviceParamRequest r;
                 r.nRequestSession = session;
                 r.device.strDeviceCode = "E";
                 // The old name is there to be overwritten by the reply, or to be kept if the
                 // reply has none.
                 r.device.strDeviceName = "Old";
                 manager()->requestDeviceParamInfo(r);
             }},
            {"set_videochannel_basic_param",
             [&] {
                 KVIPCChannelBasicParamModRequest r;
                 r.nRequestSession = session;
                 r.channel.strChannelCode = "C";
                 manager()->requestChannelBasicParamMod(r);
             }},
            {"get_domain_device_list",
             [&] {
                 KVIPCDeviceListRequest r;
                 r.nRequestSession = session;
                 r.strDomainCode = "QEL";
                 manager()->requestDeviceList(r);
             }},
            {"del_device",
             [&] {
                 KVIPCDeviceDelRequest r;
                 r.nRequestSession = session;
                 r.strDomainCode = "QEL";
                 r.strDeviceCode = "E";
                 manager()->requestDeviceDel(r);
             }},
            {"get_device_type_list", [&] { manager()->requestDeviceSupportTyps(session); }},
            {"get_recording_device_list", [&] { manager()->requestDeviceRecordingList(session); }},
            {"get_grouplist",
             [&] {
                 KVIPCGroupListRequest r;
                 r.nRequestSession = session;
                 manager()->requestGroupList(r);
             }},
            {"get_channel_by_group_ex",
             [&] {
                 KVIPCGroupChannelListRequest r;
                 r.nRequestSession = session;
                 manager()->requestGroupChannelList(r);
             }},
            {"get_recording_status",
             [&] {
                 KVIPCRecordStatusRequest r;
                 r.nRequestSession = session;
                 manager()->requestDeviceRecordStatus(r);
             }},
            {"start_storage", [&] { manager()->requestStartStorage(address("S")); }},
            {"stop_storage", [&] { manager()->requestStopStorage(address("S")); }},
        };
        // Catches a row whose path has no entry: the map would return an empty function, and
        // calling that throws.
        QVERIFY(calls.contains(path));
        calls.value(path)();
        // Waits for the outcome the row can have: the notice for storage, the signal for the
        // others.
        if (kind.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(m_notices->records().size(), 1, kWaitMs);
        else
            QTRY_VERIFY_WITH_TIMEOUT(m_seen->count(kind) == 1, kWaitMs);
        if (!kind.isEmpty()) {
            const QString line = m_seen->with(kind).first();
            QVERIFY2(line.startsWith(emitted), qPrintable(line));
        }
        if (box.isEmpty()) {
            QCOMPARE(m_notices->records().size(), 0);
        } else {
            // There is no further wait here, so where a signal was awaited the notice must have
            // been asked for by the time that wait ended.
            QCOMPARE(m_notices->records().size(), 1);
            const Notices::Record r = m_notices->last();
            QCOMPARE(r.title, QStringLiteral("Information"));
            QCOMPARE(r.text, box);
            // Failures stay on screen for five seconds, against two for a success.
            QCOMPARE(r.timeout, 5000);
            QCOMPARE(r.position, 1);
        }
        const QStringList lines = errorLines();
        if (log.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        } else {
            // A text that is not JSON is logged by its reader too.
            QCOMPARE(lines.size(), answer.startsWith("text:") ? 2 : 1);
            // Any of the lines may match, so the order in which the reader and the manager write
            // theirs does not matter.
            bool found = false;
            for (const QString &l : lines)
                found = found || l.contains(log);
            QVERIFY2(found, qPrintable(lines.join('\n')));
        }
    }
};

// The waits, the replies and the final aboutToQuit all need an application object, which this main
// creates around the tests.
QTEST_MAIN(TestKVDeviceManager)
#include "tst_kvdevicemanager.moc"
