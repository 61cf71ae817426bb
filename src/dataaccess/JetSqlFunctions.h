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

} // namespace JetSql
