/*
 * Holds the definitions of how each query parameter gets its value, and carries those values into
 * a query model. A TatParamDef reads and writes its value and text through an attached
 * IParamEditor while one is shown, and through its saved copies otherwise. For distinct and query
 * lists it builds a model from its query text on first use. SetParamValue turns a typed text,
 * including the special words, into a model parameter's value, and assignTyped converts it by
 * field type. ApplyParamValues clears every model parameter and then walks the definitions in
 * order, so a later assignment to the same name wins.
 */
#include "builder/TatParamDefs.h"

#include "builder/TatMetaSqlDefs.h"
#include "parser/TatSqlParser.h"
#include "platform/Exception.h"
#include "querymodel/TatMetaSQL.h"
#include "widgets/TatCheckListEdit.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

const QStringList& ParamTypeWords() {
    // The words are indexed in TatParamType order, so each word's position must match its enum
    // value; the first entry is empty.
    static const QStringList words{QString(),
                                   QStringLiteral("free typing"),
                                   QStringLiteral("dropdown automatic-list"),
                                   QStringLiteral("dropdown query-list"),
                                   QStringLiteral("dropdown choose-list"),
                                   QStringLiteral("dropdown check-list")};
    return words;
}

QString TatParamValue::Name() const {
    // Only the first "=" splits, so "a=b=c" gives the name "a" and the value "b=c". Text without
    // "=" is all name, and Value() then returns an empty string.
    const qsizetype eq = text_.indexOf(u'=');
    return eq < 0 ? text_ : text_.left(eq);
}

QString TatParamValue::Value() const {
    const qsizetype eq = text_.indexOf(u'=');
    return eq < 0 ? QString() : text_.mid(eq + 1);
}

void TatParamValues::CopyFrom(const TatParamValues& source) {
    BeginUpdate();
    Clear();
    // Assignments are copied by their whole text, so Name and Value come out the same as in the
    // source.
    for (int i = 0; i < source.Count(); ++i)
        Add()->SetText(source[i]->Text());
    EndUpdate();
}

// The item passes itself as the owner of its assignment collection.
TatParamListItem::TatParamListItem() : values_(this) {}

void TatParamListItem::CopyFrom(const TatParamListItem& source) {
    text_ = source.text_;
    values_.CopyFrom(source.values_);
}

void TatParamListItems::CopyFrom(const TatParamListItems& source) {
    BeginUpdate();
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        Add()->CopyFrom(*source[i]);
    // A definition always keeps item 0, which holds the assignments applied whatever is picked, so
    // copying an empty source still leaves one empty item.
    if (Count() == 0)
        Add();
    EndUpdate();
}

TatParamDef::TatParamDef() : listItems_(this) {
    // This creates item 0, the common assignments; the choices start at index 1.
    listItems_.Add();
}

TatParamDef::~TatParamDef() {
    // QPointer gives null if the model was already deleted, and deleting null does nothing.
    delete model_.data();
}

QVariant TatParamDef::Value() const {
    // While an editor is attached, its value wins, and savedValue_ may be stale until SaveEditor
    // runs.
    return editor_ ? editor_->Value() : savedValue_;
}

void TatParamDef::SetValue(const QVariant& value) {
    if (editor_)
        editor_->SetValue(value);
    else
        savedValue_ = value;
}

QString TatParamDef::Text() const {
    return editor_ ? editor_->Text() : savedText_;
}

void TatParamDef::SetText(const QString& text) {
    if (editor_)
        editor_->SetText(text);
    else
        savedText_ = text;
}

// This must run before DetachEditor; otherwise Value and Text fall back to older saved copies and
// the edits are lost.
void TatParamDef::SaveEditor() {
    if (!editor_)
        return;
    savedValue_ = editor_->Value();
    savedText_ = editor_->Text();
}

TatMetaSqlDef* TatParamDef::Definition() const {
    // The result is null when the definition belongs to no collection, and then Definition returns
    // null as well.
    auto* defs = static_cast<TatParamDefs*>(Collection());
    return defs ? defs->Owner() : nullptr;
}

QString TatParamDef::MetaSqlStr() {
    // Only a distinct list with no stored text generates one. Every other case returns the stored
    // string as it is, even when it is empty.
    if (paramType_ != ptDistinctList || !metaSqlStr_.isEmpty())
        return metaSqlStr_;
    TatMetaSqlDef* def = Definition();
    TatMetaSQL* query = def ? def->MetaSql() : nullptr;
    const TatSqlField* field = query ? query->FindParamField(name_) : nullptr;
    // A calculated field has no table to list values from.
    const TatSqlTable* table = field ? field->GetTable() : nullptr;
    // When the lookup fails, metaSqlStr_ stays empty, so the next call tries again.
    if (!field || !table || field->ExpressionType() != etStandard)
        return metaSqlStr_;
    const QString column = query->QuoteName(field->FieldName());
    // Field City of table Customer gives SELECT DISTINCT City FROM Customer ORDER BY City, with
    // each name quoted. %1 is used twice, and the result is cached for later calls.
    metaSqlStr_ = QStringLiteral("SELECT DISTINCT %1 FROM %2 ORDER BY %1")
                      .arg(column, query->QuoteName(table->TableName()));
    return metaSqlStr_;
}

TatMetaSQL* TatParamDef::MetaSql() {
    // An existing model is returned whatever the current type is; QPointer makes a model deleted
    // elsewhere read as null, so it gets rebuilt.
    if (model_ || (paramType_ != ptDistinctList && paramType_ != ptQueryList))
        return model_.data();
    TatMetaSqlDef* def = Definition();
    TatMetaSqlDefs* defs = def ? def->Definitions() : nullptr;
    // Without an owning definitions collection, a standalone TatInternalMetaSql is created.
    model_ = defs ? defs->CreateModel(false) : new TatInternalMetaSql();
    const QString sql = MetaSqlStr();
    // Parse errors only reach ShowError when it is set, and are swallowed otherwise. The model
    // stays cached either way, so failing SQL is not parsed again on later calls.
    try {
        TatSqlParser::ImportSQL(sql, *model_);
    } catch (const Exception& e) {
        // The model is used as far as it was filled.
        if (defs && defs->ShowError)
            defs->ShowError(e.Message());
    }
    return model_.data();
}

void TatParamDef::SetMetaSql(const TatMetaSQL& source) {
    // For types without a model, MetaSql returns null unless one already exists, and the copy is
    // skipped.
    if (TatMetaSQL* model = MetaSql())
        model->CopyFrom(source);
}

void TatParamDef::CopyFrom(const TatParamDef& source) {
    name_ = source.name_;
    caption_ = source.caption_;
    paramType_ = source.paramType_;
    dataType_ = source.dataType_;
    listItems_.CopyFrom(source.listItems_);
    active_ = source.active_;
    // This goes through this definition's attached editor, if there is one, and not into the saved
    // copy.
    SetValue(source.Value());
    width_ = source.width_;
    SetText(source.Text());
    metaSqlStr_ = source.metaSqlStr_;
    // The type and query text were copied first, so MetaSql can create and parse this definition's
    // model before the source model overwrites it.
    if (source.model_)
        SetMetaSql(*source.model_);
}

void TatParamDefs::CopyFrom(const TatParamDefs& source) {
    BeginUpdate();
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        Add()->CopyFrom(*source[i]);
    EndUpdate();
}

namespace {

bool isIntegerType(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint;
}

bool isFloatType(TFieldType t) {
    return t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd;
}

QString shortDate(const QDate& d) {
    return QLocale().toString(d, QLocale::ShortFormat);
}

// Integer, float and date types throw Exception on text they cannot convert; string types and
// unlisted types store the text as it is.
void assignTyped(TatSqlParam& p, const QString& v) {
    const TFieldType type = p.DataType();
    const QLocale locale;
    bool ok = true;
    if (type == ftString || type == ftWideString || type == ftMemo || type == ftFixedChar) {
        p.SetValue(v);
    } else if (isIntegerType(type)) {
        const qlonglong n = v.trimmed().toLongLong(&ok);
        if (!ok)
            throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(v));
        p.SetValue(n);
    } else if (type == ftBoolean) {
        // Any text starting with T or t is true, and everything else is false, with no error.
        p.SetValue(v.startsWith(u'T', Qt::CaseInsensitive));
    } else if (isFloatType(type)) {
        // The locale form comes first, so "1,5" reads as 1.5 under a comma-decimal locale; the
        // C-locale form "1.5" is the fallback.
        double d = locale.toDouble(v.trimmed(), &ok);
        if (!ok)
            d = v.trimmed().toDouble(&ok);
        if (!ok)
            throw Exception(QStringLiteral("'%1' is not a valid floating point value").arg(v));
        p.SetValue(d);
    } else if (type == ftDate || type == ftDateTime || type == ftTime || type == ftTimeStamp) {
        // The order is locale short date-time, then locale short date at midnight, then ISO. A
        // short date with year 25 reads as 1925, and because "1925" is not in the text it is moved
        // to 2025.
        QDateTime dt = locale.toDateTime(v.trimmed(), QLocale::ShortFormat);
        if (!dt.isValid())
            dt = QDateTime(locale.toDate(v.trimmed(), QLocale::ShortFormat), QTime(0, 0));
        if (!dt.isValid())
            dt = QDateTime::fromString(v.trimmed(), Qt::ISODate);
        if (!dt.isValid())
            throw Exception(QStringLiteral("'%1' is not a valid date").arg(v));
        // A two-digit year reads as 19yy; short dates of this century mean 20yy.
        if (dt.date().year() < 1950 && !v.contains(QString::number(dt.date().year())))
            dt = dt.addYears(100);
        // ftDate keeps only the date; the other date types keep the full date-time, with midnight
        // for date-only input.
        if (type == ftDate)
            p.SetValue(dt.date());
        else
            p.SetValue(dt);
    } else {
        p.SetValue(v);
    }
}

} // namespace

bool SetParamValue(TatMetaSQL& model, const QString& name, const QString& text) {
    TatSqlParam* p = model.Params().FindParam(name);
    if (!p)
        return false;
    p->SetActive(true);
    // The key is trimmed and lowercased only for matching; ordinary text is passed on in its
    // original form.
    const QString key = text.trimmed().toLower();
    const QDate today = QDate::currentDate();
    const QLocale locale;
    QString v;
    // Empty or "off" switches the parameter off and returns false, leaving its value untouched.
    if (key.isEmpty() || key == QLatin1String("off")) {
        p->SetActive(false);
        return false;
    } else if (key == QLatin1String("null")) {
        // "null" clears the value but leaves the parameter active.
        v.clear();
    } else if (key == QLatin1String("date") || key == QLatin1String("today")) {
        v = shortDate(today);
    } else if (key == QLatin1String("now")) {
        v = locale.toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    } else if (key == QLatin1String("day")) {
        v = QString::number(today.day());
    } else if (key == QLatin1String("month")) {
        v = QString::number(today.month());
    } else if (key == QLatin1String("year")) {
        v = QString::number(today.year());
    } else if (key.startsWith(u'=')) {
        // "=other" copies another parameter's current value as a string, using the name from the
        // lowercased key. A missing parameter gives an empty value, which clears this one.
        const TatSqlParam* other = model.Params().FindParam(key.mid(1).trimmed());
        v = other ? other->AsString() : QString();
    } else {
        v = text;
    }
    if (v.isEmpty())
        p->Clear();
    else
        assignTyped(*p, v);
    return p->Active();
}

// A choose list's value is the item index stored as the drop-down's item data. A check list's
// value is its bracketed text.
QList<int> ChosenChoices(const TatParamDef& def, const QVariant& value) {
    QList<int> out;
    if (value.isNull())
        return out;
    const TatParamListItems& items = def.ListItems();
    if (def.ParamType() == ptChooseList) {
        bool ok = false;
        const int index = value.toInt(&ok);
        // With three items (item 0 and two choices), a value of 2 gives [2]; a value of 0 or 3
        // gives nothing.
        if (ok && index >= 1 && index < items.Count())
            out << index;
    } else if (def.ParamType() == ptCheckList) {
        // The text the check-list edit writes, cut as it reads it back.
        QStringList texts;
        for (int i = 1; i < items.Count(); ++i)
            texts << items[i]->Text();
        // The delimiters must match the format CheckListValue writes. Entry i of texts stands for
        // list item i+1.
        const QList<bool> checked = CheckListFromText(texts, value.toString(), u'[', u']', u',');
        for (int i = 0; i < checked.size(); ++i)
            if (checked[i])
                out << i + 1;
    }
    return out;
}

QVariant CheckListValue(const TatParamDef& def, const QList<int>& checked) {
    QStringList texts;
    for (int i : checked)
        if (i >= 1 && i < def.ListItems().Count())
            texts << def.ListItems()[i]->Text();
    // With items A, B, C at indices 1 to 3, checked {3,1} gives "[C,A]": the order is kept, and
    // out-of-range indices are skipped.
    return texts.isEmpty() ? QVariant() : QVariant(u'[' + texts.join(u',') + u']');
}

namespace {

// Applies an item's assignments; each name takes the value of the item's first assignment of that
// name. Returns whether the item had any.
bool applyAssignments(TatMetaSQL& model, const TatParamListItem& item) {
    const TatParamValues& values = item.ParamValues();
    for (int i = 0; i < values.Count(); ++i) {
        const QString name = values[i]->Name();
        QString value = values[i]->Value();
        // For the assignments "x=1" and "X=2", both passes give x the value 1. SetParamValue's
        // result is ignored, so the return value only tells whether assignments exist.
        for (int j = 0; j < values.Count(); ++j)
            if (values[j]->Name().compare(name, Qt::CaseInsensitive) == 0) {
                value = values[j]->Value();
                break;
            }
        SetParamValue(model, name, value);
    }
    return values.Count() > 0;
}

} // namespace

QStringList ParamNamesWithEditor(const TatParamDefs& defs) {
    QStringList names;
    for (int i = 0; i < defs.Count(); ++i) {
        const TatParamDef& def = *defs[i];
        if (!def.Active() || def.ParamType() == ptUnknown)
            continue;
        if (def.ParamType() != ptChooseList && def.ParamType() != ptCheckList) {
            names << def.Name();
            continue;
        }
        // Names come from every item, item 0 included, and duplicates are kept.
        for (int c = 0; c < def.ListItems().Count(); ++c)
            for (int v = 0; v < def.ListItems()[c]->ParamValues().Count(); ++v)
                names << def.ListItems()[c]->ParamValues()[v]->Name();
    }
    return names;
}

void ApplyParamValues(TatParamDefs& defs, TatMetaSQL& model) {
    // Parameters that no definition touches stay cleared and inactive.
    for (int i = 0; i < model.Params().Count(); ++i) {
        model.Params()[i]->Clear();
        model.Params()[i]->SetActive(false);
    }
    for (int i = 0; i < defs.Count(); ++i) {
        TatParamDef& def = *defs[i];
        bool active = false;
        // A switched-off editor is hidden: its value must not filter either.
        if (!def.Active()) {
            if (def.Editor())
                def.Editor()->SetActiveLook(false);
            continue;
        }
        switch (def.ParamType()) {
        case ptFreeEdit:
        case ptDistinctList:
            // Free edits and distinct lists pass the shown text, while a query list passes its
            // selected key as a string.
            active = SetParamValue(model, def.Name(), def.Text());
            break;
        case ptQueryList:
            active = SetParamValue(model, def.Name(), def.Value().toString());
            break;
        case ptChooseList:
        case ptCheckList: {
            const TatParamListItems& items = def.ListItems();
            // Item 0 is applied first, so a chosen item's assignment to the same name overrides
            // the common one.
            if (items.Count() > 0)
                applyAssignments(model, *items[0]);
            for (int index : ChosenChoices(def, def.Value()))
                active = applyAssignments(model, *items[index]) || active;
            break;
        }
        case ptUnknown:
            break;
        }
        if (def.Editor())
            def.Editor()->SetActiveLook(active);
    }
}

// This is true only while a model created by MetaSql still exists; it never creates one.
bool TatParamDef::HasMetaSql() const {
    return model_ != nullptr;
}
