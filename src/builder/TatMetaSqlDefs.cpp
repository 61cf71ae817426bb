/*
 * Holds the visual query definitions. Each TatMetaSqlDef pairs a title and parameter definitions
 * with a query model made on first use; when the definition sits in a collection, that model comes
 * from the collection's CreateModel, which parents it to the owner. The collection carries out the
 * query menu actions, keeping titles unique without regard to case. It also writes the whole set
 * as JSON under a "MetaSqlDefs" array. LoadFromJson parses into a scratch collection and only then
 * replaces the contents, and the file methods wrap the JSON ones.
 */
#include "builder/TatMetaSqlDefs.h"

#include "platform/Exception.h"
#include "platform/Prompts.h"
#include "querymodel/TatMetaSQLJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

QString NewVisualQueryTitle() {
    return QStringLiteral("(New visual query)");
}

TatMetaSqlDef::TatMetaSqlDef() : title_(NewVisualQueryTitle()) {}

TatMetaSqlDef::~TatMetaSqlDef() {
    paramDefs_.Clear(); // their models before ours
    // model_ is a QPointer, so if the owner has already deleted the model, data() is null and the
    // delete does nothing.
    delete model_.data();
}

TatMetaSqlDefs* TatMetaSqlDef::Definitions() const {
    return static_cast<TatMetaSqlDefs*>(Collection());
}

TatInternalMetaSql* TatMetaSqlDef::MetaSql() {
    if (!model_) {
        TatMetaSqlDefs* defs = Definitions();
        // A definition outside any collection gets an unparented, unnamed model; inside one,
        // CreateModel parents it to the owner, if any, and names it.
        model_ = defs ? defs->CreateModel(true) : new TatInternalMetaSql();
    }
    return model_.data();
}

void TatMetaSqlDef::SetMetaSql(const TatMetaSQL& source) {
    MetaSql()->CopyFrom(source);
}

QString TatMetaSqlDef::MetaSQLName() const {
    return model_ && !model_->objectName().isEmpty() ? model_->objectName() : QStringLiteral("empty");
}

void TatMetaSqlDef::CopyFrom(TatMetaSqlDef& source) {
    if (&source == this)
        return;
    title_ = source.title_;
    paramDefs_.CopyFrom(source.paramDefs_);
    SetMetaSql(*source.MetaSql());
}

TatInternalMetaSql* TatMetaSqlDefs::CreateModel(bool named) {
    auto* model = new TatInternalMetaSql(owner_);
    if (named && owner_) {
        // The search starts just past the count of named query children and steps on until no
        // direct child has the name. With MetaSql1 and MetaSql3 present, the count is 2, so
        // MetaSql3 is tried, found taken, and MetaSql4 is chosen.
        int count = 0;
        for (QObject* child : owner_->children())
            if (child != model && qobject_cast<TatMetaSQL*>(child) && !child->objectName().isEmpty())
                ++count;
        QString name;
        for (int n = count + 1;; ++n) {
            name = QStringLiteral("MetaSql%1").arg(n);
            if (!owner_->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
                break;
        }
        model->setObjectName(name);
    }
    // ConfigureModel runs after naming, on named and unnamed models alike.
    if (ConfigureModel)
        ConfigureModel(*model);
    return model;
}

void TatMetaSqlDefs::Notify(TCollectionItem* item, TCollectionNotification action) {
    // Only a collection with an owner forces the model at once. A scratch list like the one in
    // LoadFromJson makes models only when they are asked for.
    if (action == TCollectionNotification::cnAdded && owner_)
        static_cast<TatMetaSqlDef*>(item)->MetaSql();
}

TatMetaSqlDef* TatMetaSqlDefs::FindByTitle(const QString& title, const TatMetaSqlDef* except) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i) != except && Items(i)->Title().compare(title, Qt::CaseInsensitive) == 0)
            return Items(i);
    return nullptr;
}

TatMetaSqlDef* TatMetaSqlDefs::NewDefinition() {
    const QString base = NewVisualQueryTitle();
    QString title = base;
    // If "(New visual query)" and "(New visual query) (1)" are taken, the loop settles on "(New
    // visual query) (2)". FindByTitle ignores case.
    for (int n = 1; FindByTitle(title); ++n)
        title = QStringLiteral("%1 (%2)").arg(base).arg(n);
    TatMetaSqlDef* def = Add();
    def->SetTitle(title);
    def->MetaSql();
    return def;
}

TatMetaSqlDef* TatMetaSqlDefs::DuplicateDefinition(TatMetaSqlDef& current, IPrompts& prompts) {
    const std::optional<QString> title = prompts.InputText(
        QStringLiteral("Save current query into query list"), QStringLiteral("Query title"), current.Title());
    if (!title)
        return nullptr;
    TatMetaSqlDef* target = FindByTitle(*title, &current);
    // There are three cases. If another definition has the title, overwriting it needs
    // confirmation. If the title is the current one's, ignoring case, the current definition is
    // renamed in place. Otherwise a new definition is added and filled from the current one.
    if (target) {
        if (!prompts.Confirm(QStringLiteral("Query '%1' already exists. Confirm overwriting?").arg(*title),
                             IPrompts::TConfirmButtons::YesCancel))
            return nullptr;
    } else if (current.Title().compare(*title, Qt::CaseInsensitive) == 0) {
        target = &current;
    } else {
        target = Add();
    }
    // Copying is skipped when the target is the current definition. The title is set after the
    // copy, because CopyFrom brings the source's title along.
    if (target != &current)
        target->CopyFrom(current);
    target->SetTitle(*title);
    return target;
}

TatMetaSqlDef* TatMetaSqlDefs::DeleteDefinition(TatMetaSqlDef& current, IPrompts& prompts) {
    if (!prompts.Confirm(
            QStringLiteral("Confirm to exclude all definitions of query '%1'?").arg(current.Title()),
            IPrompts::TConfirmButtons::YesCancel))
        return nullptr;
    current.Free();
    // After freeing, an empty list gets a fresh definition, so there is always one to select;
    // otherwise the first is returned.
    if (Count() == 0)
        return NewDefinition();
    return Items(0);
}

namespace {

QJsonValue variantToJson(const QVariant& v) {
    // A null variant is written as JSON null.
    return v.isNull() ? QJsonValue() : QJsonValue::fromVariant(v);
}

QJsonObject paramDefToJson(TatParamDef& p) {
    QJsonObject o;
    o[QStringLiteral("Name")] = p.Name();
    o[QStringLiteral("Caption")] = p.Caption();
    o[QStringLiteral("ParamType")] = static_cast<int>(p.ParamType());
    o[QStringLiteral("DataType")] = static_cast<int>(p.DataType());
    o[QStringLiteral("Active")] = p.Active();
    o[QStringLiteral("MetaSqlStr")] = p.StoredMetaSqlStr();
    o[QStringLiteral("Width")] = p.Width();
    const QVariant value = p.Value();
    // Value is written only when it has text. A missing Value reads back as an empty QVariant.
    if (!value.isNull() && !value.toString().isEmpty())
        o[QStringLiteral("Value")] = variantToJson(value);
    o[QStringLiteral("Text")] = p.Text();
    QJsonArray items;
    for (int i = 0; i < p.ListItems().Count(); ++i) {
        const TatParamListItem& item = *p.ListItems()[i];
        QJsonArray values;
        for (int j = 0; j < item.ParamValues().Count(); ++j)
            values.append(item.ParamValues()[j]->Text());
        items.append(
            QJsonObject{{QStringLiteral("Text"), item.Text()}, {QStringLiteral("ParamValues"), values}});
    }
    o[QStringLiteral("ListItems")] = items;
    return o;
}

void paramDefFromJson(TatParamDef& p, const QJsonObject& o) {
    p.SetName(o.value(QStringLiteral("Name")).toString());
    p.SetCaption(o.value(QStringLiteral("Caption")).toString());
    const int type = o.value(QStringLiteral("ParamType")).toInt(ptFreeEdit);
    // A ParamType outside ptUnknown..ptCheckList becomes ptUnknown, and a missing key gives
    // ptFreeEdit.
    p.SetParamType(type >= ptUnknown && type <= ptCheckList ? TatParamType(type) : ptUnknown);
    p.SetDataType(TFieldType(o.value(QStringLiteral("DataType")).toInt(ftString)));
    p.SetActive(o.value(QStringLiteral("Active")).toBool(true));
    p.SetMetaSqlStr(o.value(QStringLiteral("MetaSqlStr")).toString());
    p.SetWidth(o.value(QStringLiteral("Width")).toInt(80));
    p.SetValue(o.value(QStringLiteral("Value")).toVariant());
    p.SetText(o.value(QStringLiteral("Text")).toString());
    TatParamListItems& items = p.ListItems();
    items.Clear();
    for (const QJsonValue& iv : o.value(QStringLiteral("ListItems")).toArray()) {
        TatParamListItem* item = items.Add();
        item->SetText(iv.toObject().value(QStringLiteral("Text")).toString());
        for (const QJsonValue& vv : iv.toObject().value(QStringLiteral("ParamValues")).toArray())
            item->ParamValues().Add()->SetText(vv.toString());
    }
    // An empty list gets one blank item, so a loaded parameter always has at least one list item.
    if (items.Count() == 0)
        items.Add();
}

} // namespace

QByteArray TatMetaSqlDefs::SaveToJson() {
    QJsonArray defs;
    for (int i = 0; i < Count(); ++i) {
        TatMetaSqlDef& def = *Items(i);
        QJsonObject o;
        o[QStringLiteral("Title")] = def.Title();
        o[QStringLiteral("MetaSql")] = MetaSQLToJsonObject(*def.MetaSql());
        QJsonArray params;
        for (int j = 0; j < def.ParamDefs().Count(); ++j)
            params.append(paramDefToJson(*def.ParamDefs()[j]));
        // ParamDefs is written only when there are any; on loading, a missing key reads as an
        // empty array.
        if (!params.isEmpty())
            o[QStringLiteral("ParamDefs")] = params;
        defs.append(o);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("MetaSqlDefs"), defs}}).toJson();
}

void TatMetaSqlDefs::LoadFromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (doc.isNull() || !doc.isObject() || !doc.object().value(QStringLiteral("MetaSqlDefs")).isArray())
        throw Exception(QStringLiteral("The file does not hold visual queries."));
    // Everything is read into a scratch list first, so a broken file leaves the definitions alone.
    TatMetaSqlDefs loaded(nullptr);
    for (const QJsonValue& dv : doc.object().value(QStringLiteral("MetaSqlDefs")).toArray()) {
        // A single non-object entry rejects the whole file, and by then nothing in this collection
        // has been changed.
        if (!dv.isObject())
            throw Exception(QStringLiteral("The file does not hold visual queries."));
        const QJsonObject o = dv.toObject();
        TatMetaSqlDef* def = loaded.Add();
        def->SetTitle(o.value(QStringLiteral("Title")).toString(NewVisualQueryTitle()));
        MetaSQLFromJsonObject(*def->MetaSql(), o.value(QStringLiteral("MetaSql")).toObject());
        for (const QJsonValue& pv : o.value(QStringLiteral("ParamDefs")).toArray())
            paramDefFromJson(*def->ParamDefs().Add(), pv.toObject());
    }
    // The swap is bracketed by BeginUpdate and EndUpdate. The definitions are re-added and copied
    // so that their models are made by this collection, with its owner, names and ConfigureModel
    // hook, rather than kept from the unparented scratch models.
    BeginUpdate();
    Clear();
    for (int i = 0; i < loaded.Count(); ++i) {
        TatMetaSqlDef* def = Add();
        def->CopyFrom(*loaded[i]);
    }
    EndUpdate();
}

void TatMetaSqlDefs::SaveToFile(const QString& path) {
    // Written aside and renamed, so a failed save never leaves half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(SaveToJson()) < 0 || !file.commit())
        throw Exception(QStringLiteral("Cannot write the visual queries to \"%1\".").arg(path));
}

void TatMetaSqlDefs::LoadFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read the visual queries from \"%1\".").arg(path));
    LoadFromJson(file.readAll());
}
