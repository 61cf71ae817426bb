/*
 * Converts field types to and from their enumeration names with one table indexed by the enum's
 * numeric value. The table must list exactly FieldTypeCount names in the enum's order; a name out
 * of place would map a type to another type's text in both directions.
 */
#include "dataaccess/TFieldType.h"

#include <array>

namespace {
constexpr std::array<const char*, FieldTypeCount> kNames = {
    "ftUnknown",    "ftString",     "ftSmallint",      "ftInteger",     "ftWord",         "ftBoolean",
    "ftFloat",      "ftCurrency",   "ftBCD",           "ftDate",        "ftTime",         "ftDateTime",
    "ftBytes",      "ftVarBytes",   "ftAutoInc",       "ftBlob",        "ftMemo",         "ftGraphic",
    "ftFmtMemo",    "ftParadoxOle", "ftDBaseOle",      "ftTypedBinary", "ftCursor",       "ftFixedChar",
    "ftWideString", "ftLargeint",   "ftADT",           "ftArray",       "ftReference",    "ftDataSet",
    "ftOraBlob",    "ftOraClob",    "ftVariant",       "ftInterface",   "ftIDispatch",    "ftGuid",
    "ftTimeStamp",  "ftFMTBcd",     "ftFixedWideChar", "ftWideMemo",    "ftOraTimeStamp", "ftOraInterval",
};
} // namespace

QString FieldTypeName(TFieldType type) {
    // A TFieldType can hold any int, so values outside 0..41, such as -1 or 42, are caught here
    // and named "ftUnknown".
    const int i = static_cast<int>(type);
    if (i < 0 || i >= FieldTypeCount)
        return QString::fromLatin1(kNames[0]);
    return QString::fromLatin1(kNames[static_cast<size_t>(i)]);
}

TFieldType FieldTypeFromName(const QString& name) {
    // A linear search with a case-sensitive exact match: "ftinteger" is not found and gives
    // ftUnknown.
    for (int i = 0; i < FieldTypeCount; ++i)
        if (name == QLatin1String(kNames[static_cast<size_t>(i)]))
            return static_cast<TFieldType>(i);
    return ftUnknown;
}
