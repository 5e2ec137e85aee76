// The meeting window's layout, view and device controls on a private Xvfb, over the real meeting
// centre in a scripted hearing and the fake SDK: layout codes by view count, the speaker view and
// its strip arrows, paging and the patrol (its ticks driven by hand), the check tick with the
// pointer moved by QCursor::setPos, the device popups and the card below either bar, the settings
// tabs, the loudspeakers, the participant panel's width, the meeting volume and the live play of
// Play.ini; screenshots of the chooser, the speaker view and a device popup.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/meeting/KVDeviceSelecter.h"
#include "Jurisline/UI/meeting/KVFloatMeetingcontrol.h"
#include "Jurisline/UI/meeting/KVMeetingInfoShowDetail.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/playback/KVPlaybackWidget.h"
#include "Jurisline/UI/settings/KVSysConfigDlg.h"
#include "Jurisline/UI/meeting/PlayOrderControl.h"
#include "Jurisline/UI/meeting/ShareScreenControl.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "ui_KVMeetingWidget.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

KVMeetingCenter *centre() { return KVMeetingCenter::instance(); }

// The status notice of hearing 4401 with these participants present (each publishes).
void status(const QStringList &ids)
{
    QJsonArray list;
    int order = 0;
    for (const QString &id : ids)
        list.append(QJsonObject{{"strUserDomainCode", "D1"},
                                {"strUserID", id},
                                {"strUserTokenID", "tok-" + id},
                                {"strUserName", QStringLiteral("Party %1").arg(id.toUpper())},
                                {"nPartType", 0},
                                {"nMicStatus", 1},
                                {"nSequence", id == QLatin1String("me") ? 90 : order++},
                                {"nUserRole", 0}});
    const QJsonObject notice{{"strMeetingDomainCode", "D1"}, {"nMeetingID", 4401}, {"nMeetingStatus", 1},
                             {"lstMeetingUser", list}};
    QMetaObject::invokeMethod(centre(), "receiveSdkDatagram", Qt::DirectConnection, Q_ARG(int, 54447), Q_ARG(int, 1),
                              Q_ARG(QByteArray, QJsonDocument(notice).toJson(QJsonDocument::Compact)));
}

QImage iconPicture(const QIcon &icon)
{
    return icon.pixmap(33, 33).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage bundle(const QString &path)
{
    return kvBundlePicture(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QToolButton *autoButton(KVMeetingWidget *w)
{
    return w->playOrderControl()->findChild<QToolButton *>(QStringLiteral("btnAutoPlay"));
}

bool patrolShownRunning(KVMeetingWidget *w)
{
    return iconPicture(autoButton(w)->icon()) == bundle(QStringLiteral("Image/patorl_hover.png"));
}

// The whole screen: the popups and bars are windows of their own.
void saveScreen(const QString &name)
{
    QCoreApplication::processEvents();
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QVERIFY(shot.save(kvScreenshotPath(name)));
}

QString playIniPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/Play.ini"); }

} // namespace

class TstKVMeetingWidgetControls : public QObject {
    Q_OBJECT

    QPointer<KVMeetingWidget> m_window;

    // Hearing 4401 of D1; "me" presides when selfChair, else "chair" does.
    void enterHearing(bool selfChair)
    {
        KVMeetingCenter *c = centre();
        c->meetingInfo().clear();
        c->clearCallingUsers();
        c->m_mapUserStreamState.clear();
        c->setServiceCode(QStringLiteral("S9"));
        KVMeetingInfo &m = c->meetingInfo();
        m.strDomainCode = QStringLiteral("D1");
        m.strMeetingID = QStringLiteral("4401");
        m.strMainUserID = selfChair ? QStringLiteral("me") : QStringLiteral("chair");
        m.strMainUserDomainCode = QStringLiteral("D1");
        m.lstJoinUser = {c->selfUser()};
    }

    // The window over the hearing, its check tick stopped: the tests tick it by hand.
    KVMeetingWidget *open(bool watchOnly = false)
    {
        m_window = new KVMeetingWidget(nullptr, watchOnly);
        m_window->checkTimer()->stop();
        if (!QTest::qWaitForWindowExposed(m_window.data()))
            qWarning("meeting window not exposed");
        return m_window;
    }

    // The window with these participants playing in the grid.
    KVMeetingWidget *openWithViews(const QStringList &ids, bool watchOnly = false)
    {
        KVMeetingWidget *w = open(watchOnly);
        status(ids);
        QCoreApplication::processEvents();
        return w;
    }

    KVMeetingLayoutWidget *grid() const { return m_window->layoutWidget(); }

    // The pointer in the middle of the grid, one tick seen there.
    void pointerOverGrid(const QPoint &offset = QPoint())
    {
        const QPoint centre = grid()->mapToGlobal(grid()->rect().center()) + offset;
        QCursor::setPos(centre);
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), centre, 5000);
    }

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.01);
        installSdkCallback();
        KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
        KVMineInfo::instance()->setUserTokenId(QStringLiteral("tok-me"));
        KVVideoSourceInfo::instance()->setMultiScreen(false);
    }

    void init()
    {
        kvfake::Reset();
        kvfake::SetCaptureStarted(true);
        KVVideoSourceInfo::instance()->setVideoSourceType(0);
        KVVideoSourceInfo::instance()->setHideDisplayMeetingControl(false);
        KVPlayParamConfigInfo::instance()->setAutoPatrolInterval(0);
        QFile::remove(playIniPath());
        enterHearing(false);
    }

    void cleanup()
    {
        if (m_window)
            delete m_window.data();
        centre()->meetingInfo().clear();
        QFile::remove(playIniPath());
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<KVMessageBox *>(w))
                w->close();
    }

    // The chooser's view counts: the table's codes; any other count the automatic layout for
    // the views that play (at least one).
    void layoutCodes_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("views");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("cells"); // cells of the automatic layout; 0 for a fixed code
        const QStringList two{"me", "a"};
        QTest::newRow("1") << 1 << two << 0x101 << 0;
        QTest::newRow("2") << 2 << two << 0x103 << 0;
        QTest::newRow("4") << 4 << two << 0x104 << 0;
        QTest::newRow("6") << 6 << two << 0x207 << 0;
        QTest::newRow("9") << 9 << two << 0x105 << 0;
        QTest::newRow("12") << 12 << two << 0x106 << 0;
        QTest::newRow("16") << 16 << two << 0x107 << 0;
        QTest::newRow("25") << 25 << two << 0x108 << 0;
        QTest::newRow("3, two playing") << 3 << two << int(KVMeetingLayout::AutoLayout) << 2;
        QTest::newRow("0, none playing") << 0 << QStringList() << int(KVMeetingLayout::AutoLayout) << 1;
    }

    void layoutCodes()
    {
        QFETCH(int, count);
        QFETCH(QStringList, views);
        QFETCH(int, code);
        QFETCH(int, cells);
        KVMeetingWidget *w = views.isEmpty() ? open() : openWithViews(views);
        if (!views.isEmpty())
            QCOMPARE(grid()->playingCount(), views.size());
        // From the chooser's signal, as a press of its button sends it.
        emit w->layoutChooser()->setMainLayout(count);
        QCOMPARE(grid()->layoutType(), code);
        if (cells)
            QCOMPARE(grid()->cellsPerPage(), cells);
    }

    // The page strip, shown while the pointer is over the grid, stands at the grid's right edge
    // under the float bar: the bar's full-screen button at that edge stays in reach.
    void pageStripKeepsClearOfTheFloatBar()
    {
        KVMeetingWidget *w = openWithViews({"me", "a", "b", "c"});
        w->onSetLayout(4);
        pointerOverGrid();
        w->onCheckWidgetVisible();
        QWidget *strip = w->playOrderControl();
        QWidget *bar = w->floatControl();
        QVERIFY(strip->isVisible() && bar->isVisible());
        const QRect g(grid()->mapToGlobal(QPoint()), grid()->size());
        QCOMPARE(strip->geometry().topLeft(), QPoint(g.right() + 1 - 30, bar->geometry().bottom() + 1));
        // No lower than the bottom bar in this small window.
        QVERIFY(strip->geometry().bottom() <= g.bottom() - w->form()->widgetBottomTool->height());
        QWidget *full = bar->findChild<QWidget *>(QStringLiteral("toolFullScreen"));
        QVERIFY(full && full->isVisible());
        QVERIFY(!strip->geometry().intersects(QRect(full->mapToGlobal(QPoint()), full->size())));
        saveScreen(QStringLiteral("kvmeetingwidget_controls_page_strip"));
    }

    // Into the speaker view: the patrol stops, the page strip goes, the arrows stand on the
    // strip; back out: the grid's layout again.
    void speakerView()
    {
        KVMeetingWidget *w = openWithViews({"me", "a", "b", "c"});
        w->onSetLayout(4);
        QCOMPARE(grid()->layoutType(), 0x104);
        w->OnControlType(0);
        QVERIFY(w->patrolTimer()->isActive());
        QVERIFY(patrolShownRunning(w));
        pointerOverGrid();
        w->onCheckWidgetVisible();
        QVERIFY(w->playOrderControl()->isVisible());

        emit w->floatControl()->onMainSwitchSpeakerView();
        QCOMPARE(grid()->layoutType(), int(KVMeetingLayout::SpeakLayout));
        QVERIFY(!w->patrolTimer()->isActive());
        QVERIFY(!patrolShownRunning(w));
        QVERIFY(!w->playOrderControl()->isVisible());
        Ui::KVMeetingWidget *ui = w->form();
        QVERIFY(grid()->speakItemCount() > 0);
        const QRect r = grid()->speakRowRect();
        QVERIFY(ui->toolLeftView->isVisible());
        QVERIFY(ui->toolRightView->isVisible());
        QCOMPARE(ui->toolLeftView->geometry(), QRect(r.x(), r.y(), 80, 100));
        QCOMPARE(ui->toolRightView->geometry(), QRect(r.x() + r.width() - 80, r.y(), 80, 100));
        // The tick keeps the strip away in the speaker view.
        pointerOverGrid(QPoint(7, 7));
        w->onCheckWidgetVisible();
        QVERIFY(!w->playOrderControl()->isVisible());
        saveScreen(QStringLiteral("kvmeetingwidget_controls_speaker_view"));

        emit w->floatControl()->onMainSwitchSpeakerView();
        QCOMPARE(grid()->layoutType(), 0x104);
        QVERIFY(!ui->toolLeftView->isVisible());
        QVERIFY(!ui->toolRightView->isVisible());
    }

    // Up on the first page and down on the last change nothing; a press stops the patrol; the
    // patrol runs at the stored interval and wraps from the last page to the first.
    void pagingAndPatrol_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("seconds");
        QTest::newRow("unset") << 0 << 10;
        QTest::newRow("stored 7") << 7 << 7;
    }

    void pagingAndPatrol()
    {
        QFETCH(int, stored);
        QFETCH(int, seconds);
        KVPlayParamConfigInfo::instance()->setAutoPatrolInterval(stored);
        KVMeetingWidget *w = openWithViews({"me", "a", "b"});
        w->onSetLayout(1);
        QCOMPARE(grid()->pageCount(), 3);
        PlayOrderControl *strip = w->playOrderControl();
        emit strip->OnControlType(1);
        QCOMPARE(grid()->currentPage(), 0);
        emit strip->OnControlType(3);
        emit strip->OnControlType(3);
        QCOMPARE(grid()->currentPage(), 2);
        emit strip->OnControlType(3);
        QCOMPARE(grid()->currentPage(), 2);
        emit strip->OnControlType(2);
        QCOMPARE(grid()->currentPage(), 0);

        emit strip->OnControlType(0);
        QVERIFY(w->patrolTimer()->isActive());
        QCOMPARE(w->patrolTimer()->interval(), kvScaledMs(seconds * 1000));
        QVERIFY(patrolShownRunning(w));
        // Its ticks by hand: 0 -> 1 -> 2 -> 0.
        for (int expected : {1, 2, 0}) {
            w->onPatorlTimeout();
            QCOMPARE(grid()->currentPage(), expected);
        }
        emit strip->OnControlType(0);
        QVERIFY(!w->patrolTimer()->isActive());
        QVERIFY(!patrolShownRunning(w));

        // A page press stops a running patrol first.
        emit strip->OnControlType(0);
        emit strip->OnControlType(3);
        QVERIFY(!w->patrolTimer()->isActive());
        QVERIFY(!patrolShownRunning(w));
        QCOMPARE(grid()->currentPage(), 1);
    }

    // The page strip stands over the grid's right edge: at the walks' window sizes no tile lies
    // under it (the grid's right column ran under it).
    void pageStripKeepsClearOfTheTiles_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("940x700") << QSize(940, 700);
        QTest::newRow("1280x800") << QSize(1280, 800);
    }

    void pageStripKeepsClearOfTheTiles()
    {
        QFETCH(QSize, size);
        KVMeetingWidget *w = openWithViews({"me", "a", "b", "c", "d", "e"});
        w->showNormal();
        w->resize(size);
        QTRY_COMPARE_WITH_TIMEOUT(w->size(), size, 5000);
        w->onSetLayout(6);
        pointerOverGrid();
        w->onCheckWidgetVisible();
        PlayOrderControl *strip = w->playOrderControl();
        QVERIFY(strip->isVisible());
        const QRect s(strip->mapToGlobal(QPoint(0, 0)), strip->size());
        const QRect g(grid()->mapToGlobal(QPoint(0, 0)), grid()->size());
        QVERIFY(g.intersects(s));
        int tiles = 0;
        for (KVMeetingPlayer *p : grid()->players()) {
            if (!p->isVisible())
                continue;
            const QRect t(p->mapToGlobal(QPoint(0, 0)), p->size());
            QVERIFY2(!t.intersects(s), qPrintable(QStringLiteral("tile at %1,%2 %3x%4 under the strip at x %5")
                                                      .arg(t.x())
                                                      .arg(t.y())
                                                      .arg(t.width())
                                                      .arg(t.height())
                                                      .arg(s.x())));
            QVERIFY(g.contains(t));
            ++tiles;
        }
        QCOMPARE(tiles, 6);
        saveScreen(QStringLiteral("kvmeetingwidget_controls_page_strip_%1").arg(size.width()));
    }

    // A resting pointer: the fifth idle tick hides the chooser, the popups, the card and the
    // page strip; the bars only with the stored switch; a watching window never shows its bar.
    void checkTick_data()
    {
        QTest::addColumn<bool>("autoHide");
        QTest::addColumn<bool>("watchOnly");
        QTest::newRow("bars stay") << false << false;
        QTest::newRow("bars hide") << true << false;
        QTest::newRow("watching") << false << true;
    }

    void checkTick()
    {
        QFETCH(bool, autoHide);
        QFETCH(bool, watchOnly);
        KVMeetingWidget *w = openWithViews({"me", "a", "b"}, watchOnly);
        w->onSetLayout(1);
        Ui::KVMeetingWidget *ui = w->form();
        KVVideoSourceInfo::instance()->setHideDisplayMeetingControl(autoHide);
        ui->widgetBottomTool->hide();
        w->floatControl()->hide();

        QCursor::setPos(0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(0, 0), 5000);
        w->onCheckWidgetVisible();
        QCOMPARE(w->hoverTicks(), 0);
        QVERIFY(ui->widgetBottomTool->isHidden());

        pointerOverGrid();
        w->onCheckWidgetVisible();
        QCOMPARE(w->hoverTicks(), 1);
        QCOMPARE(w->idleTicks(), 0);
        QCOMPARE(ui->widgetBottomTool->isVisible(), !watchOnly);
        QVERIFY(w->floatControl()->isVisible());
        QVERIFY(w->playOrderControl()->isVisible());
        const QRect g(grid()->mapToGlobal(QPoint(0, 0)), grid()->size());
        QCOMPARE(w->floatControl()->geometry(), QRect(g.x(), g.y(), g.width(), 40));

        // (The popup last: a press elsewhere would close it, as any popup.)
        w->onShowLayout();
        w->onClickMeetingInfo();
        w->onClickSelectMic();
        QVERIFY(w->layoutChooser()->isVisible());
        QVERIFY(w->micSelecter()->isVisible());
        QVERIFY(w->meetingInfoDetail()->isVisible());
        for (int tick = 1; tick <= 4; ++tick)
            w->onCheckWidgetVisible();
        QCOMPARE(w->idleTicks(), 4);
        QVERIFY(w->layoutChooser()->isVisible());
        QVERIFY(w->micSelecter()->isVisible());
        QVERIFY(w->meetingInfoDetail()->isVisible());

        w->onCheckWidgetVisible();
        QCOMPARE(w->idleTicks(), 5);
        QVERIFY(!w->layoutChooser()->isVisible());
        QVERIFY(!w->micSelecter()->isVisible());
        QVERIFY(!w->meetingInfoDetail()->isVisible());
        QVERIFY(!w->playOrderControl()->isVisible());
        QCOMPARE(ui->widgetBottomTool->isVisible(), !watchOnly && !autoHide);
        QCOMPARE(w->floatControl()->isVisible(), !autoHide);

        // The tick hid the chooser without clearing the flag: one press clears it, the next shows.
        QVERIFY(w->layoutChooserFlag());
        w->onShowLayout();
        QVERIFY(!w->layoutChooser()->isVisible());
        QVERIFY(!w->layoutChooserFlag());
        w->onShowLayout();
        QVERIFY(w->layoutChooser()->isVisible());

        // A move over the grid brings the bars back.
        pointerOverGrid(QPoint(13, 5));
        w->onCheckWidgetVisible();
        QCOMPARE(w->idleTicks(), 0);
        QCOMPARE(ui->widgetBottomTool->isVisible(), !watchOnly);
        QVERIFY(w->floatControl()->isVisible());
    }

    // The chooser: a strip 40 high across the grid, above the bottom bar.
    void layoutChooserPlacement()
    {
        KVMeetingWidget *w = openWithViews({"me", "a"});
        Ui::KVMeetingWidget *ui = w->form();
        ui->toolShowLayout->show();
        ui->toolShowLayout->click();
        QVERIFY(w->layoutChooser()->isVisible());
        const QPoint corner =
            grid()->mapToGlobal(QPoint(grid()->x(), grid()->height() - 40 - ui->widgetBottomTool->height()));
        QCOMPARE(w->layoutChooser()->geometry(), QRect(corner, QSize(grid()->width(), 40)));
        saveScreen(QStringLiteral("kvmeetingwidget_controls_layout_chooser"));
        ui->toolShowLayout->click();
        QVERIFY(!w->layoutChooser()->isVisible());
    }

    // A second press closes a popup, one opening closes the other two; above the bottom bar's
    // button, or below the sharing bar at its height.
    void devicePopups_data()
    {
        QTest::addColumn<bool>("sharing");
        QTest::newRow("bottom bar") << false;
        QTest::newRow("sharing bar") << true;
    }

    void devicePopups()
    {
        QFETCH(bool, sharing);
        KVMeetingWidget *w = openWithViews({"me", "a"});
        Ui::KVMeetingWidget *ui = w->form();
        ShareScreenControl *bar = w->shareScreenControl();
        if (sharing) {
            bar->setGeometry(600, 0, 700, 60);
            bar->show();
            QVERIFY(QTest::qWaitForWindowExposed(bar));
        }
        struct Popup {
            KVDeviceSelecter *selecter;
            QToolButton *bottom;
            QToolButton *share;
            void (KVMeetingWidget::*press)();
        };
        const QList<Popup> popups{
            {w->micSelecter(), ui->toolSelMic, bar->toolSelMic, &KVMeetingWidget::onClickSelectMic},
            {w->cameraSelecter(), ui->toolSelCam, bar->toolSelCam, &KVMeetingWidget::onClickSelectCam},
            {w->speakerSelecter(), ui->toolSelAudio, bar->toolSelAudio, &KVMeetingWidget::onClickSelectAudio}};
        for (const Popup &p : popups) {
            (w->*p.press)();
            QVERIFY(p.selecter->isVisible());
            for (const Popup &other : popups)
                if (other.selecter != p.selecter)
                    QVERIFY(!other.selecter->isVisible());
            const int h = p.selecter->popupHeight();
            if (sharing) {
                const QPoint b = bar->mapToGlobal(p.share->mapTo(bar, QPoint(0, 0)));
                QCOMPARE(p.selecter->geometry(), QRect(b.x() - 112, bar->height(), 224, h));
            } else {
                const QPoint b = ui->widgetBottomTool->mapToGlobal(p.bottom->pos());
                QCOMPARE(p.selecter->geometry(), QRect(b.x() - 112, b.y() - h - 10, 224, h));
            }
        }
        if (!sharing)
            saveScreen(QStringLiteral("kvmeetingwidget_controls_device_popup"));
        w->onClickSelectAudio();
        for (const Popup &p : popups)
            QVERIFY(!p.selecter->isVisible());

        w->onClickMeetingInfo();
        KVMeetingInfoShowDetail *card = w->meetingInfoDetail();
        QVERIFY(card->isVisible());
        QCOMPARE(card->size(), QSize(466, 250));
        if (sharing) {
            const QPoint b = bar->mapToGlobal(bar->toolMeetingInfo->mapTo(bar, QPoint(0, 0)));
            QCOMPARE(card->pos(), QPoint(b.x() - 233, bar->height()));
        } else {
            const QPoint b = ui->widgetBottomTool->mapToGlobal(ui->toolMeetingInfo->pos());
            QCOMPARE(card->pos(), QPoint(b.x() - 233, b.y() - 260));
        }
        w->onClickMeetingInfo();
        QVERIFY(!card->isVisible());
        bar->hide();
    }

    // The popups' settings buttons open the settings on the video or the audio tab; the
    // settings button of the title bar opens and closes it.
    void settingsTabs()
    {
        KVMeetingWidget *w = open();
        KVSysConfigDlg *dlg = w->sysConfigDlg();
        QVERIFY(dlg);
        emit w->cameraSelecter()->showDeviceSet();
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->currentTab(), 0);
        emit w->micSelecter()->showDeviceSet();
        QCOMPARE(dlg->currentTab(), 1);
        emit w->cameraSelecter()->showDeviceSet();
        emit w->speakerSelecter()->showDeviceSet();
        QCOMPARE(dlg->currentTab(), 1);
        w->form()->toolSetting->click();
        QVERIFY(!dlg->isVisible());
        w->form()->toolSetting->click();
        QVERIFY(dlg->isVisible());
        dlg->hide();
    }

    // The loudspeaker button turns the SDK's state 0 into 1 and back, with both bars' icons.
    void loudspeakers()
    {
        KVMeetingWidget *w = open();
        QToolButton *bottom = w->form()->toolAudio;
        QToolButton *share = w->shareScreenControl()->toolAudio;
        kvfake::Reset();
        w->onClickAudioPlay();
        QCOMPARE(kvfake::CallsNamed("SetGlobalAudioStat").size(), size_t(1));
        QCOMPARE(QString::fromStdString(kvfake::CallsNamed("SetGlobalAudioStat").back().args), QStringLiteral("0"));
        for (QToolButton *b : {bottom, share})
            QCOMPARE(iconPicture(b->icon()), bundle(QStringLiteral("Image/yangshenqi_close_normal.png")));
        share->click();
        QCOMPARE(QString::fromStdString(kvfake::CallsNamed("SetGlobalAudioStat").back().args), QStringLiteral("1"));
        for (QToolButton *b : {bottom, share})
            QCOMPARE(iconPicture(b->icon()), bundle(QStringLiteral("Image/yangshenqi_normal.png")));
    }

    // The participant panel slides open 280 wide for a manager, 235 for others, over the grid's
    // corner, or at (0, 0) with the screen's available height while the sharing bar shows.
    void participantPanel_data()
    {
        QTest::addColumn<bool>("chair");
        QTest::addColumn<bool>("sharing");
        QTest::addColumn<int>("width");
        QTest::newRow("chair") << true << false << 280;
        QTest::newRow("participant") << false << false << 235;
        QTest::newRow("participant, sharing") << false << true << 235;
    }

    void participantPanel()
    {
        QFETCH(bool, chair);
        QFETCH(bool, sharing);
        QFETCH(int, width);
        enterHearing(chair);
        KVMeetingWidget *w = open();
        KVMeetingCurrentUserWidget *panel = w->currentUserWidget();
        if (sharing)
            w->shareScreenControl()->show();
        w->form()->toolMeetCtrl->click();
        const int height = sharing ? QGuiApplication::primaryScreen()->availableGeometry().height() : grid()->height();
        QTRY_COMPARE_WITH_TIMEOUT(panel->size(), QSize(width, height), 5000);
        QVERIFY(panel->isVisible());
        if (sharing)
            QCOMPARE(panel->pos(), QPoint(0, 0));
        else
            QCOMPARE(panel->pos(), grid()->mapToGlobal(QPoint(0, 0)));
        w->shareScreenControl()->hide();
    }

    // Every view's volume, held to 0..100.
    void meetingVolume_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("150") << 150 << 100;
        QTest::newRow("-5") << -5 << 0;
        QTest::newRow("40") << 40 << 40;
    }

    void meetingVolume()
    {
        QFETCH(int, value);
        QFETCH(int, expected);
        KVMeetingWidget *w = openWithViews({"me", "a", "b"});
        QVERIFY(grid()->m_lstPlayers.size() >= 3);
        w->setMeetingVolume(value);
        for (KVMeetingPlayer *p : grid()->m_lstPlayers)
            QCOMPARE(p->volume(), expected);
    }

    // Play.ini's address and tip reach the playback window (empty without the file); after the
    // play both loudspeaker buttons show the SDK's state, whatever they showed before.
    void livePlay_data()
    {
        QTest::addColumn<bool>("file");
        QTest::newRow("address and tip") << true;
        QTest::newRow("no file") << false;
    }

    void livePlay()
    {
        QFETCH(bool, file);
        if (file) {
            QSettings ini(playIniPath(), QSettings::IniFormat);
            ini.setValue(QStringLiteral("/realplay/url"), QStringLiteral("rtsp://127.0.0.1:8554/court1"));
            ini.setValue(QStringLiteral("/realplay/tip"), QStringLiteral("Court 1 live"));
            ini.sync();
            QCOMPARE(ini.status(), QSettings::NoError);
        }
        KVMeetingWidget *w = open();
        // The user switched the loudspeakers off before the live play.
        w->onClickAudioPlay();
        const QImage off = bundle(QStringLiteral("Image/yangshenqi_close_normal.png"));
        QCOMPARE(iconPicture(w->form()->toolAudio->icon()), off);
        const size_t before = kvfake::CallsNamed("StartPlayMedia").size();
        w->onShowPlayWidget();
        KVPlaybackWidget *playback = w->playbackWidget();
        QVERIFY(playback->isVisible());
        // The configured address (none without the file) plays in the playback window.
        const auto plays = kvfake::CallsNamed("StartPlayMedia");
        QCOMPARE(plays.size(), before + 1);
        const QString args = QString::fromStdString(plays.back().args);
        QCOMPARE(args.contains(QStringLiteral("rtsp://127.0.0.1:8554/court1")), file);
        QCOMPARE(args.contains(QStringLiteral("Court 1 live")), file);
        QCOMPARE(playback->playState(), 1);
        // A play switches the SDK's loudspeakers on; both buttons follow the SDK's state.
        QCOMPARE(CKvPlayerSdk::instance()->GetGlobalAudioStat(), 1);
        const QImage on = bundle(QStringLiteral("Image/yangshenqi_normal.png"));
        QCOMPARE(iconPicture(w->form()->toolAudio->icon()), on);
        QCOMPARE(iconPicture(w->shareScreenControl()->toolAudio->icon()), on);
        // A second show while it plays starts nothing new.
        w->onShowPlayWidget();
        QCOMPARE(kvfake::CallsNamed("StartPlayMedia").size(), before + 1);
        playback->hide();
    }
};

int main(int argc, char **argv)
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    TstKVMeetingWidgetControls test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvmeetingwidget_controls.moc"
