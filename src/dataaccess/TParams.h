#pragma once

#include "dataaccess/TFieldType.h"
#include "platform/TOwnedCollection.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>

class TParams;

// One named parameter of a statement: a data type and a value (null when cleared).
class TParam : public TCollectionItem {
public:
    TParam() = default;

    const QString& Name() const { return name_; }
    void SetName(const QString& name);
    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType type) { dataType_ = type; }

    const QVariant& Value() const { return value_; }
    // A value given without a type of its own types the parameter after it.
    void SetValue(const QVariant& value);
    bool IsNull() const { return value_.isNull(); }
    void Clear() { value_ = QVariant(); }

    // Readers convert the value; a null value reads as empty text, zero or false.
    QString AsString() const;
    int AsInteger() const;
    double AsFloat() const;
    double AsCurrency() const { return AsFloat(); }
    bool AsBoolean() const;
    QDate AsDate() const;
    QDateTime AsDateTime() const;

    // Writers store the value and set the matching data type.
    void SetAsString(const QString& value);
    void SetAsInteger(int value);
    void SetAsFloat(double value);
    void SetAsCurrency(double value);
    void SetAsBoolean(bool value);
    void SetAsDate(const QDate& value);
    void SetAsDateTime(const QDateTime& value);

    // Copies name, type and value; subclasses add their own properties.
    virtual void Assign(const TParam& source);
    // Copies type and value only, as value assignment between lists does.
    virtual void AssignValue(const TParam& source);

    TParams* Params() const;

private:
    QString name_;
    TFieldType dataType_ = ftUnknown;
    QVariant value_;
};

// An ordered list of parameters; names are looked up ignoring case.
class TParams : public TCollection {
public:
    TParams() = default;

    TParam* Items(int index) const { return static_cast<TParam*>(ItemAt(index)); }
    TParam* operator[](int index) const { return Items(index); }
    TParam* Add() { return static_cast<TParam*>(InsertOwned(NewParam(), Count())); }
    TParam* CreateParam(TFieldType type, const QString& name);

    // The first parameter of that name, ignoring case, or null.
    TParam* FindParam(const QString& name) const;
    // The position of that parameter, or -1.
    int IndexOfParam(const QString& name) const;
    // As FindParam, but a missing parameter is an error.
    TParam* ParamByName(const QString& name) const;

    // Names referenced in a statement as :name, in order of appearance and without repeats: a colon
    // not doubled and outside quoted text, followed by a name ending at a blank, ",", ";", ")" or the
    // end; a name in quotes loses them. "::" stands for a literal colon.
    static QStringList ParamNames(const QString& text);
    // Creates the parameters a statement references (when doCreate) and returns the text with each
    // reference replaced by "?" and "::" by ":".
    QString ParseSQL(const QString& text, bool doCreate);

    // For every parameter of the source that exists here by name, copies its value (and type).
    void AssignValues(const TParams& source);
    // Makes this list a copy of the source.
    void Assign(const TParams& source);

    // The length of the longest name.
    qsizetype MaxNameLength() const;
    // Changes whenever a parameter is added, removed, moved or renamed; caches keyed on names compare it.
    quint64 NamesRevision() const { return (quint64(Revision()) << 32) | renames_; }

protected:
    // Lists of parameter subclasses create their own items.
    virtual std::unique_ptr<TParam> NewParam() const { return std::make_unique<TParam>(); }

private:
    friend class TParam;
    unsigned renames_ = 0;
    mutable quint64 indexedRevision_ = ~quint64(0);
    void ensureIndex() const;
    mutable QHash<QString, int> byName_;
    mutable qsizetype maxNameLength_ = 0;
};
