#include "message_filter.h"

#include "host/region.h"

// Cuts text at the first occurrence of c (the whole text when there is none).
static QByteArray CutAt(const QByteArray &text, char c) {
    const int at = text.indexOf(c);
    return at < 0 ? text : text.left(at);
}

QByteArray BaseCall(const QByteArray &call) {
    return CutAt(call.left(10), '-');
}

QByteArray AddresseeKey(const QByteArray &to) {
    return CutAt(to.left(10), ' ');
}

bool ShowReceivedMessage(const QByteArray &from, const QByteArray &key, const QByteArray &number,
                         const QByteArray &ownCall, const ReceivedFilter &f) {
    if (f.showBulls && key.startsWith("BLN"))
        return true;
    if (key == ownCall)
        return true;
    if (from == ownCall)
        return true;
    if (f.allSsids) {
        const QByteArray ownBase = CutAt(ownCall, '-');
        if (BaseCall(from) == ownBase)
            return true;
        if (BaseCall(key) == ownBase)
            return true;
    }
    if (f.onlyMine)
        return false;
    if (f.onlySeq && number.isEmpty())
        return false;
    return true;
}

bool ShowReceivedRecord(const MessageRecord &m, const QByteArray &ownCall,
                        const ReceivedFilter &f) {
    if (m.to[0] == 0)
        return false;
    return ShowReceivedMessage(FieldBytes(m.from), AddresseeKey(FieldBytes(m.to)),
                               FieldBytes(m.number), ownCall, f);
}

QString SentStateText(int32_t acked, int32_t retries) {
    if (acked)
        return QStringLiteral("A");
    if (retries == 0)
        return QStringLiteral("F");
    return QString::number(retries);
}

QString MessageRefusal(const QString &addressee, const QByteArray &text) {
    constexpr int kAddresseeMax = 9, kTextMax = 67;
    if (addressee.size() > kAddresseeMax)
        return QString("The addressee %1 has %2 characters; APRS carries at most %3.")
            .arg(addressee)
            .arg(addressee.size())
            .arg(kAddresseeMax);
    for (const QChar c : addressee)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return QString(
                       "The addressee %1 holds \"%2\"; APRS addressees hold only letters A "
                       "to Z, digits and \"-\".")
                .arg(addressee, c);
    if (text.size() > kTextMax)
        return QString("The message text has %1 characters; APRS carries at most %2.")
            .arg(text.size())
            .arg(kTextMax);
    for (const char c : text)
        if (c == '|' || c == '~' || c == '{')
            return QString(
                       "The message text holds \"%1\"; APRS messages may not contain the "
                       "characters | ~ {.")
                .arg(QChar(c));
    return QString();
}
