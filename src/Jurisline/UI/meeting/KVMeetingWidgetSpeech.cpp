// KVMeetingWidget's transcript panel: the lines of the own transcription (one row per sentence of
// a speaker, the speaker's details filled from the calling list, each result passed on to the
// other participants, a finished sentence handed to the pages while automatic hand-over is on),
// the lines other participants' clients broadcast (shown only for this hearing and only from a
// joined participant), and the moderator timer that has the controlling user fetch the speech
// service's token. Part of KVMeetingWidget (its header says what the window owns). GUI thread
// only: results reach it through the speech manager's signal, envelopes through the pipe
// manager's.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/Model/KVTransPipeMsgManager.h"
#include "Jurisline/Model/KVTranscriptLine.h"
#include "Jurisline/Model/SDK/KVSdkMessages.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/meeting/KVSpeechTranscriberWidget.h"
#include "Jurisline/UI/meeting/KVStatusWidget.h"
#include "Jurisline/UI/meeting/KVTranscriberListWidget.h"
#include "ui_KVMeetingWidget.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QPointer>

#include <map>

namespace {

// The moderator timer stopped for good (a user who may not control transcription waited out its
// ticks): not -1, so the meeting information does not start another.
constexpr int kModeratorTimerStopped = -2;
constexpr int kRemoteLineType = 10000;

const char kListStyle[] =
    "QScrollBar:vertical{background:#FFFFFF;width:8px;margin:2px 0px 2px 0px;}"
    "QScrollBar::handle:vertical{width:8px;background:rgba(0,0,0,25%);border-radius:4px;min-height:20px;}"
    "QScrollBar::handle:vertical:hover{width:8px;background:rgba(0,0,0,50%);border-radius:4px;min-height:20px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;width:0px;}"
    "QScrollBar::up-arrow:vertical,QScrollBar::down-arrow:vertical{height:0px;width:0px;}";

} // namespace

// The rows of the transcript by speaker, so a result finds its row without walking a long
// hearing's list. Each lookup answers what a scan of the list from the bottom would: the last
// local row of a speaker record and name, the last of those with an empty text, the last row of a
// user id. Rows are only appended; one deleted from outside counts as gone.
class KVSpeechRowIndex : public QObject {
public:
    using Key = QPair<quintptr, QString>; // the speaker record and the name its row shows
    using Line = QPointer<KVSpeechTranscriberWidget>;

    explicit KVSpeechRowIndex(QObject *parent) : QObject(parent) {}

    void added(KVSpeechTranscriberWidget *line, bool local)
    {
        const quint64 seq = m_nNext++;
        m_rows.insert(line, Row{seq, keyOf(line), local});
        m_lastById.insert(line->m_strUserCode, line);
        if (!local)
            return;
        m_lastLocal.insert(keyOf(line), line);
        if (line->text().isEmpty())
            m_empty[keyOf(line)][seq] = line;
    }

    // Sets the text and keeps the empty rows in step.
    void setText(KVSpeechTranscriberWidget *line, const QString &text)
    {
        const bool wasEmpty = line->text().isEmpty();
        line->setText(text);
        const auto it = m_rows.constFind(line);
        if (it == m_rows.constEnd() || !it->local || wasEmpty == text.isEmpty())
            return;
        if (text.isEmpty())
            m_empty[it->key][it->seq] = line;
        else
            m_empty[it->key].erase(it->seq);
    }

    KVSpeechTranscriberWidget *lastLocal(const Key &key) const { return m_lastLocal.value(key).data(); }
    KVSpeechTranscriberWidget *lastById(const QString &id) const { return m_lastById.value(id).data(); }
    KVSpeechTranscriberWidget *lastEmpty(const Key &key)
    {
        auto found = m_empty.find(key);
        if (found == m_empty.end())
            return nullptr;
        std::map<quint64, Line> &rows = found.value();
        while (!rows.empty()) {
            auto last = std::prev(rows.end());
            if (last->second)
                return last->second.data();
            rows.erase(last);
        }
        return nullptr;
    }

    static Key keyOf(const KVSpeechTranscriberWidget *line) { return Key(quintptr(line->m_pUser), line->userName()); }

private:
    struct Row {
        quint64 seq;
        Key key;
        bool local;
    };
    quint64 m_nNext = 0;
    QHash<const KVSpeechTranscriberWidget *, Row> m_rows;
    QHash<Key, Line> m_lastLocal;
    QHash<QString, Line> m_lastById;
    QHash<Key, std::map<quint64, Line>> m_empty;
};

namespace {

// The speaker record's empty details from the first calling-list entry of its user id; the
// record keeps them for the next results.
void fillSpeaker(KVUserInfo *user)
{
    if (!user->strServiceRoleName.isEmpty() && !user->strUserName.isEmpty() && !user->strHeaderImagePath.isEmpty() &&
        !user->strUserID.isEmpty() && !user->strDomainCode.isEmpty())
        return;
    for (const KVUserInfo &called : KVMeetingCenter::instance()->callingUsers()) {
        if (called.strUserID != user->strUserID)
            continue;
        for (auto field : {&KVUserInfo::strServiceRoleName, &KVUserInfo::strUserName, &KVUserInfo::strHeaderImagePath,
                           &KVUserInfo::strUserID, &KVUserInfo::strDomainCode}) {
            if ((user->*field).isEmpty())
                user->*field = called.*field;
        }
        return;
    }
}

// Request 100400 for the pages: one finished sentence, as the indented JSON text of the message.
QString pageSentence(const QString &serviceCode, const KVUserInfo &speaker, int index, const QString &text)
{
    const QJsonObject inner{{QStringLiteral("serviceCode"), serviceCode},
                            {QStringLiteral("userDomainCode"), speaker.strDomainCode},
                            {QStringLiteral("userCode"), speaker.strUserID},
                            {QStringLiteral("msgID"), index},
                            {QStringLiteral("timestamp"), QString::number(QDateTime::currentSecsSinceEpoch())},
                            {QStringLiteral("msg"), text}};
    const QJsonObject message{{QStringLiteral("req"), KVPageMsg::kSpeechTranscript},
                              {QStringLiteral("sessionID"), currentPlaySession()},
                              {QStringLiteral("msg"), QString::fromUtf8(QJsonDocument(inner).toJson())}};
    return QString::fromUtf8(QJsonDocument(message).toJson());
}

} // namespace

bool KVMeetingWidget::maySpeechControl() const
{
    const KVMeetingCenter *centre = KVMeetingCenter::instance();
    return centre->isInitiater(centre->selfUser()) || centre->joinMode() == 1;
}

void KVMeetingWidget::makeSpeechConnections()
{
    KVSpeechTranscriberManager *speech = KVSpeechTranscriberManager::instance();
    m_pSpeechRows = new KVSpeechRowIndex(this);
    qRegisterMetaType<SPEECH_TRANSCRIBER_RESULT_S>("SPEECH_TRANSCRIBER_RESULT_S");
    qRegisterMetaType<SPEECH_TRANSCRIBER_RESULT_S>("SPEECH_TRANSCRIBER_RESULT_S&");

    KVStatusWidget *status = ui->statusWidget;
    status->stopAnimation();
    status->setText(tr("Voice transcribing"));
    ui->listWidget->setStyleSheet(QLatin1String(kListStyle));
    const QPointer<KVMeetingWidget> self(this);
    speech->meetingTranscriberSetting([self](int nCode, QString strText) {
        if (self)
            self->onSpeechTranscriberError(nCode, strText);
    });
    if (speech->channelCount() > 0 && speech->isTokenValid())
        status->startAnimation();
    else
        status->hide();
    status->setModerator(maySpeechControl());

    connect(speech, &KVSpeechTranscriberManager::sigAppendSpeechTranscriber, this,
            &KVMeetingWidget::appendSpeechTranscriberResult);
    connect(KVTransPipeMsgManager::instance(), &KVTransPipeMsgManager::transPipeMsgReceived, this,
            &KVMeetingWidget::onCustomMsgReceived);
    connect(this, &KVMeetingWidget::sigShowSpeechTranscriberMsg, this, &KVMeetingWidget::slotShowSpeechTranscriberMsg);
    connect(this, &KVMeetingWidget::speechTranscriberState, this, &KVMeetingWidget::onSpeechTranscriberState);
    connect(KVMeetingCenter::instance(), &KVMeetingCenter::meetingInfoChanged, this,
            &KVMeetingWidget::onModeratorSpeechTranscriber);
}

void KVMeetingWidget::onSpeechTranscriberError(int nCode, QString strText)
{
    KV_LOG(KV_LOG_FINE, "callbackSpeechTranscriberError code:%d error:%s", nCode, strText.toUtf8().constData());
    emit speechTranscriberState(nCode, strText);
}

// ---- lines of the own transcription ----

void KVMeetingWidget::appendSpeechTranscriberResult(void *pUser, SPEECH_TRANSCRIBER_RESULT_S &stResult)
{
    if (!pUser)
        return;
    KVStatusWidget *status = ui->statusWidget;
    if (stResult.nType == 5) {
        status->stopAnimation();
        return;
    }
    status->startAnimation();
    auto *user = static_cast<KVUserInfo *>(pUser);
    fillSpeaker(user);
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    KVTranscriberListWidget *list = ui->listWidget;
    const int width = list->width();
    const KVSpeechRowIndex::Key key(quintptr(pUser), user->strUserName);

    if (stResult.nType == 1) {
        if (KVSpeechTranscriberWidget *empty = m_pSpeechRows->lastEmpty(key)) {
            empty->m_nIndex = stResult.nIndex;
            m_pSpeechRows->setText(empty, stResult.strMsg);
            empty->updateLayout(width);
            list->lineChanged(empty);
            empty->update();
        } else {
            auto *line = new KVSpeechTranscriberWidget(user->strHeaderImagePath, user->strUserName,
                                                       user->strServiceRoleName, stResult.strMsg, width,
                                                       stResult.nIndex, list, true);
            line->setText(stResult.strMsg); // stamps the time
            line->m_strServiceCode = centre->serviceCode();
            line->m_strUserCode = user->strUserID;
            line->m_strUserDomainCode = user->strDomainCode;
            line->m_pUser = pUser;
            line->updateLayout(width);
            list->addLine(line);
            m_pSpeechRows->added(line, true);
            connect(line, &KVSpeechTranscriberWidget::sigSpeechTranscriberToJs, this,
                    &KVMeetingWidget::sigSpeechTranscriberToJs);
        }
        list->scrollToBottom();
    } else if (stResult.nType == 2 || stResult.nType == 3) {
        // An empty finished or changed text is no line: not shown, not passed on.
        if (stResult.strMsg.isEmpty())
            return;
        KVSpeechTranscriberWidget *line = m_pSpeechRows->lastLocal(key);
        if (line) {
            m_pSpeechRows->setText(line, stResult.strMsg);
            line->m_nIndex = stResult.nIndex;
        }
        if (stResult.nType == 2 && list->isAutoMode()) {
            emit sigSpeechTranscriberToJs(pageSentence(centre->serviceCode(), *user, stResult.nIndex, stResult.strMsg));
            if (line)
                line->m_bSent = true;
        }
        if (line) {
            line->updateLayout(width);
            list->lineChanged(line);
            line->update();
        }
        list->scrollToBottom();
    }
    KVSpeechTranscriberManager::instance()->sendSpeechTranscriberMsg(stResult, user->strUserID, centre->callingUsers(),
                                                                     centre->meetingID());
}

// ---- lines other participants broadcast ----

void KVMeetingWidget::onCustomMsgReceived(KVUserCommonMsgReq msgReq)
{
    if (msgReq.type != kRemoteLineType)
        return;
    KVTranscriptLine line;
    if (!kvReadTranscriptContent(msgReq.content.toUtf8(), line))
        return;
    // Only a line of this hearing, and only from one of its joined participants.
    const KVMeetingCenter *centre = KVMeetingCenter::instance();
    if (!kvTranscriptLineShown(line, centre->meetingID(), KVKey(msgReq.strSenderDomainCode, msgReq.strSenderUserID),
                               centre->meetingUsers()))
        return;
    emit sigShowSpeechTranscriberMsg(line.nType, line.nIndex, line.strTaskId, line.strMsg, line.strUserId);
}

void KVMeetingWidget::slotShowSpeechTranscriberMsg(int nType, int nIndex, QString strTaskId, QString strMsg,
                                                   QString strUserId)
{
    Q_UNUSED(nIndex);
    Q_UNUSED(strTaskId);
    const KVMeetingCenter *centre = KVMeetingCenter::instance();
    QString label, name, head;
    for (const KVUserInfo &called : centre->callingUsers()) {
        if (called.strUserID == strUserId) {
            label = called.strServiceRoleName;
            name = called.strUserName;
            head = called.strHeaderImagePath;
            break;
        }
    }
    if (label.isEmpty() || name.isEmpty()) {
        for (const KVMeetingUserInfo &joined : centre->meetingUsers()) {
            if (joined.strUserID != strUserId)
                continue;
            if (name.isEmpty())
                name = joined.strUserName;
            if (label.isEmpty() && !joined.strServiceRoleName.isEmpty())
                label = joined.strServiceRoleName;
            break;
        }
    }

    KVStatusWidget *status = ui->statusWidget;
    if (nType == 5) {
        status->stopAnimation();
        return;
    }
    status->startAnimation();
    KVTranscriberListWidget *list = ui->listWidget;
    const int width = list->width();
    if (nType == 1) {
        auto *line = new KVSpeechTranscriberWidget(head, name, label, strMsg, width, 0, list, false);
        line->setText(strMsg);
        line->m_strUserCode = strUserId;
        line->updateLayout(width);
        list->addLine(line);
        m_pSpeechRows->added(line, false);
        list->scrollToBottom();
    } else if (nType == 2 || nType == 3) {
        if (KVSpeechTranscriberWidget *line = m_pSpeechRows->lastById(strUserId)) {
            m_pSpeechRows->setText(line, strMsg);
            line->updateLayout(width);
            list->lineChanged(line);
            line->update();
        }
        list->scrollToBottom();
    }
}

// ---- the moderator ----

void KVMeetingWidget::onModeratorSpeechTranscriber()
{
    const bool control = maySpeechControl();
    if (control && !KVSpeechTranscriberManager::instance()->isTokenValid() && m_nModeratorTimerId == -1)
        m_nModeratorTimerId = startTimer(kvIntervalMs(KVInterval::MeetingModeratorRetry), Qt::CoarseTimer);
    ui->statusWidget->setModerator(control);
    ui->statusWidget->update();
}

void KVMeetingWidget::moderatorTick()
{
    KVSpeechTranscriberManager *speech = KVSpeechTranscriberManager::instance();
    if (!maySpeechControl()) {
        if (--m_nModeratorTicks < 1) {
            killTimer(m_nModeratorTimerId);
            m_nModeratorTimerId = kModeratorTimerStopped;
        }
        return;
    }
    if (!speech->isTokenValid())
        speech->startTokenThread();
    killTimer(m_nModeratorTimerId);
    m_nModeratorTimerId = -1;
    if (speech->isTokenValid()) {
        ui->statusWidget->setModerator(true);
        ui->statusWidget->startAnimation();
        m_nModeratorTicks = 0;
    } else {
        m_nModeratorTimerId = startTimer(kvIntervalMs(KVInterval::MeetingModeratorRetry), Qt::CoarseTimer);
    }
}
