/*
 * Packs a user list into the blob a session row stores and reads it back. Writer and reader share
 * one fixed field order, so a change to one must be made in the other, and blobs already stored
 * keep the old order. The reader collects into a local list and hands it over only once every
 * record has been read.
 */
#include "Jurisline/Model/KVUserDataRecords.h"

#include <QDataStream>

namespace {

// Per user at least 15 text counts, 3 doubles and 9 integers.
constexpr int kMinUserBytes = 15 * 4 + 3 * 8 + 9 * 4;

} // namespace

QByteArray kvWriteUserList(const KVUserList &users)
{
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out << quint32(users.size());
    for (const KVUserInfo &u : users) {
        // The password and token slots stay in the format but never carry the secret.
        out << u.strDomainCode << u.strUserID << u.strUserName << u.strUserNamePinYin << u.strLoginName << QString()
            << u.strMobilePhone << u.strLastLoginTime << u.strCollectTime << u.strRemark << u.strRoleName << QString()
            << u.strTrunkChannelDomainCode << u.strTrunkChannelName << u.strDepName;
        out << u.dLongitude << u.dLatitude << u.dHeight;
        out << qint32(u.nRoleType) << qint32(u.nSex) << qint32(u.nStatus) << qint32(u.nPriority) << qint32(u.nRoleID)
            << qint32(u.nDepID) << qint32(u.nTrunkChannelID) << qint32(u.nSpeaking) << qint32(u.nDevType);
    }
    return blob;
}

bool kvReadUserList(const QByteArray &blob, KVUserList &users)
{
    users.clear();
    if (blob.size() < 4 || blob.size() > kMaxUserListBlobBytes)
        return false;
    QDataStream in(blob);
    quint32 count = 0;
    in >> count;
    // Bounds the count by the bytes at hand before any record is read: a blob of 244 bytes has
    // room for (244 - 4) / 120 = 2 users, so a count of 3 is refused.
    if (count > quint32((blob.size() - 4) / kMinUserBytes))
        return false;
    KVUserList read;
    for (quint32 i = 0; i < count; ++i) {
        KVUserInfo u;
        QString password, token;
        in >> u.strDomainCode >> u.strUserID >> u.strUserName >> u.strUserNamePinYin >> u.strLoginName >> password
            >> u.strMobilePhone >> u.strLastLoginTime >> u.strCollectTime >> u.strRemark >> u.strRoleName >> token
            >> u.strTrunkChannelDomainCode >> u.strTrunkChannelName >> u.strDepName;
        in >> u.dLongitude >> u.dLatitude >> u.dHeight;
        qint32 n[9];
        for (qint32 &v : n)
            in >> v;
        // QDataStream keeps its first error, so one check per record covers all 27 reads above it.
        if (in.status() != QDataStream::Ok)
            return false;
        // Files of older releases may hold them; they are not taken into memory either.
        Q_UNUSED(password);
        Q_UNUSED(token);
        // The indexes follow the order in which kvWriteUserList writes the nine integers.
        u.nRoleType = n[0];
        u.nSex = n[1];
        u.nStatus = n[2];
        u.nPriority = n[3];
        u.nRoleID = n[4];
        u.nDepID = n[5];
        u.nTrunkChannelID = n[6];
        u.nSpeaking = n[7];
        u.nDevType = n[8];
        read.append(u);
    }
    users = read;
    return true;
}
