#pragma once

#include <QStringView>

struct sqlite3;

namespace JetSql {

// How a call to an Access function becomes SQLite text.
enum class CallForm {
    Registered, // a function registered by RegisterFunctions, same arguments
    Builtin,    // an SQLite function of the same meaning
    IIf,
    Nz,
    Switch,
    Choose,
    IsNull,
    Identity, // CVar: the argument itself
    Domain,   // DLookup, DSum, ...: jet_domain('<name>', expression, domain[, criteria])
};

struct FunctionInfo {
    const char* name;    // Access name
    const char* sqlName; // SQLite name
    int minArgs;
    int maxArgs;
    CallForm form;
    bool aggregate;
};

// The Access function of that name (ignoring case), or null.
const FunctionInfo* FindFunction(QStringView name);
const FunctionInfo& FunctionAt(int index);
int FunctionIndex(const FunctionInfo* info);
int FunctionCount();

void RegisterAccessFunctions(sqlite3* db);

// jet_domain, reading through `catalog` (null: the tables of the database as they are).
void RegisterDomainFunction(sqlite3* db, class Catalog* catalog);

} // namespace JetSql
