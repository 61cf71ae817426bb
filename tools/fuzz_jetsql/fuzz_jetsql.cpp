// Any text through the real preparation path, AccessEngine::Prepare, over nwind.mdb's tables (loaded
// once): it is refused with a message, or prepared and run to the end (bounded work per input). Never
// a crash, a leak or a hang; never a write.
#include "dataaccess/AccessEngine.h"
#include "dataaccess/JetSqlFunctions.h"
#include "dataaccess/SqlCursor.h"
#include "platform/Exception.h"

#include <QRegularExpression>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sqlite3.h>

namespace {

int steps = 0;
std::set<int> reached; // Access functions in statements that ran

AccessEngine& engine() {
    static AccessEngine* e = [] {
        const char* file = std::getenv("QW_FUZZ_DATABASE");
        auto* created = new AccessEngine(QString::fromUtf8(file ? file : QW_FUZZ_DATABASE), 30000);
        for (const QString& table : created->TableNames())
            created->LoadTable(table);
        // Bounded work per input: a cross join of the big tables must not look like a hang.
        sqlite3_progress_handler(
            created->Db(), 1000, [](void* n) { return ++*static_cast<int*>(n) > 5000 ? 1 : 0; }, &steps);
        return created;
    }();
    return *e;
}

void noteFunctions(const QString& text) {
    static const QRegularExpression call(QStringLiteral("([A-Za-z_$][A-Za-z0-9_$]*)\\s*\\("));
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const JetSql::FunctionInfo* f = JetSql::FindFunction(it.next().capturedView(1));
        if (f)
            reached.insert(JetSql::FunctionIndex(f));
    }
}

void report() {
    const int total = JetSql::FunctionCount();
    std::fprintf(stderr, "Access functions run by the inputs: %zu of %d\n", reached.size(), total);
    for (int i = 0; i < total; ++i)
        if (!reached.count(i))
            std::fprintf(stderr, "  not run: %s\n", JetSql::FunctionAt(i).name);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine();
    if (std::getenv("QW_FUZZ_REPORT"))
        std::atexit(report);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        std::unique_ptr<SqlCursor> cursor = engine().Prepare(text);
        steps = 0;
        for (int rows = 0; rows < 1000 && cursor->Step(); ++rows) {
        }
        noteFunctions(text);
    } catch (const Exception& e) {
        if (e.Message().isEmpty())
            __builtin_trap();
    }
    return 0;
}
