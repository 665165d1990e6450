#pragma once
// File names and store texts as bytes, carried in a QString without loss.
// Linux names are bytes, not always UTF-8: a name that is not valid UTF-8
// would turn into U+FFFD and name another file (or none). Valid UTF-8 reads
// as usual; each byte that is not part of a valid sequence becomes one of
// the lone surrogates U+DC80 … U+DCFF and goes back to the same byte.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace platform {

QString textFromNative(QByteArrayView bytes);
QByteArray nativeFromText(const QString& text);

}  // namespace platform
