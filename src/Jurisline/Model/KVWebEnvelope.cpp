/*
 * Reads the JSON envelopes sent by a page and writes the client's own, including acknowledgements.
 * Outgoing text passes through the three-argument text form of kvClientEnvelope, and
 * kvClientEnvelopeScript parses an envelope again before wrapping it in a call to the page's
 * function.
 */
#include "Jurisline/Model/KVWebEnvelope.h"

#include "Jurisline/Model/KVParseInterface.h"

#include <QJsonDocument>
#include <QJsonParseError>

KVEnvelopeResult kvReadPageEnvelope(const QByteArray &text, KVPageEnvelope &out)
{
    if (text.size() > kKVPageTextMaxBytes)
        return KVEnvelopeResult::ParseError;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return KVEnvelopeResult::ParseError;
    const QJsonObject o = doc.object();
    if (o.isEmpty())
        return KVEnvelopeResult::Empty;
    // Filled aside and copied at the end, so out changes only when the result is Ok.
    KVPageEnvelope env;
    if (!kvReadJsonInt(o.value(QLatin1String("req")), env.req))
        return KVEnvelopeResult::Dropped;
    // The result is ignored on purpose: a session is optional, and without one the envelope is
    // still accepted.
    kvReadJsonInt(o.value(QLatin1String("sessionID")), env.sessionID);
    if (!kvReadJsonString(o.value(QLatin1String("msg")), env.msg))
        return KVEnvelopeResult::Dropped;
    out = env;
    return KVEnvelopeResult::Ok;
}

bool kvPageEnvelopeWantsAck(const KVPageEnvelope &env)
{
    // Acknowledging an acknowledgement could start an exchange that never ends.
    return env.sessionID != -1 && env.req != KVPageMsg::kWebLog && env.req != KVPageMsg::kAck;
}

QString kvClientEnvelope(int req, int sessionID, const QString &msgText)
{
    QJsonObject o;
    o.insert(QStringLiteral("req"), req);
    o.insert(QStringLiteral("sessionID"), sessionID);
    o.insert(QStringLiteral("msg"), msgText);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
}

QString kvClientEnvelope(int req, int sessionID, const QJsonObject &payload)
{
    // The payload travels as a string inside msg, so the page has to parse JSON twice to reach it.
    return kvClientEnvelope(req, sessionID,
                            QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Indented)));
}

QString kvAckEnvelope(int req, int pageSessionID, int freshSessionID)
{
    QJsonObject payload;
    payload.insert(QStringLiteral("reqMsg"), req);
    // The page's own session goes inside the payload; freshSessionID numbers the envelope around
    // it.
    payload.insert(QStringLiteral("sessionID"), pageSessionID);
    return kvClientEnvelope(KVPageMsg::kAck, freshSessionID, payload);
}

QByteArray kvClientEnvelopeScript(const QString &envelopeText)
{
    const QByteArray text = envelopeText.toUtf8();
    if (text.size() > kKVPageTextMaxBytes)
        return QByteArray();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return QByteArray();
    // Written again by the JSON writer, so only one object literal reaches the script.
    return "dataMsg_c2j(" + doc.toJson(QJsonDocument::Compact) + ");";
}
