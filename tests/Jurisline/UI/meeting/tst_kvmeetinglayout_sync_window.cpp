// The meeting grid on a private X server, driven by status notices through the meeting centre: a
// hearing of four participants, one who left shown as a placeholder and a shared desktop first,
// in a screenshot; and 1,000 notices of churn that leave no player behind and the process's
// resident memory flat (measured on a real window system: Qt's offscreen platform keeps a record
// of every native window it drew).
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/meeting/KVMeetingFloatWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScreen>
#include <QRandomGenerator>
#include <QtTest>

#include <malloc.h>
#include <unistd.h>

namespace {

bool hasColourNear(const QImage &image, const QRect &rect, const QColor &colour)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (!image.rect().contains(x, y))
                continue;
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40 &&
                qAbs(c.blue() - colour.blue()) < 40)
                return true;
        }
    }
    return false;
}

// Ids present (a "-" before an id: that participant left), the desktop sharer and how its desktop
// travels (2: a stream of its own, 1: in its camera stream).
void status(const QStringList &records, const QString &sharer, int desktopMain = 2)
{
    QJsonArray list;
    static const QStringList order{"a", "b", "c", "d", "e", "f", "g", "h", "x"};
    for (QString id : records) {
        const bool left = id.startsWith(QLatin1Char('-'));
        id.remove(QLatin1Char('-'));
        list.append(QJsonObject{{"strUserDomainCode", "D1"},
                                {"strUserID", id},
                                {"strUserTokenID", "tok-" + id},
                                {"strUserName", QStringLiteral("Party %1").arg(id.toUpper())},
                                {"nPartType", left ? 1 : 0},
                                {"nMicStatus", 1},
                                {"nSequence", id == QLatin1String("me") ? 90 : int(order.indexOf(id))},
                                {"nUserRole", 0}});
    }
    QJsonObject notice{{"strMeetingDomainCode", "D1"}, {"nMeetingID", 4401}, {"nMeetingStatus", 1},
                       {"lstMeetingUser", list}};
    if (!sharer.isEmpty()) {
        notice.insert("strDesktopSharerDomainCode", "D1");
        notice.insert("strDesktopSharerUserID", sharer);
        notice.insert("nDesktopSharerMainStreamNum", desktopMain);
    }
    QMetaObject::invokeMethod(KVMeetingCenter::instance(), "receiveSdkDatagram", Qt::DirectConnection,
                              Q_ARG(int, 54447), Q_ARG(int, 1),
                              Q_ARG(QByteArray, QJsonDocument(notice).toJson(QJsonDocument::Compact)));
}

// Each shown player's tile and name label are drawn in the grab.
bool tilesDrawn(const QList<KVMeetingPlayer *> &players, QWidget *window, QImage *shot)
{
    *shot = window->screen()->grabWindow(window->winId()).toImage();
    if (shot->width() < window->width())
        return false;
    for (KVMeetingPlayer *p : players) {
        if (!p->isVisible())
            continue;
        const QRect g(p->mapTo(window, QPoint(0, 0)), p->size());
        if (!hasColourNear(*shot, QRect(g.x() + 10, g.y() + 10, 4, 4), QColor(9, 22, 51)))
            return false;
        if (!p->labelUserName->isVisible())
            return false;
    }
    return true;
}

// What the event loop would have done by now: events handled, discarded players deleted.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Players under a parent that none of the grid's lists holds.
QStringList orphans(const KVMeetingLayoutWidget &w, const QWidget *parent)
{
    QStringList out;
    for (KVMeetingPlayer *p : parent->findChildren<KVMeetingPlayer *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!w.m_lstPlayers.contains(p) && !w.m_lstMirrorPlayers1.contains(p) && !w.m_lstMirrorPlayers2.contains(p) &&
            !w.m_lstOwnHidden.contains(p))
            out << p->m_userInfo.strUserID + QLatin1Char('/') + QString::number(p->m_userInfo.nStreamNum);
    }
    return out;
}

// Resident memory, freed heap given back first.
long residentKb()
{
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

class TstKVMeetingLayoutSyncWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.001);
        installSdkCallback();
        KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
        KVMineInfo::instance()->setUserTokenId(QStringLiteral("tok-me"));
        KVVideoSourceInfo::instance()->setMultiScreen(false);
    }

    void init()
    {
        kvfake::Reset();
        KVMeetingCenter *c = KVMeetingCenter::instance();
        c->meetingInfo().clear();
        c->meetingInfo().strDomainCode = QStringLiteral("D1");
        c->meetingInfo().strMeetingID = QStringLiteral("4401");
        c->m_mapUserStreamState.clear();
    }

    // Four participants, one who left and a shared desktop first.
    void hearingWithPlaceholderAndShare()
    {
        // The grid sits inside the meeting window, as the form places it.
        QWidget host;
        host.setGeometry(QRect(QGuiApplication::primaryScreen()->availableGeometry().topLeft(), QSize(1280, 780)));
        KVMeetingLayoutWidget &w = *new KVMeetingLayoutWidget(&host);
        w.resize(1280, 780);
        auto *bar = new QWidget(&w);
        bar->setObjectName(QStringLiteral("widgetBottomTool"));
        bar->setStyleSheet(QStringLiteral("background:rgb(200,200,200);"));
        bar->setAttribute(Qt::WA_StyledBackground);
        bar->setGeometry(0, 720, 1280, 60);
        QCOMPARE(w.screenCount(), 1);
        connect(KVMeetingCenter::instance(), &KVMeetingCenter::meetingInfoChanged, &w,
                &KVMeetingLayoutWidget::updatePlayInfo);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        status({"me", "a", "b", "c", "x"}, QString());
        status({"me", "a", "b", "c", "-x"}, QStringLiteral("b"));
        QCOMPARE(w.m_lstPlayers.size(), 6);
        KVMeetingPlayer *first = w.m_lstPlayers.first();
        QCOMPARE(first->m_userInfo.strUserID, QStringLiteral("b"));
        QCOMPARE(first->m_userInfo.nStreamNum, 2);
        KVMeetingPlayer *absent = nullptr;
        for (KVMeetingPlayer *p : w.m_lstPlayers)
            if (p->m_bCreatedByLayout)
                absent = p;
        QVERIFY(absent);
        QCOMPARE(absent->m_userInfo.strUserID, QStringLiteral("x"));
        QCOMPARE(absent->renderWidget()->presencePicture(), QStringLiteral(":/Image2/unbe_present_icon_02.png"));
        // The shared desktop takes the largest cell.
        for (KVMeetingPlayer *p : w.m_lstPlayers)
            QVERIFY(first->width() >= p->width());

        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT(tilesDrawn(w.m_lstPlayers, &host, &shot), 20000);
        const QRect g = absent->geometry();
        QTRY_VERIFY_WITH_TIMEOUT((shot = host.screen()->grabWindow(host.winId()).toImage(),
                                  kvShowsBundlePicture(shot, QRect(g.center() - QPoint(34, 34), QSize(5, 5)),
                                                       QStringLiteral("Image2/unbe_present_icon_02.png"))),
                                 20000);
        QVERIFY(hasColourNear(shot, QRect(600, 750, 4, 4), QColor(200, 200, 200)));
        QVERIFY(shot.save(kvScreenshotPath(QStringLiteral("kvmeetinglayout_sync_hearing"))));
    }

    // 1,000 notices of people joining, leaving, sharing and stopping: the map holds only listed
    // streams, the list a player per stream and a placeholder per absent participant, no player
    // is left over, and after warm-up the resident memory stays flat.
    void churnLeavesNothingBehind()
    {
        QWidget host;
        host.setGeometry(QRect(QGuiApplication::primaryScreen()->availableGeometry().topLeft(), QSize(1280, 780)));
        KVMeetingLayoutWidget &w = *new KVMeetingLayoutWidget(&host);
        w.resize(1280, 780);
        connect(KVMeetingCenter::instance(), &KVMeetingCenter::meetingInfoChanged, &w,
                &KVMeetingLayoutWidget::updatePlayInfo);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QStringList pool{"a", "b", "c", "d", "e", "f", "g", "h"};
        QRandomGenerator rng(91);
        QStringList in{"me"};
        QString sharer;
        int desktopMain = 0;
        long warm = 0;
        for (int round = 0; round < 1000; ++round) {
            const QString who = pool[int(rng.bounded(pool.size()))];
            switch (rng.bounded(4)) {
            case 0:
            case 1:
                if (!in.contains(who))
                    in << who;
                break;
            case 2:
                in.removeAll(who);
                break;
            default:
                sharer = in.contains(who) && sharer.isEmpty() ? who : QString();
                desktopMain = 1 + int(rng.bounded(2));
            }
            if (!in.contains(sharer))
                sharer.clear();
            status(in, sharer, desktopMain);
            if (round % 50 != 49)
                continue;
            settle();
            QVERIFY2(orphans(w, &w).isEmpty(), qPrintable(orphans(w, &w).join(' ')));
            const KVMeetingUserList joined = KVMeetingCenter::instance()->meetingUsers();
            const KVMeetingUserList unjoined = KVMeetingCenter::instance()->unjoinedUsers();
            for (auto it = w.m_mapUserPlayers.cbegin(); it != w.m_mapUserPlayers.cend(); ++it) {
                QVERIFY(in.contains(it.key().strUserID));
                QVERIFY(it.key().nStreamNum == 1 || it.key().strUserID == sharer);
                QVERIFY(!it->isEmpty() && w.m_lstPlayers.contains(it->first()));
                QCOMPARE(it->size(), 1);
            }
            int placeholders = 0;
            for (KVMeetingPlayer *p : w.m_lstPlayers) {
                QVERIFY(p->isValid());
                placeholders += p->m_bCreatedByLayout ? 1 : 0;
            }
            QCOMPARE(placeholders, unjoined.size());
            QCOMPARE(w.m_lstPlayers.size() - placeholders, w.m_mapUserPlayers.size());
            QCOMPARE(int(w.m_mapUserPlayers.size()), joined.size() + (sharer.isEmpty() || desktopMain != 2 ? 0 : 1));
            kvfake::Reset();
            if (round == 299)
                warm = residentKb();
        }
        const long end = residentKb();
        qInfo("resident memory after warm-up %ld kB, at the end %ld kB", warm, end);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // The address sanitizer holds freed blocks back in its quarantine, so the resident size
        // grows there anyway; its leak check at exit takes this one's place. The thread
        // sanitizer's shadow and access history grow by megabytes over the run (2 to 60 MB
        // measured): that build leaves the check to the other two.
        QVERIFY2(end - warm < 1024, qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(warm).arg(end)));
#endif
    }
};

QTEST_MAIN(TstKVMeetingLayoutSyncWindow)
#include "tst_kvmeetinglayout_sync_window.moc"
