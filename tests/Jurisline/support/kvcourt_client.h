// A Jurisline client as a court test drives it, in the test's own process with the real SDK: the
// main window with the court's start page, a file camera of colour bars served 25 times a
// second, a memory microphone that plays a tone and a memory sound output that keeps what the
// client played. The steps are those a user takes on the court's page (log in, join, leave,
// log out); the checks read the meeting window's tiles on the screen.
//
// Also the peer mode of a test program: a second client, in a process and work root of its own,
// that the first drives with one command a line on its stdin (runCourtPeer).
#ifndef TESTS_JURISLINE_SUPPORT_KVCOURT_CLIENT_H_
#define TESTS_JURISLINE_SUPPORT_KVCOURT_CLIENT_H_

#include <QImage>
#include <QMap>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <memory>

class CPcmInMemorySource;
class CPcmNullSink;
class KVJurislineMainWindow;
class KVMeetingPlayer;
class KVMeetingWidget;
class KVWebView;
namespace orxcam {
class CFileCamera;
}

class KVCourtClient {
public:
    KVCourtClient();
    ~KVCourtClient();

    // The devices, before the SDK boots: a file camera of colour bars in folder, a memory
    // microphone (its tone in Hz, 0: silence) chosen as the client's, a memory sound output.
    bool prepareDevices(const QString &folder, int toneHz);
    // The memory output as the SDK's first output device; after the SDK booted.
    void routeSoundToMemory();

    // Where this client's windows go on the screen (two clients on one display side by side, so
    // that a grab of one's tiles never shows the other's windows); none: where they open.
    void setArea(const QRect &area) { m_area = area; }
    // A main window showing the court's page on its login form; false on a time-out.
    bool openWindow(int waitMs);
    // Puts the open meeting window into the area and waits until it is shown there.
    bool placeMeeting(int waitMs);
    void closeWindow();
    KVJurislineMainWindow *window() const { return m_window.get(); }
    KVWebView *view() const;

    QVariant page(const QString &script, int waitMs) const;
    QString pageView(int waitMs) const;
    // Fills the form and submits it (the outcome is for the caller to wait for).
    void logIn(const QString &user, const QString &password, int waitMs);
    // Clicks the page's element of that id once it is there; false when it did not come.
    bool clickPage(const QString &elementId, int waitMs);

    // The visible meeting window, or null.
    static KVMeetingWidget *meetingWindow();
    // The tiles of the meeting window that show a participant, by name.
    static QMap<QString, KVMeetingPlayer *> tiles();
    // A tile's inner part (its picture without the name row) in the meeting window.
    static QRect inner(KVMeetingPlayer *tile, QWidget *top);
    static QImage grab(QWidget *w);
    // A grab of the screen where the window is (with the pictures the players drew into their
    // own windows) saved as a screenshot of the test.
    static bool saveShot(QWidget *w, const QString &name);
    // The share of pixels that differ between two pictures inside rect.
    static double changed(const QImage &a, const QImage &b, const QRect &rect);
    // Pixels of the colour bars' yellow and magenta inside rect.
    static int barPixels(const QImage &img, const QRect &rect);
    // The tile of name shows colour bars now.
    static bool tileShowsBars(const QString &name);
    // The tile of name stands for a participant who is not in (never joined or left).
    static bool tileAbsent(const QString &name);

    // The loudest frequency (Hz) between lowHz and highHz in the last second the memory output
    // played (16 kHz mono), and its strength against the median of the band; 0 when nothing.
    double soundPeak(int lowHz, int highHz, double *prominence) const;

private:
    void pushTone();

    std::unique_ptr<KVJurislineMainWindow> m_window;
    std::unique_ptr<orxcam::CFileCamera> m_camera;
    std::unique_ptr<CPcmInMemorySource> m_mic;
    std::unique_ptr<CPcmNullSink> m_speaker;
    QTimer m_frames;
    QTimer m_audio;
    QRect m_area;
    int m_nToneHz = 0;
    qint64 m_nToneSamples = 0;
};

// The password of a seeded user, from the court's settings.
QString kvCourtPassword(const QString &user);

// The peer mode's loop: says "ready", then reads commands from stdin and answers each with one
// line "ok ..." or "fail ..." on stdout; ends on "quit" or when stdin closes. Commands:
//   devices FOLDER TONE   the devices (before boot)      area X Y W H   where the windows go
//   boot                  the SDK, its node, the memory output
//   page URL              the court's page as start page
//   login USER            join CODE            leave
//   tiles                 the names of the tiles, ',' between
//   bars NAME             absent NAME          (the tile of NAME shows the bars / is absent)
//   peak LOW HIGH         the loudest Hz between LOW and HIGH the output played in the last
//                         second, and its strength against the band's median
//   muteall               mutes everybody as a page that took this user for the chair would
//   shot NAME             a screenshot of the meeting window, else the main window
//   window                "open" or "closed"
//   boxes                 the texts of the message boxes shown, '|' between
int runCourtPeer(int waitMs);

#endif // TESTS_JURISLINE_SUPPORT_KVCOURT_CLIENT_H_
