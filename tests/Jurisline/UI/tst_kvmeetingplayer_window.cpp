// A meeting tile shown on a private X server: its render widget is a native X window (the id the
// SDK draws into), the presence picture sits in the middle and the bottom row shows the
// microphone icon, the name in white and the role in green. Saved as a screenshot.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/KVMeetingLayoutWidget.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Whether any pixel of the rectangle is within 40 of the colour in each channel.
bool hasColourNear(const QImage &image, const QRect &rect, const QColor &colour)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40 &&
                qAbs(c.blue() - colour.blue()) < 40)
                return true;
        }
    }
    return false;
}

} // namespace

class TstKVMeetingPlayerWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.001);
        installSdkCallback();
        KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
    }

    void tileWithNameRoleMicrophoneAndPresence()
    {
        KVMeetingCenter::instance()->setUserStreamState(QStringLiteral("li"), 1);
        KVMeetingUserInfoEx judge;
        judge.strUserDomainCode = QStringLiteral("D1");
        judge.strUserID = QStringLiteral("li");
        judge.strUserTokenID = QStringLiteral("tok-li");
        judge.strUserName = QStringLiteral("Judge Li");
        judge.nMicStatus = 1;
        judge.nStreamNum = 1;

        KVMeetingPlayer player;
        player.resize(480, 270);
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));
        const int session = player.startPlay(judge);
        QVERIFY(session > 0);
        player.setUserRole(0x11);
        player.setPlayMediaFlags(3);

        // The SDK was handed the render widget's own X window.
        const WId window = player.renderWinId();
        QVERIFY(window != 0 && window != player.winId());
        QCOMPARE(kvfake::CallsNamed("StartPlayMedia").size(), size_t(1));
        QVERIFY(kvfake::CallsNamed("StartPlayMedia")[0].args.find("," + std::to_string(window) + ",") !=
                std::string::npos);
        QVERIFY(player.isLoadingShown());
        // The loading animation in the middle of the tile, over the render window (either frame
        // of the placeholder).
        const QColor loading = kvPlaceholderColour("Image/loading.gif");
        const QColor loadingInverse(255 - loading.red(), 255 - loading.green(), 255 - loading.blue());
        const QRect middle(240 - 8, 135 - 8, 16, 16);
        QImage loadingShot;
        QTRY_VERIFY_WITH_TIMEOUT((loadingShot = player.screen()->grabWindow(player.winId()).toImage(),
                                  loadingShot.width() >= 480 && (hasColourNear(loadingShot, middle, loading) ||
                                                                 hasColourNear(loadingShot, middle, loadingInverse))),
                                 10000);
        QVERIFY(loadingShot.save(kvScreenshotPath(QStringLiteral("kvmeetingplayer_loading"))));
        QSignalSpy handled(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
        kvfake::Emit(45005, session,
                     "{\"m_nCode\":0,\"m_nServiceSessionID\":" + std::to_string(session) + "}");
        kvfake::WaitIdle();
        QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), 20000);
        QCOMPARE(player.playStatus(), int(KVPlayPannel::Playing));
        QVERIFY(!player.isLoadingShown());
        QCOMPARE(player.renderWidget()->presencePicture(), QStringLiteral(":/Image2/be_present_icon.png"));

        // What the X server shows, the native windows of the row over the render window included.
        const int row = 270 - 20;
        QCOMPARE(player.labelMic->geometry(), QRect(0, row, 20, 20));
        QCOMPARE(player.labelUserName->x(), 20);
        QCOMPARE(player.labelUserRole->x(), player.labelUserName->geometry().right() + 1);
        QImage shot;
        const auto shown = [&] {
            shot = player.screen()->grabWindow(player.winId()).toImage();
            return shot.width() >= 480 && hasColourNear(shot, QRect(4, row + 4, 12, 12), kvPlaceholderColour("Image/yuyin_kong.png")) &&
                   hasColourNear(shot, player.labelUserName->geometry(), Qt::white) &&
                   hasColourNear(shot, player.labelUserRole->geometry(), QColor(21, 188, 131)) &&
                   hasColourNear(shot, QRect(240 - 4, 135 - 4, 8, 8),
                                 kvPlaceholderColour("Image2/be_present_icon.png")) &&
                   hasColourNear(shot, QRect(20, 20, 4, 4), QColor(9, 22, 51));
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 20000);
        QVERIFY(shot.save(kvScreenshotPath(QStringLiteral("kvmeetingplayer_tile"))));
    }
};

QTEST_MAIN(TstKVMeetingPlayerWindow)
#include "tst_kvmeetingplayer_window.moc"
