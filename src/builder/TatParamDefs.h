#pragma once

#include "dataaccess/TFieldType.h"
#include "platform/TOwnedCollection.h"
#include "querymodel/TatParamType.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class TatMetaSQL;
class TatInternalMetaSql;
class TatMetaSqlDef;
class TatParamDef;
class TatParamListItem;

// The words the tree shows for each editor kind, in TatParamType order.
const QStringList& ParamTypeWords();

// One assignment of a choice: "name=value".
class TatParamValue : public TCollectionItem {
public:
    const QString& Text() const { return text_; }
    void SetText(const QString& text) { text_ = text; }
    // The text before the first "=", or the whole text.
    QString Name() const;
    // The text after the first "=".
    QString Value() const;
    void SetName(const QString& name) { text_ = name + u'=' + Value(); }
    void SetValue(const QString& value) { text_ = Name() + u'=' + value; }

private:
    QString text_ = QStringLiteral("=");
};

class TatParamValues : public TOwnedCollection<TatParamValue, TatParamListItem> {
public:
    using TOwnedCollection::TOwnedCollection;
    void CopyFrom(const TatParamValues& source);
};

// A choice of a choose or check list; item 0 holds the assignments applied whatever is picked.
class TatParamListItem : public TCollectionItem {
public:
    TatParamListItem();
    const QString& Text() const { return text_; }
    void SetText(const QString& text) { text_ = text; }
    TatParamValues& ParamValues() { return values_; }
    const TatParamValues& ParamValues() const { return values_; }
    void CopyFrom(const TatParamListItem& source);

private:
    QString text_;
    TatParamValues values_;
};

class TatParamListItems : public TOwnedCollection<TatParamListItem, TatParamDef> {
public:
    using TOwnedCollection::TOwnedCollection;
    void CopyFrom(const TatParamListItems& source);
};

// What a shown parameter editor gives its definition (the widget shell implements it).
class IParamEditor {
public:
    virtual ~IParamEditor() = default;
    virtual QVariant Value() const = 0;
    virtual void SetValue(const QVariant& value) = 0;
    virtual QString Text() const = 0;
    virtual void SetText(const QString& text) = 0;
    // Shows the editor as holding a value or not.
    virtual void SetActiveLook(bool active) = 0;
};

// How the user supplies the value of one query parameter.
class TatParamDef : public TCollectionItem {
public:
    TatParamDef();
    ~TatParamDef() override;

    const QString& Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& caption) { caption_ = caption; }
    TatParamType ParamType() const { return paramType_; }
    void SetParamType(TatParamType type) { paramType_ = type; }
    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType type) { dataType_ = type; }
    TatParamListItems& ListItems() { return listItems_; }
    const TatParamListItems& ListItems() const { return listItems_; }
    bool Active() const { return active_; }
    void SetActive(bool active) { active_ = active; }
    int Width() const { return width_; }
    void SetWidth(int width) { width_ = width; }

    // Through the editor when one is shown, else the saved value and text.
    QVariant Value() const;
    void SetValue(const QVariant& value);
    QString Text() const;
    void SetText(const QString& text);

    // The stored query text; a distinct list without one gets it generated once from the field its
    // parameter is compared with (names written as the dialect delimits them).
    QString MetaSqlStr();
    const QString& StoredMetaSqlStr() const { return metaSqlStr_; }
    void SetMetaSqlStr(const QString& sql) { metaSqlStr_ = sql; }
    // The query of a distinct or query list, created from MetaSqlStr on first use; null otherwise.
    TatMetaSQL* MetaSql();
    bool HasMetaSql() const;
    // Copies into the existing model, creating it first when the type has one.
    void SetMetaSql(const TatMetaSQL& source);

    IParamEditor* Editor() const { return editor_; }
    // The shell attaches its editor and detaches it (after SaveEditor) before freeing it.
    void AttachEditor(IParamEditor* editor) { editor_ = editor; }
    // Keeps the editor's value and text for when no editor exists.
    void SaveEditor();
    void DetachEditor() { editor_ = nullptr; }

    TatMetaSqlDef* Definition() const;
    void CopyFrom(const TatParamDef& source);

    // A reference that reads null once this definition is destroyed, for holders that may outlive it.
    class Ref {
    public:
        Ref() = default;
        explicit Ref(const TatParamDef& def) : life_(def.life_), def_(const_cast<TatParamDef*>(&def)) {}
        TatParamDef* get() const { return life_.expired() ? nullptr : def_; }

    private:
        std::weak_ptr<const bool> life_;
        TatParamDef* def_ = nullptr;
    };

private:
    QString name_;
    QString caption_;
    TatParamType paramType_ = ptFreeEdit;
    TFieldType dataType_ = ftString;
    TatParamListItems listItems_;
    bool active_ = true;
    QString metaSqlStr_;
    int width_ = 80;
    QVariant savedValue_;
    QString savedText_;
    IParamEditor* editor_ = nullptr;
    QPointer<TatInternalMetaSql> model_;
    std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);
};

class TatParamDefs : public TOwnedCollection<TatParamDef, TatMetaSqlDef> {
public:
    using TOwnedCollection::TOwnedCollection;
    void CopyFrom(const TatParamDefs& source);
};

// Gives a text to the model's parameter of that name by the special words ("off", "null", "today",
// "=other", ...). Returns whether the parameter is active afterwards; false when there is none.
// Raises Exception when the text does not convert to the parameter's type.
bool SetParamValue(TatMetaSQL& model, const QString& name, const QString& text);

// The parameter names that switched-on editors give values to (their own, or their choices').
QStringList ParamNamesWithEditor(const TatParamDefs& defs);

// Clears every parameter of the model, then gives each definition's values to it in order, showing
// each shown editor active or not.
void ApplyParamValues(TatParamDefs& defs, TatMetaSQL& model);

// The choices of a choose or check list value: a choose list's chosen choice index, a check list's
// checked choices in order.
QList<int> ChosenChoices(const TatParamDef& def, const QVariant& value);
// A check list's value for the checked choices ("[a,b]", as the check-list edit writes it), null when
// none.
QVariant CheckListValue(const TatParamDef& def, const QList<int>& checked);
