/*
 * Decides which received messages the table lists, and words the sent state and the refusals shown
 * to the user. Both listing functions wrap their arguments as Text views and pass them to Show,
 * which holds the rules for both. ShowReceivedMessage takes an addressee key already cut, while
 * ShowReceivedRecord cuts it from the raw field. No state is kept between calls.
 */
#include "message_filter.h"

#include <algorithm>
#include <cstring>

#include "host/region.h"

// Cuts text at the first occurrence of c (the whole text when there is none).
static QByteArray CutAt(const QByteArray &text, char c) {
    const int at = text.indexOf(c);
    return at < 0 ? text : text.left(at);
}

QByteArray BaseCall(const QByteArray &call) {
    // The limit applies before the search: "N0CALL-12" gives "N0CALL", but a '-' past the tenth
    // byte is not seen.
    return CutAt(call.left(10), '-');
}

QByteArray AddresseeKey(const QByteArray &to) {
    return CutAt(to.left(10), ' ');
}

namespace {

// A text within the bytes of a field or a byte array: what the rules compare, without copies,
// since the refresh asks them of every received message.
struct Text {
    // Borrowed, and not necessarily zero-terminated: read it by size, and only while the field or
    // byte array behind it lives.
    const char *at;
    int size;
};

Text Of(const QByteArray &bytes) {
    return {bytes.constData(), bytes.size()};
}

// The first `width` bytes at most, cut at the first occurrence of c.
Text Cut(Text t, int width, char c) {
    t.size = std::min(t.size, width);
    if (const void *found = memchr(t.at, c, size_t(t.size)))
        t.size = int(static_cast<const char *>(found) - t.at);
    return t;
}

bool operator==(Text a, Text b) {
    return a.size == b.size && memcmp(a.at, b.at, size_t(a.size)) == 0;
}

// The first rule that applies decides. The own-call rules come before onlyMine and onlySeq, so an
// unnumbered message to the own call is listed even with onlySeq set.
bool Show(Text from, Text key, bool numbered, Text own, const ReceivedFilter &f) {
    if (f.showBulls && key.size >= 3 && memcmp(key.at, "BLN", 3) == 0)
        return true;
    if (key == own)
        return true;
    if (from == own)
        return true;
    if (f.allSsids) {
        // With own "N0CALL-7" the base is "N0CALL", so messages from or to "N0CALL-9" pass too.
        const Text ownBase = Cut(own, own.size, '-');
        if (Cut(from, 10, '-') == ownBase)
            return true;
        if (Cut(key, 10, '-') == ownBase)
            return true;
    }
    if (f.onlyMine)
        return false;
    if (f.onlySeq && !numbered)
        return false;
    return true;
}

}  // namespace

bool ShowReceivedMessage(const QByteArray &from, const QByteArray &key, const QByteArray &number,
                         const QByteArray &ownCall, const ReceivedFilter &f) {
    return Show(Of(from), Of(key), !number.isEmpty(), Of(ownCall), f);
}

bool ShowReceivedRecord(const MessageRecord &m, const QByteArray &ownCall,
                        const ReceivedFilter &f) {
    if (m.to[0] == 0)
        return false;
    const Text from = {m.from, int(FieldLength(m.from, sizeof m.from))};
    const Text to = {m.to, int(FieldLength(m.to, sizeof m.to))};
    // The same cut as AddresseeKey, made on the view without a copy.
    return Show(from, Cut(to, 10, ' '), FieldLength(m.number, sizeof m.number) > 0, Of(ownCall), f);
}

QString SentStateText(int32_t acked, int32_t retries) {
    // Tested first, so an acknowledged message whose counter is 0 gives "A", not "F".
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
    // The size is in bytes: 67 pass, 68 are refused.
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
