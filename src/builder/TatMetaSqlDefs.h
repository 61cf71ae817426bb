#pragma once

#include "builder/TatParamDefs.h"
#include "platform/TOwnedCollection.h"
#include "querymodel/TatMetaSQL.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <functional>

class IPrompts;
class TatMetaSqlDefs;

// A query model owned by the visual query (its QObject parent), named for saving.
class TatInternalMetaSql : public TatMetaSQL {
    Q_OBJECT
public:
    using TatMetaSQL::TatMetaSQL;
};

// One visual query: a title, a query model and parameter definitions.
class TatMetaSqlDef : public TCollectionItem {
public:
    TatMetaSqlDef();
    ~TatMetaSqlDef() override;

    const QString& Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }
    // Created on first use, owned by the visual query and named "MetaSql<n>".
    TatInternalMetaSql* MetaSql();
    TatInternalMetaSql* ExistingMetaSql() const { return model_.data(); }
    // Copies into the definition's model.
    void SetMetaSql(const TatMetaSQL& source);
    // The model's component name, "empty" when there is none.
    QString MetaSQLName() const;
    TatParamDefs& ParamDefs() { return paramDefs_; }
    const TatParamDefs& ParamDefs() const { return paramDefs_; }

    TatMetaSqlDefs* Definitions() const;
    // Title, parameter definitions and the model.
    void CopyFrom(TatMetaSqlDef& source);

private:
    QString title_;
    QPointer<TatInternalMetaSql> model_;
    TatParamDefs paramDefs_{this};
};

// The visual query's definitions. The owner is the component that parents the models; the hooks give
// new models the component's settings and show errors met while building them.
class TatMetaSqlDefs : public TOwnedCollection<TatMetaSqlDef> {
public:
    explicit TatMetaSqlDefs(QObject* owner = nullptr) : owner_(owner) {}

    QObject* Owner() const { return owner_; }
    std::function<void(TatMetaSQL& model)> ConfigureModel;
    std::function<void(const QString& message)> ShowError;

    // A fresh model parented by the owner; named ("MetaSql" and the first free number) when asked.
    TatInternalMetaSql* CreateModel(bool named);
    TatMetaSqlDef* FindByTitle(const QString& title, const TatMetaSqlDef* except = nullptr) const;

    // The actions of the query menu; each returns the definition to select, or null for none.
    TatMetaSqlDef* NewDefinition();
    TatMetaSqlDef* DuplicateDefinition(TatMetaSqlDef& current, IPrompts& prompts);
    TatMetaSqlDef* DeleteDefinition(TatMetaSqlDef& current, IPrompts& prompts);

    // Every definition with its model and parameter definitions, as JSON.
    QByteArray SaveToJson();
    // Replaces the definitions by a saved set. Raises Exception for text that is not one; the
    // definitions stay as they were then.
    void LoadFromJson(const QByteArray& json);
    // The same through a file; failures to read or write raise Exception with the file's name.
    void SaveToFile(const QString& path);
    void LoadFromFile(const QString& path);

protected:
    // A definition added to a component's list gets its model at once.
    void Notify(TCollectionItem* item, TCollectionNotification action) override;

private:
    QObject* owner_;
};

// The default title of a definition.
QString NewVisualQueryTitle();
