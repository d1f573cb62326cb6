// Access to the shared station region for the Qt build: the plain core (pointer check, walks)
// and the region's texts as Qt byte arrays and strings.
#pragma once

#include <QByteArray>
#include <QString>

#include "region_core.h"

// The bytes of a text field up to its NUL or its width, whichever comes first.
inline QByteArray FieldBytes(const char *field, size_t width) {
    return QByteArray(field, int(FieldLength(field, width)));
}
template <size_t N>
QByteArray FieldBytes(const char (&field)[N]) {
    return FieldBytes(field, N);
}
// The same decoded as UTF-8, as the client shows region texts.
template <size_t N>
QString FieldString(const char (&field)[N]) {
    return QString::fromUtf8(FieldBytes(field, N));
}
// True when the field's text equals the bytes given (case counts).
template <size_t N>
bool FieldEquals(const char (&field)[N], const QByteArray &text) {
    return FieldBytes(field, N) == text;
}
