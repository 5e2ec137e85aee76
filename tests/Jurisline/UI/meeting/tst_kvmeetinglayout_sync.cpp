// The meeting grid following the hearing: status notices (54447) through the real meeting centre,
// whose meetingInfoChanged drives updatePlayInfo as the meeting window does, against the fake
// SDK's journal. Joins, leaves and placeholders, the calling-list filter, labels of an unchanged
// meeting, the display order, the automatic keynote speaker, the hidden own IP-camera player,
// one SDK play per stream with further players drawing its session, the own preview, two and
// three screens and streams nobody lists. The churn runs under Xvfb (tst_kvmeetinglayout_sync_window).
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QtTest>


namespace {

// One participant record of a status notice.
struct Rec {
    QString id;
    int part = 0; // 0 present, 1 left
    int mic = 1;
    QString name = QString();
    QString token = QString();
};

KVMeetingCenter *centre() { return KVMeetingCenter::instance(); }

QByteArray statusText(const QList<Rec> &records, const QString &sharer = QString(), int desktopMain = 0,
                      const QString &speaker = QString())
{
    QJsonArray list;
    for (const Rec &r : records) {
        // The server's order: the list below, the own user last.
        static const QStringList order{"chair", "a", "b", "c", "d", "e", "f", "g", "h", "u1", "inv", "x"};
        const int seq = r.id == QLatin1String("me") ? 90 : int(order.indexOf(r.id)) + 1;
        list.append(QJsonObject{{"strUserDomainCode", "D1"},
                                {"strUserID", r.id},
                                {"strUserTokenID", r.token.isEmpty() ? "tok-" + r.id : r.token},
                                {"strUserName", r.name.isEmpty() ? r.id.toUpper() : r.name},
                                {"nPartType", r.part},
                                {"nMicStatus", r.mic},
                                {"nSequence", seq},
                                {"nUserRole", 0}});
    }
    QJsonObject notice{{"strMeetingDomainCode", "D1"},   {"nMeetingID", 4401},
                       {"nMeetingStatus", 1},            {"lstMeetingUser", list},
                       {"nDesktopSharerMainStreamNum", desktopMain}};
    if (!sharer.isEmpty()) {
        notice.insert("strDesktopSharerDomainCode", "D1");
        notice.insert("strDesktopSharerUserID", sharer);
    }
    if (!speaker.isEmpty()) {
        notice.insert("strKeynoteSpeakerDomainCode", "D1");
        notice.insert("strKeynoteSpeakerUserID", speaker);
    }
    return QJsonDocument(notice).toJson(QJsonDocument::Compact);
}

// The notice handed to the centre on the GUI thread, as the dispatch centre hands it.
void status(const QList<Rec> &records, const QString &sharer = QString(), int desktopMain = 0,
            const QString &speaker = QString())
{
    QMetaObject::invokeMethod(centre(), "receiveSdkDatagram", Qt::DirectConnection, Q_ARG(int, 54447), Q_ARG(int, 1),
                              Q_ARG(QByteArray, statusText(records, sharer, desktopMain, speaker)));
}

QList<Rec> present(const QStringList &ids)
{
    QList<Rec> records;
    for (const QString &id : ids)
        records.append(Rec{id});
    return records;
}

KVUserInfo calling(const QString &id, int roleType, int auth = 0)
{
    KVUserInfo user;
    user.strDomainCode = QStringLiteral("D1");
    user.strUserID = id;
    user.strUserName = id.toUpper();
    user.nServiceRoleType = roleType;
    user.strServiceRoleName = QStringLiteral("Role %1").arg(roleType);
    user.nServiceAuth = auth;
    return user;
}

KVMeetingUserInfo invitee(const QString &id)
{
    KVMeetingUserInfo user;
    user.strUserDomainCode = QStringLiteral("D1");
    user.strUserID = id;
    user.strUserName = id.toUpper();
    user.nSequence = 40;
    return user;
}

int count(const char *name) { return int(kvfake::CallsNamed(name).size()); }

// Argument lists of one SDK member, optionally only those whose first argument is `first`.
QList<QStringList> calls(const char *name, int first = -1)
{
    QList<QStringList> out;
    for (const kvfake::Call &call : kvfake::CallsNamed(name)) {
        const QStringList args = QString::fromStdString(call.args).split(QLatin1Char(','));
        if (first < 0 || args.value(0).toInt() == first)
            out << args;
    }
    return out;
}

QString winArg(KVMeetingPlayer *p) { return QString::number(static_cast<qintptr>(p->renderWinId())); }

// What the event loop would have done by now: posted events handled, discarded players deleted.
void flushDeletes()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The grid of the meeting window: a control bar child, updatePlayInfo (or stopPlay without a
// meeting) on every meetingInfoChanged.
struct Hearing {
    Hearing()
    {
        w.resize(1280, 780);
        auto *bar = new QWidget(&w);
        bar->setObjectName(QStringLiteral("widgetBottomTool"));
        bar->setGeometry(0, 720, 1280, 60);
        QObject::connect(centre(), &KVMeetingCenter::meetingInfoChanged, &w, [this] {
            if (!centre()->meetingInfo().isValid())
                w.stopPlay();
            else
                w.updatePlayInfo();
        });
        w.show();
    }
    ~Hearing() { flushDeletes(); }

    // "id" for a camera player, "id:2" for a desktop player, "id~" for a placeholder.
    QString order() const
    {
        QStringList out;
        for (const KVMeetingPlayer *p : w.m_lstPlayers) {
            if (!p->isValid())
                continue;
            QString s = p->m_userInfo.strUserID;
            if (p->m_userInfo.nStreamNum == 2)
                s += QStringLiteral(":2");
            if (p->m_bCreatedByLayout)
                s += QLatin1Char('~');
            out << s;
        }
        return out.join(QLatin1Char(' '));
    }
    KVMeetingPlayer *player(const QString &id, int stream = 1) const
    {
        for (KVMeetingPlayer *p : w.m_lstPlayers) {
            if (p->m_userInfo.strUserID == id && p->m_userInfo.nStreamNum == stream)
                return p;
        }
        return nullptr;
    }
    // Players of the widget that no list holds (deleted ones already gone).
    QStringList orphans() const
    {
        flushDeletes();
        QStringList out;
        for (KVMeetingPlayer *p : w.findChildren<KVMeetingPlayer *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!w.m_lstPlayers.contains(p) && !w.m_lstMirrorPlayers1.contains(p) &&
                !w.m_lstMirrorPlayers2.contains(p) && !w.m_lstOwnHidden.contains(p))
                out << p->m_userInfo.strUserID + QLatin1Char('/') + QString::number(p->m_userInfo.nStreamNum);
        }
        return out;
    }
    KVMeetingLayoutWidget w;
};

} // namespace

class TstKVMeetingLayoutSync : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The centre echoes every SDK message at debug level.
        QLoggingCategory::setFilterRules(QStringLiteral("jurisline.sdk.debug=false"));
        kvSetIntervalScale(0.001);
        installSdkCallback();
        centre();
        KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
        KVMineInfo::instance()->setUserTokenId(QStringLiteral("tok-me"));
    }

    void init()
    {
        kvfake::Reset();
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(0);
        video->setSessionSourceFlag(false);
        video->setPlayTranscoding(true);
        KVMeetingCenter *c = centre();
        c->meetingInfo().clear();
        c->meetingInfo().strDomainCode = QStringLiteral("D1");
        c->meetingInfo().strMeetingID = QStringLiteral("4401");
        c->meetingInfo().strMainUserDomainCode = QStringLiteral("D1");
        c->meetingInfo().strMainUserID = QStringLiteral("chair");
        c->setJoinMode(2);
        c->m_mapUserStreamState.clear();
        c->clearCallingUsers();
    }

    void cleanup() { flushDeletes(); }

    // Joins, a share, a leave and an unchanged meeting, with a calling list and an invitee who
    // never joined.
    void participantsComeAndGo()
    {
        KVMeetingCenter *c = centre();
        c->setCallingUsers({calling("chair", 1), calling("u1", 2), calling("inv", 3), calling("me", 4)});
        c->meetingInfo().lstUnjoinUser = {invitee("inv"), invitee("stranger")};
        Hearing h;

        // The stranger is outside the calling list: no placeholder; the invitee gets one.
        status(present({"me", "chair", "u1"}));
        QCOMPARE(h.order(), QStringLiteral("chair u1 inv~ me"));
        QCOMPARE(count("StartPlayMedia"), 2); // the own camera is the local preview
        KVMeetingPlayer *inv = h.player("inv");
        QVERIFY(!inv->isHidden());
        QCOMPARE(inv->shownMicIcon(), inv->m_imgMicOff);
        QCOMPARE(inv->m_nPresence, 0);
        QCOMPARE(inv->labelUserRole->text(), QStringLiteral("Role 3"));
        QVERIFY(c->unjoinedUsers().size() == 1);
        QCOMPARE(h.player("u1")->labelUserRole->text(), QStringLiteral("Role 2"));

        // u1 shares its desktop as a stream of its own: that player first, one more play.
        QPointer<KVMeetingPlayer> camera = h.player("u1");
        kvfake::Reset();
        status(present({"me", "chair", "u1"}), "u1", 2);
        QCOMPARE(h.order(), QStringLiteral("u1:2 chair u1 inv~ me"));
        QCOMPARE(count("StartPlayMedia"), 1);
        QPointer<KVMeetingPlayer> desktop = h.player("u1", 2);
        QCOMPARE(h.player("u1"), camera.data());

        // u1 leaves: its camera player stays as the placeholder, the desktop player goes.
        const int cameraSession = camera->sessionID();
        kvfake::Reset();
        status({Rec{"me"}, Rec{"chair"}, Rec{"u1", 1}});
        flushDeletes();
        QVERIFY(desktop.isNull());
        QVERIFY(!camera.isNull());
        QCOMPARE(h.order(), QStringLiteral("chair u1~ inv~ me"));
        QCOMPARE(h.player("u1"), camera.data());
        QCOMPARE(camera->shownMicIcon(), camera->m_imgMicOff);
        QCOMPARE(camera->labelUserName->text(), QStringLiteral("U1"));
        QCOMPARE(camera->labelUserRole->text(), QStringLiteral("Role 2"));
        QCOMPARE(camera->m_nPresence, 2);
        QCOMPARE(camera->renderWidget()->bePresent(), 2);
        const QList<QStringList> stops = calls("StopPlayBySessionID");
        QVERIFY(stops.contains(QStringList{QString::number(cameraSession)}));
        QCOMPARE(count("StartPlayMedia"), 0);
        QVERIFY(h.orphans().isEmpty());

        // The same people with another name and a closed microphone: labels only.
        const QList<KVMeetingPlayer *> before = h.w.m_lstPlayers;
        kvfake::Reset();
        status({Rec{"me"}, Rec{"chair", 0, 0, "Judge Chair"}, Rec{"u1", 1}});
        QCOMPARE(h.w.m_lstPlayers, before);
        QCOMPARE(count("StartPlayMedia"), 0);
        QCOMPARE(count("SetPlayProperty"), 0);
        KVMeetingPlayer *chair = h.player("chair");
        QCOMPARE(chair->labelUserName->text(), QStringLiteral("Judge Chair"));
        QCOMPARE(chair->shownMicIcon(), chair->m_imgMicOff);
        QCOMPARE(chair->m_nPresence, 1);

        // refreshPlayTitle takes the joined list's values as well.
        QCOMPARE(c->meetingInfo().lstJoinUser[0].strUserID, QStringLiteral("chair"));
        c->meetingInfo().lstJoinUser[0].strUserName = QStringLiteral("Presiding");
        c->meetingInfo().lstJoinUser[0].nMicStatus = 1;
        h.w.refreshPlayTitle();
        QCOMPARE(chair->labelUserName->text(), QStringLiteral("Presiding"));
        QCOMPARE(chair->shownMicIcon(), chair->m_imgMicOn);

        // u1 is taken off the calling list and leaves it: its placeholder goes with the filter.
        c->setCallingUsers({calling("chair", 1), calling("inv", 3), calling("me", 4)});
        h.w.m_bScreenChanged = 1;
        status({Rec{"me"}, Rec{"chair", 0, 0, "Judge Chair"}, Rec{"u1", 1}});
        QCOMPARE(h.order(), QStringLiteral("chair inv~ me"));
        QVERIFY(h.orphans().isEmpty());

        // The meeting ends: the window stops every player.
        c->meetingInfo().clear();
        emit c->meetingInfoChanged();
        for (KVMeetingPlayer *p : h.w.m_lstPlayers)
            QVERIFY(!p->isValid());
    }

    // Who comes first: the shared desktop, else the keynote speaker; then court role and
    // sequence, placeholders among them.
    void displayOrder_data()
    {
        QTest::addColumn<QString>("sharer");
        QTest::addColumn<int>("desktopMain");
        QTest::addColumn<QString>("speaker");
        QTest::addColumn<bool>("twice");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nobody special") << "" << 0 << "" << false << "x~ a b c me";
        QTest::newRow("keynote speaker") << "" << 0 << "c" << false << "c x~ a b me";
        QTest::newRow("desktop as a stream of its own") << "b" << 2 << "" << false << "b:2 x~ a b c me";
        QTest::newRow("desktop in the camera stream") << "b" << 1 << "" << false << "b x~ a c me";
        QTest::newRow("desktop before a later speaker, twice") << "b" << 2 << "c" << true << "b:2 x~ a b c me";
        QTest::newRow("own share keeps the first in place") << "me" << 2 << "" << false << "a x~ b c me";
    }
    void displayOrder()
    {
        QFETCH(QString, sharer);
        QFETCH(int, desktopMain);
        QFETCH(QString, speaker);
        QFETCH(bool, twice);
        QFETCH(QString, expected);
        centre()->setCallingUsers(
            {calling("a", 1), calling("b", 2), calling("c", 4), calling("me", 5), calling("x", 0)});
        centre()->meetingInfo().lstUnjoinUser = {invitee("x")};
        Hearing h;
        status(present({"me", "a", "b", "c"}), sharer, desktopMain, speaker);
        QCOMPARE(h.order(), expected);
        if (twice) {
            h.w.m_bScreenChanged = 1;
            status(present({"me", "a", "b", "c"}), sharer, desktopMain, speaker);
            QCOMPARE(h.order(), expected);
        }
        int streams = 0;
        for (auto it = h.w.m_mapUserPlayers.cbegin(); it != h.w.m_mapUserPlayers.cend(); ++it)
            streams += it.key().strUserID != QLatin1String("me") ? 1 : 0;
        QCOMPARE(count("StartPlayMedia"), streams);
    }

    // The main user with a calling list of two asks for the first called participant as keynote
    // speaker and places nobody; a first called participant without court role does not.
    void automaticKeynoteSpeaker_data()
    {
        QTest::addColumn<int>("roleType");
        QTest::addColumn<bool>("asks");
        QTest::newRow("court role") << 3 << true;
        QTest::newRow("no court role") << 99 << false;
    }
    void automaticKeynoteSpeaker()
    {
        QFETCH(int, roleType);
        QFETCH(bool, asks);
        centre()->meetingInfo().strMainUserID = QStringLiteral("me");
        centre()->setCallingUsers({calling("a", roleType), calling("b", 5)});
        Hearing h;
        status(present({"me", "a", "b"}));
        const QList<QStringList> asked = calls("SetMeetingKeynoteSpeaker");
        QCOMPARE(asked.size(), asks ? 1 : 0);
        if (asks) {
            QCOMPARE(asked[0].value(1), QStringLiteral("D1"));
            QCOMPARE(asked[0].value(2), QStringLiteral("tok-a"));
            QVERIFY(h.w.m_lstPlayers.isEmpty());
            QVERIFY(h.w.m_mapUserPlayers.isEmpty());
            QCOMPARE(count("StartPlayMedia"), 0);
        } else {
            QCOMPARE(h.order(), QStringLiteral("b a me"));
        }
    }

    // The own camera from an IP camera with the session flag: played hidden, outside the grid,
    // kept across reconciliations, replaced by a grid player when the flag goes.
    void ownIpCameraPlaysHidden()
    {
        KVVideoSourceInfo::instance()->setVideoSourceType(2);
        KVVideoSourceInfo::instance()->setSessionSourceFlag(true);
        Hearing h;
        status(present({"me", "a"}));
        QCOMPARE(h.order(), QStringLiteral("a"));
        QCOMPARE(h.w.m_lstOwnHidden.size(), 1);
        QPointer<KVMeetingPlayer> hidden = h.w.m_lstOwnHidden.first();
        QVERIFY(hidden->isHidden());
        QCOMPARE(hidden->m_userInfo.strUserID, QStringLiteral("me"));
        QVERIFY(hidden->isPlaying());
        QCOMPARE(count("StartPlayMedia"), 2);
        QVERIFY(!h.w.m_mapUserPlayers.contains(hidden->m_userInfo));

        kvfake::Reset();
        status(present({"me", "a", "b"}));
        QCOMPARE(h.order(), QStringLiteral("a b"));
        QCOMPARE(h.w.m_lstOwnHidden, QList<KVMeetingPlayer *>{hidden.data()});
        QCOMPARE(count("StartPlayMedia"), 1);

        KVVideoSourceInfo::instance()->setSessionSourceFlag(false);
        const int session = hidden->sessionID();
        kvfake::Reset();
        status(present({"me", "a"}));
        flushDeletes();
        QVERIFY(hidden.isNull());
        QVERIFY(h.w.m_lstOwnHidden.isEmpty());
        QCOMPARE(h.order(), QStringLiteral("a b~ me"));
        QVERIFY(calls("StopPlayBySessionID").contains(QStringList{QString::number(session)}));
        QVERIFY(h.orphans().isEmpty());
    }

    // Two screens: every stream has a second player on the mirror; one SDK play per stream, the
    // further player draws the first one's session; the own preview goes into both own players;
    // stopPlay counts through the main list and then the mirror's.
    void twoScreensShareOnePlayPerStream()
    {
        Hearing h;
        status(present({"me", "a", "b"}));
        kvfake::Reset();
        h.w.setScreenCount(2);
        QCOMPARE(h.w.m_bScreenChanged, 0);
        QCOMPARE(h.order(), QStringLiteral("a b me"));
        QCOMPARE(h.w.m_lstMirrorPlayers1.size(), 3);
        QCOMPARE(count("StartPlayMedia"), 0); // a and b play already
        for (const QString id : {"a", "b"}) {
            KVMeetingPlayer *main = h.player(id);
            const QList<KVMeetingPlayer *> players = h.w.m_mapUserPlayers.value(main->m_userInfo);
            QCOMPARE(players.size(), 2);
            QCOMPARE(players[0], main);
            QVERIFY(h.w.m_lstMirrorPlayers1.contains(players[1]));
            const QString s = QString::number(main->sessionID());
            for (KVMeetingPlayer *p : players)
                QVERIFY2(calls("SetPlayProperty", 12).contains((QStringList{"12", s, "1", winArg(p)})), qPrintable(id));
            QCOMPARE(players[1]->sessionID(), main->sessionID());
        }
        KVMeetingPlayer *me = h.player("me");
        const QList<KVMeetingPlayer *> own = h.w.m_mapUserPlayers.value(me->m_userInfo);
        QCOMPARE(own.size(), 2);
        kvfake::Reset();
        h.w.refreshOwnPreview();
        QCOMPARE(calls("SetCaptureProperty"),
                 (QList<QStringList>{{"15", "1", winArg(own[0]), "1"}, {"15", "1", winArg(own[1]), "1"}}));

        // A new participant: one play, two players.
        kvfake::Reset();
        status(present({"me", "a", "b", "c"}));
        QCOMPARE(count("StartPlayMedia"), 1);
        QCOMPARE(h.w.m_mapUserPlayers.value(h.player("c")->m_userInfo).size(), 2);
        QVERIFY(h.orphans().isEmpty());

        // Index 4 is the first mirror player (after four main players).
        KVMeetingPlayer *mirrored = h.w.m_lstMirrorPlayers1.value(0);
        QVERIFY(mirrored->isValid());
        h.w.stopPlay(4);
        QVERIFY(!mirrored->isValid());
        for (KVMeetingPlayer *p : h.w.m_lstPlayers)
            QVERIFY(p->isValid());
        h.w.stopPlay(99);
        QCOMPARE(h.w.m_lstMirrorPlayers1.value(1)->isValid(), true);
    }

    // Three screens, nobody sharing, four players: all to the first mirror, all but the first
    // off the main grid (their windows detached from the session), the own stream on the second.
    void threeScreensSplitThePlayers()
    {
        Hearing h;
        status(present({"me", "a", "b", "c"}));
        kvfake::Reset();
        h.w.setScreenCount(3);
        QCOMPARE(h.w.m_lstPlayers.size(), 4);
        QCOMPARE(h.w.m_lstMirrorPlayers1.size(), 4);
        QCOMPARE(h.w.m_lstMirrorPlayers2.size(), 1);
        QCOMPARE(h.w.m_lstMirrorPlayers2[0]->m_userInfo.strUserID, QStringLiteral("me"));
        QVERIFY(h.w.m_lstPlayers[0]->isLayoutVisible());
        for (int i = 1; i < 4; ++i) {
            KVMeetingPlayer *p = h.w.m_lstPlayers[i];
            QVERIFY(!p->isLayoutVisible());
            if (p->m_userInfo.strUserID != QLatin1String("me")) {
                const QStringList detach{"12", QString::number(p->sessionID()), "0", winArg(p)};
                QVERIFY(calls("SetPlayProperty", 12).contains(detach));
            }
        }
        QCOMPARE(count("StartPlayMedia"), 0);
    }

    // A stream that neither list names any longer stops and goes: a participant reconnecting
    // with a new token, and one the centre no longer lists at all.
    void streamsNobodyListsStop()
    {
        Hearing h;
        status(present({"me", "a", "b"}));
        QPointer<KVMeetingPlayer> old = h.player("a");
        const int session = old->sessionID();
        kvfake::Reset();
        status({Rec{"me"}, Rec{"a", 0, 1, QString(), "tok-a2"}, Rec{"b"}});
        flushDeletes();
        QVERIFY(old.isNull());
        QCOMPARE(h.order(), QStringLiteral("a b me"));
        QCOMPARE(h.player("a")->m_userInfo.strUserTokenID, QStringLiteral("tok-a2"));
        QVERIFY(calls("StopPlayBySessionID").contains(QStringList{QString::number(session)}));
        QCOMPARE(count("StartPlayMedia"), 1);

        QPointer<KVMeetingPlayer> b = h.player("b");
        centre()->meetingInfo().lstJoinUser.removeAt(1);
        QCOMPARE(centre()->meetingUsers().size(), 2);
        emit centre()->meetingInfoChanged();
        flushDeletes();
        QVERIFY(b.isNull());
        QCOMPARE(h.w.m_mapUserPlayers.size(), 2);
        QVERIFY(h.orphans().isEmpty());

        // Stopped players hold no participant: the next reconciliation replaces them.
        h.w.stopPlay();
        h.w.m_bScreenChanged = 1;
        h.w.updatePlayInfo();
        flushDeletes();
        QCOMPARE(h.order(), QStringLiteral("a me"));
        QCOMPARE(h.w.m_mapUserPlayers.size(), 2);
        for (const QList<KVMeetingPlayer *> &players : h.w.m_mapUserPlayers)
            QVERIFY(players.first()->isValid());
    }
};

QTEST_MAIN(TstKVMeetingLayoutSync)
#include "tst_kvmeetinglayout_sync.moc"
