#pragma once

// Damaged copies of Access files, the same for the same seed: for the damaged-file driver and the
// tests. Plain functions over the file's bytes; nothing here reads or writes files.

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <cstring>

namespace damage {

enum class Kind {
    RandomBytes, // 4000 bytes past the header page set to random values
    Truncated,   // cut at a random length past the header page
    ZeroedPage,  // one page past the header page (page 2, the catalog, on seed 0) zeroed
    FewBytes,    // 16 random bytes past the header page
};

inline const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::RandomBytes:
        return "random-bytes";
    case Kind::Truncated:
        return "truncated";
    case Kind::ZeroedPage:
        return "zeroed-page";
    case Kind::FewBytes:
        return "few-bytes";
    }
    return "?";
}

inline int PageSize(const QByteArray& file) {
    return file.size() > 0x14 && file[0x14] == 0 ? 2048 : 4096;
}

inline QByteArray Damaged(const QByteArray& original, Kind kind, quint32 seed) {
    QByteArray bytes = original;
    const int page = PageSize(original);
    const auto size = static_cast<int>(original.size());
    if (size <= page)
        return bytes;
    QRandomGenerator random(seed);
    switch (kind) {
    case Kind::RandomBytes:
    case Kind::FewBytes:
        for (int i = 0, n = kind == Kind::RandomBytes ? 4000 : 16; i < n; ++i)
            bytes[random.bounded(page, size)] = static_cast<char>(random.bounded(256));
        break;
    case Kind::Truncated:
        bytes.truncate(random.bounded(page, size));
        break;
    case Kind::ZeroedPage: {
        const int pages = size / page;
        const int at = seed == 0 || pages <= 3 ? 2 : random.bounded(1, pages);
        bytes.replace(at * page, page, QByteArray(page, '\0'));
        break;
    }
    }
    return bytes;
}

// Replaces every occurrence of FROM by TO (the same length) in the pages whose type byte is
// PAGETYPE and, for data pages (1), that belong to the table whose definition is on page OWNER (-1:
// any). Names in Jet 3 files are code page 1252 as they stand; the result is a sound file whose
// catalog or table definitions say something else: how the tests make tables with awkward names.
inline QByteArray Renamed(const QByteArray& original, int pageType, int owner, const QByteArray& from,
                          const QByteArray& to) {
    QByteArray bytes = original;
    if (from.size() != to.size())
        return bytes;
    const int page = PageSize(original);
    for (qsizetype at = page; at + page <= bytes.size(); at += page) {
        if (static_cast<unsigned char>(bytes[at]) != pageType)
            continue;
        if (owner >= 0) {
            qint32 pointer = 0;
            std::memcpy(&pointer, bytes.constData() + at + 4, sizeof pointer);
            if (pointer != owner)
                continue;
        }
        QByteArray content = bytes.mid(at, page);
        content.replace(from, to);
        bytes.replace(at, page, content);
    }
    return bytes;
}

// Zeroes every data page of the table whose definition is on page OWNER: the file still says how
// many rows the table has, but none can be read.
inline QByteArray ZeroedDataPages(const QByteArray& original, int owner) {
    QByteArray bytes = original;
    const int page = PageSize(original);
    for (qsizetype at = page; at + page <= bytes.size(); at += page) {
        qint32 pointer = 0;
        std::memcpy(&pointer, bytes.constData() + at + 4, sizeof pointer);
        if (bytes[at] == 1 && pointer == owner)
            bytes.replace(at, page, QByteArray(page, '\0'));
    }
    return bytes;
}

} // namespace damage
