#include "parser/TatSqlParser.h"
#include "querymodel/TatMetaSQL.h"

#include <QString>
#include <cstddef>
#include <cstdint>

// Any text must either be imported or be refused with an error message, and whatever was imported
// must generate SQL or refuse with the model's message; never crash, leak or hang.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Code page 1252 text: every byte stands for one character.
    const QString sql =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // One parser for every input: compiling the grammar costs far more than a parse.
    static TatSqlParser parser;
    TatMetaSQL query;
    query.SetSQLSyntax(ssAccessADO);
    try {
        parser.Import(sql, query);
    } catch (const Exception&) {
    }
    try {
        (void)query.SQL();
    } catch (const Exception&) {
    }
    return 0;
}
