// The envelopes a page and the client exchange: {"req": code, "sessionID": n, "msg": text}. The
// page's envelope is read here from its bytes (the web view, its tests and the fuzz target share
// this reader); the client's envelopes are written in the JSON writer's indented form.
#ifndef JURISLINE_MODEL_KVWEBENVELOPE_H_
#define JURISLINE_MODEL_KVWEBENVELOPE_H_

#include "Jurisline/Model/SDK/KVSdkMessages.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

struct KVPageEnvelope {
    int req = 0;
    int sessionID = -1;
    QString msg;
};

enum class KVEnvelopeResult {
    Ok,         // req and msg read
    ParseError, // not JSON (or over the length cap)
    Empty,      // no members at the top level (an empty object, an array)
    Dropped,    // "req" not a number or "msg" not a string
};

// Reads one page envelope; a text longer than kKVPageTextMaxBytes is a parse error.
KVEnvelopeResult kvReadPageEnvelope(const QByteArray &text, KVPageEnvelope &out);

// Whether the client answers the envelope with an acknowledgement: the page gave a session and
// the code is not the page's log line or an acknowledgement itself.
bool kvPageEnvelopeWantsAck(const KVPageEnvelope &env);

// A client envelope as indented JSON text.
QString kvClientEnvelope(int req, int sessionID, const QString &msgText);
// A client envelope whose msg is the indented text of payload.
QString kvClientEnvelope(int req, int sessionID, const QJsonObject &payload);
// The acknowledgement of the page's req/session under a fresh session number.
QString kvAckEnvelope(int req, int pageSessionID, int freshSessionID);

// The script that hands a client envelope to the page, or an empty array when the text is not
// one JSON object (then nothing may run in the page).
QByteArray kvClientEnvelopeScript(const QString &envelopeText);

#endif // JURISLINE_MODEL_KVWEBENVELOPE_H_
