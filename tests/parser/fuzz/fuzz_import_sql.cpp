#include "parser/TatSqlParser.h"

#include <QString>
#include <cstddef>
#include <cstdint>

// Any text must either parse or be refused with an error message; never crash, leak or hang.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Code page 1252 text: every byte stands for one character.
    const QString sql =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        TatSqlParser parser;
        parser.SetSQL(sql);
        parser.Parse();
    } catch (const Exception&) {
    }
    return 0;
}
