// The duration of a voice line's recording, asked of the SDK only for a file the client may
// open: the path comes from a peer.
#include "Jurisline/UI/chat/KVChatBullble.h"
#include "Jurisline/UI/app/KVWebViewRequests.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QFile>
#include <QUrl>

unsigned int kvChatVoiceDuration(const QByteArray &path)
{
    // Type 1: a local file, which must be a regular one inside the download or data folder.
    const QUrl file = kvPageOpenTarget(1, QFile::decodeName(path), kvPageOpenableFolders(), nullptr);
    if (!file.isValid())
        return 0;
    return CKvPlayerSdk::instance()->GetRecordFileDuration(QFile::encodeName(file.toLocalFile()).constData());
}
