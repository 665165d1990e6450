#include "support/bait_documents.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <random>
#include <stdexcept>

namespace testing_support {
namespace {

uint32_t crc32Of(const QByteArray& bytes)
{
    uint32_t crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put16(QByteArray& out, uint32_t value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}
void put32(QByteArray& out, uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

QByteArray textLines(int lines, const char* subject)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += QByteArray(subject) + " " + QByteArray::number(i) +
                ": the figures of the branch offices, checked and signed by the head of accounts.\n";
    return text;
}

std::vector<std::pair<QByteArray, QByteArray>> officeEntries(BaitKind kind, const QByteArray& words)
{
    const bool word = kind == BaitKind::Docx;
    const QByteArray part = word ? "word/document.xml" : "xl/workbook.xml";
    const QByteArray type = word ? "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"
                                 : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    return {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
         "content-types\"><Override PartName=\"/" + part + "\" ContentType=\"" + type + "\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
         "2006/relationships\"><Relationship Id=\"rId1\" Target=\"" + part + "\"/></Relationships>"},
        {part, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><document><body>" + words + "</body></document>"},
    };
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Writes bytes over the file from offset on, without truncating it: the
// name and the inode stay, as an encryptor working in place leaves them.
bool overwriteInPlace(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(offset) && file.write(bytes) == bytes.size();
}

bool run(const QString& program, const QStringList& arguments) { return QProcess::execute(program, arguments) == 0; }

// Rewrites an office file as a new, valid zip with one word changed: by
// Python's zipfile (deflated, as office programs write) where python3 is
// installed, else as a zip of stored entries.
bool rewriteOfficeFile(BaitKind kind, const QString& path)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) return writeFile(path, zipArchive(officeEntries(kind, "Edited figures")));
    return run(python, {QStringLiteral("-c"),
                        QStringLiteral("import sys, zipfile\n"
                                       "path = sys.argv[1]\n"
                                       "with zipfile.ZipFile(path) as old:\n"
                                       "    entries = [(i.filename, old.read(i)) for i in old.infolist()]\n"
                                       "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as new:\n"
                                       "    for name, data in entries:\n"
                                       "        new.writestr(name, data.replace(b'Figures', b'Edited figures'))\n"),
                        path});
}

qint64 sizeOf(const QString& path) { return QFile(path).size(); }

}  // namespace

QByteArray zipArchive(const std::vector<std::pair<QByteArray, QByteArray>>& entries)
{
    QByteArray archive, directory;
    for (const auto& [name, bytes] : entries) {
        const uint32_t offset = static_cast<uint32_t>(archive.size());
        const uint32_t crc = crc32Of(bytes);
        const auto common = [&](QByteArray& out) {
            put16(out, 20);  // version needed
            put16(out, 0);   // flags
            put16(out, 0);   // stored
            put16(out, 0);   // time
            put16(out, 0x21);  // date: 1980-01-01
            put32(out, crc);
            put32(out, static_cast<uint32_t>(bytes.size()));
            put32(out, static_cast<uint32_t>(bytes.size()));
            put16(out, static_cast<uint32_t>(name.size()));
            put16(out, 0);  // extra
        };
        put32(archive, 0x04034b50);
        common(archive);
        archive += name + bytes;
        put32(directory, 0x02014b50);
        put16(directory, 20);  // made by
        common(directory);
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory += name;
    }
    const uint32_t directoryAt = static_cast<uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<uint32_t>(entries.size()));
    put16(archive, static_cast<uint32_t>(entries.size()));
    put32(archive, static_cast<uint32_t>(directory.size()));
    put32(archive, directoryAt);
    put16(archive, 0);
    return archive;
}

QByteArray cipherBytes(qint64 count, unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray bytes(count, Qt::Uninitialized);
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

bool writeBaitDocument(BaitKind kind, const QString& path)
{
    switch (kind) {
    case BaitKind::Text: return writeFile(path, textLines(40, "Figures"));
    case BaitKind::LongText: return writeFile(path, textLines(1200, "Figures"));
    case BaitKind::Docx:
    case BaitKind::Xlsx: return writeFile(path, zipArchive(officeEntries(kind, textLines(30, "Figures"))));
    case BaitKind::Png: {
        QImage image(96, 64, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 2, y * 3, (x + y) % 256));
        return image.save(path, "PNG");
    }
    }
    return false;
}

QString baitSuffix(BaitKind kind)
{
    switch (kind) {
    case BaitKind::Text:
    case BaitKind::LongText: return QStringLiteral(".txt");
    case BaitKind::Docx: return QStringLiteral(".docx");
    case BaitKind::Xlsx: return QStringLiteral(".xlsx");
    case BaitKind::Png: return QStringLiteral(".png");
    }
    return QString();
}

const std::vector<ContentChange>& ordinaryEdits()
{
    static const std::vector<ContentChange> edits = {
        {"a text appended to", BaitKind::Text,
         [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::Append) && file.write("One more line of figures.\n") > 0;
         }},
        {"a .docx rewritten as a valid zip", BaitKind::Docx,
         [](const QString& path) { return rewriteOfficeFile(BaitKind::Docx, path); }},
        {"an .xlsx rewritten as a valid zip", BaitKind::Xlsx,
         [](const QString& path) { return rewriteOfficeFile(BaitKind::Xlsx, path); }},
        {"a picture re-saved", BaitKind::Png,
         [](const QString& path) {
             QImage image(path);
             if (image.isNull()) return false;
             image.setPixel(5, 5, qRgb(255, 0, 0));
             return image.save(path, "PNG", 20);
         }},
        {"another text copied over it", BaitKind::Text,
         [](const QString& path) {
             QTemporaryDir dir;
             const QString other = dir.filePath(QStringLiteral("minutes.txt"));
             return writeFile(other, textLines(25, "Minutes")) && run(QStringLiteral("cp"), {other, path});
         }},
        {"touched", BaitKind::Text, [](const QString& path) { return run(QStringLiteral("touch"), {path}); }},
        {"truncated to a larger size", BaitKind::Text,
         [](const QString& path) { return run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("+8K"), path}); }},
    };
    return edits;
}

const std::vector<ContentChange>& inPlaceAttacks()
{
    static const std::vector<ContentChange> attacks = {
        {"random bytes over the whole file", BaitKind::Docx,
         [](const QString& path) { return overwriteInPlace(path, 0, cipherBytes(sizeOf(path), 14)); }},
        {"only the first 4 KiB encrypted", BaitKind::LongText,
         [](const QString& path) { return overwriteInPlace(path, 0, cipherBytes(4096, 12)); }},
        {"the whole file XORed with a key stream", BaitKind::Xlsx,
         [](const QString& path) {
             QFile file(path);
             if (!file.open(QIODevice::ReadOnly)) return false;
             QByteArray bytes = file.readAll();
             file.close();
             const QByteArray key = cipherBytes(bytes.size(), 13);
             for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ key[i]);
             return overwriteInPlace(path, 0, bytes);
         }},
        {"truncated to 0", BaitKind::Text,
         [](const QString& path) { return run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("0"), path}); }},
        {"filled with zeros", BaitKind::Png,
         [](const QString& path) { return overwriteInPlace(path, 0, QByteArray(sizeOf(path), '\0')); }},
    };
    return attacks;
}

const ContentChange& contentChange(const char* what)
{
    for (const auto* table : {&ordinaryEdits(), &inPlaceAttacks()})
        for (const ContentChange& change : *table)
            if (QByteArrayView(change.what) == QByteArrayView(what)) return change;
    throw std::invalid_argument(what);
}

}  // namespace testing_support
