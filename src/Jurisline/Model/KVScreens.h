// KVScreens: the screens as Model sees them. A centre that opens a window, shows a tip or asks a
// question calls this seam instead of including a window class; the UI fills it once at
// start-up (kvRegisterScreens in Jurisline/UI/app/KVRegisterScreens.h). Left empty (a program
// without screens) no window opens, a tip goes to the log only and every question is answered
// 0, as a question closed without a choice.
//
// closeAllBoxes() is the one signal every open message box closes on; the meeting centre's
// closeAllMessageBox is forwarded to it. GUI thread only.
#ifndef JURISLINE_MODEL_KVSCREENS_H_
#define JURISLINE_MODEL_KVSCREENS_H_

#include <QObject>
#include <QString>

#include <functional>

class KVScreens : public QObject {
    Q_OBJECT
public:
    // The meeting window to open: a watcher's (observe: no own media, shown by the window
    // itself), or a participant's with the service's code and the meeting's name on it, in the
    // desktop share's mode at once (shareDesktop) or maximised.
    struct MeetingWindow {
        bool observe = false;
        QString serviceCode;
        QString meetingName;
        bool shareDesktop = false;
    };
    // The window owns itself.
    using WindowMaker = std::function<void(const MeetingWindow &window)>;
    // A notice without buttons closing after timeoutMs at a placement (0 centre, 1 bottom right,
    // 2 top right).
    using TipShower = std::function<void(const QString &title, const QString &text, int timeoutMs, int position)>;
    // A modal question with an Ok and a Cancel text (an empty one hides its button): the clicked
    // standard button (1024 for Ok), 0 for any other close. SDK messages are handled while it
    // is open, so a caller re-reads its state after it returns.
    using Asker = std::function<int(const QString &title, const QString &text, const QString &okText,
                                    const QString &cancelText, int timeoutMs, int position)>;

    static KVScreens *instance();

    void setMeetingWindowMaker(WindowMaker maker) { m_windowMaker = std::move(maker); }
    void setTipShower(TipShower shower) { m_tipShower = std::move(shower); }
    void setAsker(Asker asker) { m_asker = std::move(asker); }

    void openMeetingWindow(const MeetingWindow &window) const;
    void showTip(const QString &title, const QString &text, int timeoutMs, int position) const;
    int ask(const QString &title, const QString &text, const QString &okText, const QString &cancelText,
            int timeoutMs, int position) const;

signals:
    void closeAllBoxes();

private:
    KVScreens() = default;

    WindowMaker m_windowMaker;
    TipShower m_tipShower;
    Asker m_asker;
};

#endif // JURISLINE_MODEL_KVSCREENS_H_
