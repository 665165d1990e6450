/*
 * Seals a secret into printable text and opens it again, deriving the key afresh from the machine
 * id on each call, so no key is stored. Sealing throws when there is no key, while opening returns
 * nothing on any failure, and the settings code then uses the stored text as it stands.
 */
#include "store/data_protection.h"

#include <QByteArray>
#include <QFile>
#include <sodium.h>
#include <stdexcept>

namespace store {
namespace {

const char kPrefix[] = "qmdp1:";
// Hashed together with the machine id: changing one character gives another key, and texts already
// stored no longer open.
const char kContext[] = "Quenvard Monitor machine-bound secret v1";

QByteArray machineId()
{
    // The first non-empty id wins. Trimming drops the final newline, which would otherwise change
    // the key.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray id = file.readAll().trimmed();
            if (!id.isEmpty()) return id;
        }
    }
    return {};
}

bool machineKey(unsigned char (&key)[crypto_secretbox_KEYBYTES])
{
    if (sodium_init() < 0) return false;
    const QByteArray id = machineId();
    if (id.isEmpty()) return false;
    crypto_generichash(key, sizeof key, reinterpret_cast<const unsigned char*>(id.constData()), id.size(),
                       reinterpret_cast<const unsigned char*>(kContext), sizeof kContext - 1);
    return true;
}

}  // namespace

QString protectForMachine(const QString& secret)
{
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!machineKey(key)) throw std::runtime_error("This machine has no machine id to protect the password with");
    const QByteArray plain = secret.toUtf8();
    // Holds nonce, tag and ciphertext in that order: a 10-byte password takes 24 + 16 + 10 = 50
    // bytes, 74 characters once encoded and prefixed.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                          plain.size(), out, key);
    sodium_memzero(key, sizeof key);
    return QString::fromLatin1(kPrefix) + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> unprotectForMachine(const QString& stored)
{
    if (!stored.startsWith(QLatin1String(kPrefix))) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(sizeof kPrefix) - 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Exactly 40 bytes passes, as a sealed empty secret; anything shorter would make the sizes
    // below negative.
    if (!decoded || decoded.decoded.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!machineKey(key)) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    const qsizetype cipherSize = decoded.decoded.size() - crypto_secretbox_NONCEBYTES;
    QByteArray plain(cipherSize - crypto_secretbox_MACBYTES, '\0');
    // The tag is checked first, so an altered text or another machine's key fails here instead of
    // yielding garbage.
    const bool ok = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                               in + crypto_secretbox_NONCEBYTES, cipherSize, in, key) == 0;
    sodium_memzero(key, sizeof key);
    if (!ok) return std::nullopt;
    return QString::fromUtf8(plain);
}

}  // namespace store
