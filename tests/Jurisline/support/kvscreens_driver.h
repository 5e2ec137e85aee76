// KVScreensDriver: the screens of a Model test program (Model/KVScreens.h, which the UI fills in
// the client). While a driver exists it fills the seam: it records every tip and question a
// centre asks for (title, text, time-out, position, buttons, answer) and every meeting window
// it orders, and answers each question with the next answer of its script, as a person would
// by a button. A question that finds the script empty is answered 0, as one closed without a
// choice, and counted in unanswered(). Its end leaves the seam empty. One at a time; GUI thread.
//
//   KVScreensDriver screens;
//   screens.clickButtonText("Quit");
//   centre->startReservedMeeting(booked, 1);
//   QCOMPARE(screens.last().title, QString("Question"));
#ifndef JURISLINE_SUPPORT_KVSCREENS_DRIVER_H_
#define JURISLINE_SUPPORT_KVSCREENS_DRIVER_H_

#include "Jurisline/Model/KVScreens.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <deque>
#include <functional>

class KVScreensDriver {
public:
    // The standard buttons a question answers with (Qt's values).
    static constexpr int kOk = 0x00000400;
    static constexpr int kCancel = 0x00400000;

    struct Record {
        bool question = false;
        QString title;
        QString text;
        int timeout = 0;  // ms, as asked
        int position = 0; // the placement asked for
        QString okText;
        QString cancelText;
        QStringList buttons; // the non-empty button texts, Ok first
        qint64 shownMs = -1; // driver clock (ms since the driver was made)
        qint64 finishedMs = -1;
        int result = -1; // a question's answer; -1 for a tip
        int serial = 0;
    };
    using Answer = std::function<int(const Record &)>;

    KVScreensDriver()
    {
        m_clock.start();
        KVScreens *screens = KVScreens::instance();
        screens->setMeetingWindowMaker([this](const KVScreens::MeetingWindow &w) { m_windows << w; });
        screens->setTipShower([this](const QString &title, const QString &text, int timeoutMs, int position) {
            Record r = make(false, title, text, timeoutMs, position, QString(), QString());
            r.finishedMs = r.shownMs;
            m_records << r;
        });
        screens->setAsker([this](const QString &title, const QString &text, const QString &okText,
                                 const QString &cancelText, int timeoutMs, int position) {
            const int index = m_records.size();
            m_records << make(true, title, text, timeoutMs, position, okText, cancelText);
            int result = 0;
            if (m_script.empty()) {
                ++m_unanswered;
            } else {
                const Answer answer = std::move(m_script.front());
                m_script.pop_front();
                // Runs while the centre waits, as a modal question's loop does: what it delivers
                // reaches the centre before the answer.
                result = answer(m_records[index]);
            }
            m_records[index].result = result;
            m_records[index].finishedMs = m_clock.elapsed();
            return result;
        });
    }
    ~KVScreensDriver()
    {
        KVScreens *screens = KVScreens::instance();
        screens->setMeetingWindowMaker({});
        screens->setTipShower({});
        screens->setAsker({});
    }
    KVScreensDriver(const KVScreensDriver &) = delete;
    KVScreensDriver &operator=(const KVScreensDriver &) = delete;

    // The script: each question takes the next answer, in order.
    void clickButton(int standardButton)
    {
        run([standardButton](const Record &) { return standardButton; });
    }
    // The button with this text: Ok or Cancel; another text answers 0 and is a failure.
    void clickButtonText(const QString &text)
    {
        run([this, text](const Record &r) {
            if (!r.okText.isEmpty() && r.okText == text)
                return kOk;
            if (!r.cancelText.isEmpty() && r.cancelText == text)
                return kCancel;
            m_failures << QStringLiteral("no button \"%1\" on \"%2\"").arg(text, r.text);
            return 0;
        });
    }
    // Escape, the close button, or the question's own time-out: closed without a choice.
    void pressEscape()
    {
        run([](const Record &) { return 0; });
    }
    // Anything else: look at the question, deliver what arrives while it is open, answer.
    void run(Answer answer) { m_script.push_back(std::move(answer)); }
    int pendingAnswers() const { return static_cast<int>(m_script.size()); }
    int unanswered() const { return m_unanswered; }
    QStringList failures() const { return m_failures; }

    // Every tip and question since the driver was made, oldest first.
    const QVector<Record> &records() const { return m_records; }
    Record last() const { return m_records.isEmpty() ? Record() : m_records.last(); }
    // Every meeting window ordered, oldest first.
    const QVector<KVScreens::MeetingWindow> &windows() const { return m_windows; }
    void clearWindows() { m_windows.clear(); }

private:
    Record make(bool question, const QString &title, const QString &text, int timeoutMs, int position,
                const QString &okText, const QString &cancelText)
    {
        Record r;
        r.question = question;
        r.title = title;
        r.text = text;
        r.timeout = timeoutMs;
        r.position = position;
        r.okText = okText;
        r.cancelText = cancelText;
        for (const QString &b : {okText, cancelText})
            if (!b.isEmpty())
                r.buttons << b;
        r.shownMs = m_clock.elapsed();
        r.serial = ++m_serial;
        return r;
    }

    QElapsedTimer m_clock;
    QVector<Record> m_records;
    QVector<KVScreens::MeetingWindow> m_windows;
    std::deque<Answer> m_script;
    int m_unanswered = 0;
    int m_serial = 0;
    QStringList m_failures;
};

#endif // JURISLINE_SUPPORT_KVSCREENS_DRIVER_H_
