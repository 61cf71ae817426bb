#include "parser/TatSqlParser.h"
#include "querymodel/TatMetaSQL.h"
#include "querymodel/TatMetaSQLJson.h"

#include <QString>
#include <cstddef>
#include <cstdint>

// Any text must either be imported or be refused with an error message, and whatever was imported
// must generate SQL or refuse with the model's message, and come back from its saved form as the same
// saved form; never crash, leak or hang.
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
    // Our own saved form must load. Loading may complete it once (a field of the only table takes
    // that table's alias), after which saving and loading again changes nothing.
    TatMetaSQL restored, again;
    MetaSQLFromJson(restored, MetaSQLToJson(query));
    const QByteArray saved = MetaSQLToJson(restored);
    MetaSQLFromJson(again, saved);
    if (MetaSQLToJson(again) != saved)
        __builtin_trap();
    // The raw input as a saved form: refused with a message or loaded.
    try {
        TatMetaSQL loaded;
        MetaSQLFromJson(loaded,
                        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
        (void)MetaSQLToJson(loaded);
    } catch (const Exception&) {
    }
    return 0;
}
