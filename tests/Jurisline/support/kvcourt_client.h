// A Jurisline client as a court test drives it, in the test's own process with the real SDK: the
// main window with the court's start page and the devices scripts/open_client.sh gives a client
// on a machine without any (scripts/client_devices.sh: a folder camera of moving colour bars with
// the user's name, a private PulseAudio whose microphone plays the user's tone and whose speaker
// the test records). The steps are those a user takes on the court's page (log in, join, leave,
// log out); the checks read the meeting window's tiles on the screen and the speaker's sound.
//
// Also the peer mode of a test program: a second client, in a process and work root of its own,
// that the first drives with one command a line on its stdin (runCourtPeer).
#ifndef TESTS_JURISLINE_SUPPORT_KVCOURT_CLIENT_H_
#define TESTS_JURISLINE_SUPPORT_KVCOURT_CLIENT_H_

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QVariant>

#include <memory>

class KVJurislineMainWindow;
class KVMeetingPlayer;
class KVMeetingWidget;
class KVWebView;

class KVCourtClient {
public:
    KVCourtClient();
    ~KVCourtClient();

    // The devices, before the SDK boots, as scripts/open_client.sh gives them: the script run on
    // the program's work root for the user's name and tone (Hz), its PulseAudio started and made
    // the process's sound server, the speaker's sound recorded from now on. False (reason())
    // when a step failed or the machine has a camera or microphone of its own.
    bool prepareDevices(const QString &name, int toneHz);
    const QString &reason() const { return m_reason; }
    // Starts openbox on the display once for the process (the client's windows are managed as
    // on a desktop); false when it did not come up.
    static bool startWindowManager();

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
    // The picture in the tile of name changes within apartMs.
    static bool tileMoves(const QString &name, int apartMs = 400);
    // What a failure's reader needs of the tile of name: whether it is there, its presence, play
    // status and session, and its renderer's last counts from the node's log.
    static QString tileState(const QString &name);
    // The tile of name stands for a participant who is not in (never joined or left).
    static bool tileAbsent(const QString &name);
    // The meeting window's side page has loaded and stands ready (its bridge to the client is
    // up) within waitMs: on a loaded machine it comes seconds after the window.
    static bool sidePageShown(int waitMs);

    // The loudest frequency (Hz) between lowHz and highHz in the last second the speaker
    // played, and its strength against the median of the band; 0 when nothing.
    double soundPeak(int lowHz, int highHz, double *prominence);

private:
    std::unique_ptr<KVJurislineMainWindow> m_window;
    QRect m_area;
    QString m_reason;
    QProcess m_pulse;     // the private PulseAudio
    QProcess m_recorder;  // parec of the speaker's monitor
    QByteArray m_heard;   // what it recorded, the last seconds
};

// The password of a seeded user, from the court's settings.
QString kvCourtPassword(const QString &user);

// The peer mode's loop: says "ready", then reads commands from stdin and answers each with one
// line "ok ..." or "fail ..." on stdout; ends on "quit" or when stdin closes. Commands:
//   devices TONE NAME     the devices (before boot)      area X Y W H   where the windows go
//   boot                  the SDK and its node
//   page URL              the court's page as start page
//   login USER            join CODE            leave
//   tiles                 the names of the tiles, ',' between
//   bars NAME             absent NAME          (the tile of NAME shows the bars / is absent)
//   moves NAME            the tile of NAME's picture changes
//   state NAME            the tile of NAME's state for a failure's message (tileState)
//   peak LOW HIGH         the loudest Hz between LOW and HIGH the speaker played in the last
//                         second, and its strength against the band's median
//   muteall               mutes everybody as a page that took this user for the chair would
//   sidepage              waits until the meeting window's side page stands ready
//   shot NAME             a screenshot of the meeting window, else the main window
//   window                "open" or "closed"
//   boxes                 the texts of the message boxes shown, '|' between
int runCourtPeer(int waitMs);

#endif // TESTS_JURISLINE_SUPPORT_KVCOURT_CLIENT_H_
