// What the files of the meeting core's records share: the reader of an answer's or a
// notification's text and the one-pass key tables of the records that come by the thousand.
// Included by those files only.
#ifndef JURISLINE_MODEL_KVMEETINGINTERFACEREADING_H_
#define JURISLINE_MODEL_KVMEETINGINTERFACEREADING_H_

#include "Jurisline/Model/KVCommon.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace kvmeeting {

// Parses an answer's or a notification's text. On text that is not JSON, writes the class's
// ERROR line ("<what>(<text>) error:<reason>") at the caller's file and line and gives false. A
// top level that is not an object reads as an empty object.
bool readTop(const QByteArray &json, const char *what, const char *file, int line, QJsonObject &top);

// One-pass readers of the records that come by the thousand: each key of the object is looked up
// once in the record's table instead of every known key being searched in the object.
template <class T>
struct KeySlot {
    enum Kind : quint8 { Text, Id, Int, Special };
    Kind kind;
    QString T::*text;
    int T::*num;
    int special;
};

template <class T>
using KeyTable = QHash<QString, KeySlot<T>>;

template <class T>
KeySlot<T> textSlot(QString T::*m)
{
    return {KeySlot<T>::Text, m, nullptr, 0};
}
template <class T>
KeySlot<T> idSlot(QString T::*m)
{
    return {KeySlot<T>::Id, m, nullptr, 0};
}
template <class T>
KeySlot<T> intSlot(int T::*m)
{
    return {KeySlot<T>::Int, nullptr, m, 0};
}
template <class T>
KeySlot<T> specialSlot(int which)
{
    return {KeySlot<T>::Special, nullptr, nullptr, which};
}

// Reads every key of obj that the table names; keys of kind Special go to special(which, value).
template <class T, class F>
void readKeys(T &rec, const QJsonObject &obj, const KeyTable<T> &table, F special)
{
    for (auto it = obj.constBegin(); it != obj.constEnd(); ++it) {
        const auto slot = table.constFind(it.key());
        if (slot == table.constEnd())
            continue;
        switch (slot->kind) {
        case KeySlot<T>::Text:
            kvReadText(it.value(), rec.*(slot->text));
            break;
        case KeySlot<T>::Id:
            kvReadId(it.value(), rec.*(slot->text));
            break;
        case KeySlot<T>::Int:
            kvReadInt(it.value(), rec.*(slot->num));
            break;
        case KeySlot<T>::Special:
            special(slot->special, it.value());
            break;
        }
    }
}

template <class T>
void readKeys(T &rec, const QJsonObject &obj, const KeyTable<T> &table)
{
    readKeys(rec, obj, table, [](int, const QJsonValue &) {});
}

} // namespace kvmeeting

#define KV_READ_TOP(json, what, top) kvmeeting::readTop((json), (what), __FILE__, __LINE__, (top))

#endif // JURISLINE_MODEL_KVMEETINGINTERFACEREADING_H_
