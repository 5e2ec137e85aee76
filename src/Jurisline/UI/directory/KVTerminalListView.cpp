/*
 * Loads terminals over the network, keeps the whole answer and shows the part that passes the
 * filters. reload posts a request under a session number, and finished accepts a reply only while
 * that number is still pending, then stores the records and calls rebuild to derive the rows.
 * Status changes are written into stored records, and the view turns rows back into terminals for
 * its callers and signals.
 */
#include "Jurisline/UI/directory/KVTerminalListView.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDataNode.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"

#include <QNetworkReply>

// ---- KVTerminalListModel ----

KVTerminalListModel::KVTerminalListModel(QObject *parent)
    : KVCheckableListModel(recordType<KVTerminalInfo>(), parent)
{
}

QModelIndex KVTerminalListModel::indexOfTerminal(const KVTerminalInfo &terminal) const
{
    return rowOfKey(terminal.key());
}

// The record must hold a KVTerminalInfo, as the pointer is used unchecked. With the online filter
// on, a status of 0 or below hides the terminal whatever its name; a status of 1 goes on to the
// keyword test.
bool KVTerminalListModel::passes(const QVariant &record) const
{
    const KVTerminalInfo &terminal = *kvRecordOf<KVTerminalInfo>(record);
    if (filterOnline() && terminal.nStatus <= 0)
        return false;
    return kvKeywordsMatch(keywords(), terminal.strClientName, terminal.strClientNamePinYin);
}

void KVTerminalListModel::writeStatus(QVariant &record, const KVUserStatusNotify &notify) const
{
    // The cast is unchecked, so the variant must hold a KVTerminalInfo. Writing through data()
    // changes the record in place, name as well as status.
    auto *terminal = static_cast<KVTerminalInfo *>(record.data());
    terminal->strClientName = notify.strUserName;
    terminal->nStatus = notify.nStatus;
}

// Reads the kept records without changing them, so a loosened filter can bring rows back without a
// new request. rowCountChanged follows endResetModel so that listeners see the finished rows.
void KVTerminalListModel::rebuild()
{
    beginResetModel();
    dropRows();
    QList<QVariant> shown;
    for (const QVariant &record : keptRecords()) {
        if (passes(record))
            shown.append(record);
    }
    makeRows(shown);
    endResetModel();
    emit rowCountChanged();
}

void KVTerminalListModel::resetList()
{
    // With its session forgotten, a reply still on its way is discarded by finished.
    m_pendingRequests.clear();
    dropAll();
}

void KVTerminalListModel::reload()
{
    resetList();
    const int session = currentPlaySession();
    // The map creates the entry here, and that same entry is filled in and posted, so the session
    // counts as pending before a reply can arrive.
    KVTerminalListRequest &request = m_pendingRequests[session];
    request.nRequestSession = session;
    request.strDomainCode = KVMineInfo::instance()->userInfo().strDomainCode;
    request.strKeywords = keywords();
    request.nAscOrDesc = -1;
    kvPostListRequest(m_network, request, KVRequestUrl::conferenceClientList());
    emit loadStatusChanged(KV_LOAD_SENT);
}

void KVTerminalListModel::clear()
{
    // Forgetting a pending load ends it: the spinner must not wait for an answer never applied.
    const bool pending = !m_pendingRequests.isEmpty();
    resetList();
    if (pending)
        emit loadStatusChanged(KV_LOAD_DONE);
}

// Kept records can be filtered locally; with none kept, the list is requested instead.
void KVTerminalListModel::filterOnlineChanged()
{
    if (!keptRecords().isEmpty())
        rebuild();
    else
        reload();
}

void KVTerminalListModel::finished(QNetworkReply *reply)
{
    const int session = kvReplySession(reply);
    // Another address or an unknown session means the answer is not for the current load. The
    // reply is still released, as on the normal path.
    if (reply->request().url() != KVRequestUrl::conferenceClientList() || !m_pendingRequests.contains(session)) {
        reply->deleteLater();
        return;
    }
    KVTerminalListResponse response;
    if (!kvReadListReply(reply, response, "Terminal list")) {
        emit loadStatusChanged(KV_LOAD_FAILED);
    } else {
        emit loadStatusChanged(KV_LOAD_DONE);
        // The old records go only after the new answer was read successfully; a failed read leaves
        // the stored ones alone.
        dropKept();
        for (const KVTerminalInfo &terminal : qAsConst(response.clientList))
            keepRecord(QVariant::fromValue(terminal));
        rebuild();
    }
    m_pendingRequests.remove(session);
    reply->deleteLater();
}

// ---- KVTerminalListView ----

KVTerminalListView::KVTerminalListView(QWidget *parent) : KVCheckableListView(parent)
{
    m_model = new KVTerminalListModel(this);
    setListModel(m_model, KVDirectoryRecordDelegate::PickerTerminals);
}

void KVTerminalListView::setCurrentTerminal(const KVTerminalInfo &terminal) { setCurrentKey(terminal.key()); }

// Without a current index the row passed on is -1.
KVTerminalInfo KVTerminalListView::currentTerminal() const { return terminalAt(currentIndex().row()); }

KVTerminalInfo KVTerminalListView::terminalAt(int row) const { return recordAt<KVTerminalInfo>(row); }

void KVTerminalListView::scrollToItem(KVTerminalInfo item, QAbstractItemView::ScrollHint hint) { scrollToKey(item.key(), hint); }

// This and the next override turn a row number into the terminal that the typed signal carries.
void KVTerminalListView::currentRecordChanged(int row) { emit currentItemChanged(terminalAt(row)); }

void KVTerminalListView::currentRecordUpdated(int row) { emit currentDataChanged(terminalAt(row)); }
