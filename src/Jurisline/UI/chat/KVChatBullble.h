// KVChatBullble: one chat line in the meeting chat panel, the sender's name over the text, on the
// left on a grey-blue ground for another person's line (side 0) and on the right on blue for the
// user's own (side 1). setText lays the text out for a given bubble width: a text that fits stays
// on one line at its natural width; a wider one wraps at that width, and runs the label cannot
// wrap by itself (words without a space or CJK ideograph, such as long numbers or addresses) get
// a line feed where they outgrow it. The scan walks the text once with running widths in the
// text label's font, puts at least one character on every line, and a text is cut at
// kKVChatBubbleMaxChars first, so no text and no width can make it run long. A wrapped text's
// height is the label's own measure of it, found with one layout pass over its paragraphs where
// the label would lay its document out five times.
//
// A voice line (kind 9996) carries the path of a recording; its duration is read only for a
// regular file inside the client's data or download folder (kvChatVoiceDuration).
//
// GUI thread only. The bubble is its list row's item widget and goes with the row.
#ifndef JURISLINE_UI_CHAT_KVCHATBULLBLE_H_
#define JURISLINE_UI_CHAT_KVCHATBULLBLE_H_

#include "Jurisline/Model/KVUserDataRecords.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QTimer;
class QToolButton;

namespace Ui {
class KVChatBullble;
}

// Characters of one line shown at most; the rest is cut (the store keeps the whole line).
constexpr int kKVChatBubbleMaxChars = 10000;

// The recording's duration in seconds, 0 unless `path` names an existing regular file inside
// the client's data or download folder.
unsigned int kvChatVoiceDuration(const QByteArray &path);

// `text` with a line feed before every character at which a run that holds neither a space
// nor a CJK ideograph (U+4E00 to U+9FA5) grows wider than `limit` in `metrics`; a line feed in
// the text ends a run, and a run keeps at least one character per line.
QString kvBreakLongRuns(const QString &text, const QFontMetricsF &metrics, qreal limit);

class KVChatBullble : public QWidget {
    Q_OBJECT
public:
    KVChatBullble(const KVChatContentInfo &content, const int &side, const int &width, QWidget *parent = nullptr);
    ~KVChatBullble() override;

    void setTextFont(QFont font);
    void setName(QString name);
    // Shows `text` for a bubble of maxWidth and sets `height` to the bubble's height.
    void setText(QString text, int &maxWidth, int &height);

    int side() const { return m_nSide; }
    // The side's labels and button (null for a side that is neither 0 nor 1).
    QLabel *textLabel() const { return m_labelText; }
    QLabel *nameLabel() const { return m_labelName; }
    QToolButton *voiceButton() const { return m_button; }
    unsigned int voiceDuration() const { return m_nDuration; }

signals:
    void reciveFile(KVChatContentInfo);
    void videoPlay(QString filePath);

public slots:
    // One frame of the voice icon (a tick of the ChatVoiceTick interval).
    void playVoiceAnimation();
    void restorePlayVoiceState(QDateTime dateTime);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showVoiceFrame(const char *picture);
    void stopVoiceAnimation();

    std::unique_ptr<Ui::KVChatBullble> ui;
    KVChatContentInfo m_content;
    int m_nSide;
    QLabel *m_labelText = nullptr;
    QLabel *m_labelName = nullptr;
    QToolButton *m_button = nullptr;
    QString m_strText;
    unsigned int m_nDuration = 0;
    int m_nElapsedMs = 0;
    int m_nFrame = 0;
    // Nothing starts a voice animation yet; the slots stop this timer when there is one.
    QTimer *m_timer = nullptr;
};

#endif // JURISLINE_UI_CHAT_KVCHATBULLBLE_H_
