// The window-message layer on a private Xvfb: posts from many threads arrive in order on the GUI
// thread; a post to a window that is not live is refused and its payload stays with the poster;
// what is queued for a window that goes is handed back to its posters, also while posts race
// with the destruction; SendMessage from the GUI thread and from another one; the window
// layer's posts reach the window; the handle stays when the window becomes a top-level one;
// timers by id; a double click (real, through xdotool) is one only for a window that takes
// them; a creation that OnCreate refuses leaves no live window; a window that another one's
// OnDestroy deletes while its parent goes is not reached after its deletion.
#include "platform/wndmsg/wndmsg.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

struct Received {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool onGuiThread;
};

// Records every message it handles.
class RecordingWnd : public CWndQ {
public:
    std::vector<Received> received;
    std::vector<UINT> timers;
    std::vector<char> clicks;  // 'd' down, 'u' up, '2' double click
    int createAnswer = 0;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        received.push_back({msg, wParam, lParam, QThread::currentThread() == qApp->thread()});
        return static_cast<LRESULT>(wParam) * 2;
    }

protected:
    int OnCreate() override { return createAnswer; }
    void OnTimer(UINT id) override { timers.push_back(id); }
    void OnLButtonDown(const QPoint &) override { clicks.push_back('d'); }
    void OnLButtonUp(const QPoint &) override { clicks.push_back('u'); }
    void OnLButtonDblClk(const QPoint &) override { clicks.push_back('2'); }
};

// A real double click through XTEST on the point.
bool DoubleClickAt(const QPoint &p)
{
    QProcess xdo;
    xdo.start(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y()), "click",
                                          "--repeat", "2", "--delay", "60", "1"});
    return xdo.waitForFinished(10000) && xdo.exitCode() == 0;
}

// A window whose storage stays after delete, filled with a pattern as a reused block would be:
// a call into it after its deletion runs into the pattern (and crashes) instead of finding the
// dead object's fields still in place. One at a time.
alignas(std::max_align_t) unsigned char g_ownedStore[4096];
class OwnedWnd : public CWndQ {
public:
    static void *operator new(size_t n)
    {
        if (n > sizeof g_ownedStore)
            throw std::bad_alloc();
        return g_ownedStore;
    }
    static void operator delete(void *p, size_t n) { std::memset(p, 0xA5, n); }
};

// Owns a control inside it and deletes it when its window goes, as the play bar does.
class OwningWnd : public CWndQ {
public:
    HWND OwnedHandle() const { return m_owned ? m_owned->GetSafeHwnd() : 0; }

protected:
    int OnCreate() override
    {
        m_owned.reset(new OwnedWnd);
        return m_owned->CreateEx(this, "owned", QRect(0, 0, 10, 10)) ? 0 : -1;
    }
    void OnDestroy() override { m_owned.reset(); }

private:
    std::unique_ptr<OwnedWnd> m_owned;
};

std::atomic<int> g_released{0};
void CountRelease(UINT, WPARAM, LPARAM) { ++g_released; }

} // namespace

class TstWndMsg : public QObject {
    Q_OBJECT

private slots:
    void init() { g_released = 0; }

    void postsFromManyThreadsArriveInOrderOnTheGuiThread()
    {
        RecordingWnd wnd;
        QVERIFY(wnd.CreateEx(HWND(0), "poster target", QRect(0, 0, 50, 50)));
        const HWND h = wnd.GetSafeHwnd();
        QVERIFY(h & wndmsg::WNDMSG_HANDLE_BIT);
        constexpr int kThreads = 4, kEach = 1000;
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; ++t)
            posters.emplace_back([h, t] {
                for (int i = 0; i < kEach; ++i)
                    wndmsg::PostMessage(h, 0x8000, WPARAM(i), LPARAM(t));
            });
        for (auto &p : posters)
            p.join();
        QTRY_COMPARE_WITH_TIMEOUT(int(wnd.received.size()), kThreads * kEach, 10000);
        std::vector<int> next(kThreads, 0);
        for (const Received &r : wnd.received) {
            QVERIFY(r.onGuiThread);
            QCOMPARE(int(r.wParam), next[size_t(r.lParam)]++);
        }
    }

    void aWindowThatIsNotLiveRefusesPostsAndLeavesThePayload()
    {
        RecordingWnd never;
        RecordingWnd destroyed;
        QVERIFY(destroyed.CreateEx(HWND(0), "gone", QRect(0, 0, 10, 10)));
        const HWND gone = destroyed.GetSafeHwnd();
        destroyed.DestroyWindow();
        for (HWND h : {HWND(0), HWND(12345), never.Handle(), gone}) {
            QVERIFY(!wndmsg::PostMessage(h, 1, 2, 3, &CountRelease));
            QVERIFY(!wndmsg::IsWindow(h));
            QCOMPARE(wndmsg::SendMessage(h, 1, 2, 3), LRESULT(0));
        }
        QCoreApplication::processEvents();
        QCOMPARE(g_released.load(), 0);
        QCOMPARE(destroyed.GetSafeHwnd(), HWND(0));
        QCOMPARE(destroyed.Handle(), gone);
    }

    void queuedMessagesOfAWindowThatGoesReturnToTheirPosters()
    {
        RecordingWnd byDestroy;
        auto *byDelete = new RecordingWnd;
        QVERIFY(byDestroy.CreateEx(HWND(0), "a", QRect(0, 0, 10, 10)));
        QVERIFY(byDelete->CreateEx(HWND(0), "b", QRect(0, 0, 10, 10)));
        for (int i = 0; i < 5; ++i) {
            QVERIFY(wndmsg::PostMessage(byDestroy.GetSafeHwnd(), 1, WPARAM(i), 0, &CountRelease));
            QVERIFY(wndmsg::PostMessage(byDelete->GetSafeHwnd(), 1, WPARAM(i), 0, &CountRelease));
        }
        byDestroy.DestroyWindow();
        delete byDelete;
        QCoreApplication::processEvents();
        QCOMPARE(g_released.load(), 10);
        QVERIFY(byDestroy.received.empty());
    }

    void postsRacingTheDestructionAreEachTakenReleasedOrRefused()
    {
        constexpr int kPosts = 10000;
        auto *wnd = new RecordingWnd;
        QVERIFY(wnd->CreateEx(HWND(0), "racing", QRect(0, 0, 10, 10)));
        const HWND h = wnd->GetSafeHwnd();
        std::atomic<int> refused{0}, posted{0};
        std::atomic<bool> going{false};
        std::thread poster([&] {
            for (int i = 0; i < kPosts; ++i) {
                if (wndmsg::PostMessage(h, 1, WPARAM(i), 0, &CountRelease))
                    ++posted;
                else
                    ++refused;
                // The rest of the posts run into the destruction.
                if (i == kPosts / 5)
                    while (!going.load())
                        std::this_thread::yield();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(posted.load() > kPosts / 5, 10000);
        QCoreApplication::processEvents();
        const int taken = int(wnd->received.size());
        going = true;
        delete wnd;
        poster.join();
        QCoreApplication::processEvents();
        QVERIFY(taken > 0);
        QVERIFY(refused.load() > 0);
        QCOMPARE(taken + g_released.load() + refused.load(), kPosts);
    }

    void sendMessageRunsTheHandlerOnTheGuiThread()
    {
        RecordingWnd wnd;
        QVERIFY(wnd.CreateEx(HWND(0), "sent", QRect(0, 0, 10, 10)));
        const HWND h = wnd.GetSafeHwnd();
        QCOMPARE(wndmsg::SendMessage(h, 7, 21, 0), LRESULT(42));
        LRESULT fromThread = 0;
        std::thread other([&] { fromThread = wndmsg::SendMessage(h, 7, 50, 0); });
        QTRY_COMPARE_WITH_TIMEOUT(wnd.received.size(), size_t(2), 10000);
        other.join();
        QCOMPARE(fromThread, LRESULT(100));
        QVERIFY(wnd.received[0].onGuiThread && wnd.received[1].onGuiThread);
    }

    void theWindowLayersPostsReachTheWindowUntilItGoes()
    {
        RecordingWnd wnd;
        QVERIFY(wnd.CreateEx(HWND(0), "drawn into", QRect(0, 0, 10, 10)));
        const HWND h = wnd.GetSafeHwnd();
        std::thread drawer([h] { orxwin::PostWindowMessage(h, 0x87F0, 1, 0); });
        drawer.join();
        QTRY_COMPARE_WITH_TIMEOUT(wnd.received.size(), size_t(1), 10000);
        QCOMPARE(wnd.received[0].msg, UINT(0x87F0));
        QVERIFY(wnd.received[0].onGuiThread);
        wnd.DestroyWindow();
        QVERIFY(!orxwin::PostWindowMessage(h, 0x87F0, 0, 0));
    }

    void theHandleStaysWhenTheWindowMovesToATopLevelAndBack()
    {
        QWidget host;
        host.resize(200, 200);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        RecordingWnd wnd;
        QVERIFY(wnd.CreateEx(&host, "moved", QRect(0, 0, 50, 50)));
        const HWND h = wnd.GetSafeHwnd();
        QVERIFY(h != HWND(wnd.winId()));
        // Out of the host into a top-level window of its own (as full screen does), and back.
        wnd.setParent(nullptr, Qt::Window);
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        QVERIFY(wnd.isWindow());
        QCOMPARE(wnd.GetSafeHwnd(), h);
        QVERIFY(wndmsg::PostMessage(h, 9, 1, 0));
        wnd.setParent(&host, Qt::Widget);
        wnd.show();
        QVERIFY(wndmsg::PostMessage(h, 9, 2, 0));
        QTRY_COMPARE_WITH_TIMEOUT(wnd.received.size(), size_t(2), 10000);
        QCOMPARE(wndmsg::FromHandle(h), &wnd);
    }

    void timersTickByIdUntilKilled()
    {
        RecordingWnd wnd;
        QVERIFY(!wnd.SetTimer(3, 1));  // no window yet
        QVERIFY(wnd.CreateEx(HWND(0), "timed", QRect(0, 0, 10, 10)));
        QVERIFY(wnd.SetTimer(1001, 5));
        QVERIFY(wnd.HasTimer(1001));
        QTRY_VERIFY_WITH_TIMEOUT(wnd.timers.size() >= 2, 10000);
        QVERIFY(std::all_of(wnd.timers.begin(), wnd.timers.end(), [](UINT id) { return id == 1001; }));
        wnd.KillTimer(1001);
        QVERIFY(!wnd.HasTimer(1001));
        const size_t ticks = wnd.timers.size();
        QCoreApplication::processEvents();
        QCOMPARE(wnd.timers.size(), ticks);
    }

    void aDoubleClickIsOneOnlyForAWindowThatTakesThem()
    {
        RecordingWnd plain, taking;
        taking.SetDoubleClicks(true);
        QVERIFY(plain.CreateEx(HWND(0), "plain", QRect(100, 100, 100, 100)));
        QVERIFY(taking.CreateEx(HWND(0), "taking", QRect(300, 100, 100, 100)));
        QVERIFY(QTest::qWaitForWindowExposed(&plain) && QTest::qWaitForWindowExposed(&taking));
        QVERIFY(DoubleClickAt(QPoint(150, 150)));
        QTRY_COMPARE_WITH_TIMEOUT(plain.clicks.size(), size_t(4), 10000);
        QCOMPARE(plain.clicks, (std::vector<char>{'d', 'u', 'd', 'u'}));
        QVERIFY(DoubleClickAt(QPoint(350, 150)));
        QTRY_COMPARE_WITH_TIMEOUT(taking.clicks.size(), size_t(4), 10000);
        QCOMPARE(taking.clicks, (std::vector<char>{'d', 'u', '2', 'u'}));
    }

    void aRefusedOrOrphanedCreationLeavesNoLiveWindow()
    {
        RecordingWnd refused;
        refused.createAnswer = -1;
        QVERIFY(!refused.CreateEx(HWND(0), "refused", QRect(0, 0, 10, 10)));
        QVERIFY(!refused.IsWindow());
        QVERIFY(!wndmsg::IsWindow(refused.Handle()));
        RecordingWnd orphan;
        QVERIFY(!orphan.CreateEx(HWND(777), "orphan", QRect(0, 0, 10, 10)));
        QVERIFY(!orphan.IsWindow());
    }

    void aWindowInsideThatAnotherOnesOnDestroyDeletesIsNotReachedAgain()
    {
        RecordingWnd top;
        QVERIFY(top.CreateEx(HWND(0), "top", QRect(0, 0, 100, 100)));
        std::unique_ptr<OwningWnd> bar(new OwningWnd);
        QVERIFY(bar->CreateEx(&top, "bar", QRect(0, 0, 100, 20)));
        const HWND owned = bar->OwnedHandle();
        QVERIFY(wndmsg::IsWindow(owned));
        // The bar comes before its control in the top window's list of windows inside it.
        top.DestroyWindow();
        QVERIFY(!bar->IsWindow());
        QVERIFY(!wndmsg::IsWindow(owned));
        QCOMPARE(bar->OwnedHandle(), HWND(0));
    }
};

QTEST_MAIN(TstWndMsg)
#include "tst_wndmsg.moc"
