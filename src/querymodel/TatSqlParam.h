/*
 * Declares a query parameter that adds a caption and an active flag to TParam, and a parameter
 * list tied to an owning query. The list's NewParam factory creates TatSqlParam items, and the
 * accessors rely on that when they cast the TParam pointers they get back. The owner pointer is
 * only stored and returned, never freed here. Plain TParam sources copy into a TatSqlParam without
 * touching its caption or flag.
 */
#pragma once

#include "dataaccess/TParams.h"

class TatMetaSQL;

// A query parameter: a data-access parameter with a caption and an active flag.
class TatSqlParam : public TParam {
public:
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& caption) { caption_ = caption; }
    bool Active() const { return active_; }
    void SetActive(bool active) { active_ = active; }

    void Assign(const TParam& source) override;
    // Value, data type, caption and active flag.
    void AssignValue(const TParam& source) override;

private:
    QString caption_;
    // New parameters start active until SetActive or a copy from another TatSqlParam changes it.
    bool active_ = true;
};

class TatSQLParams : public TParams {
public:
    explicit TatSQLParams(TatMetaSQL* owner) : owner_(owner) {}
    TatMetaSQL* Owner() const { return owner_; }

    TatSqlParam* Items(int index) const { return static_cast<TatSqlParam*>(TParams::Items(index)); }
    TatSqlParam* operator[](int index) const { return Items(index); }
    TatSqlParam* Add() { return static_cast<TatSqlParam*>(TParams::Add()); }
    TatSqlParam* FindParam(const QString& name) const {
        return static_cast<TatSqlParam*>(TParams::FindParam(name));
    }
    TatSqlParam* ParamByName(const QString& name) const {
        return static_cast<TatSqlParam*>(TParams::ParamByName(name));
    }

protected:
    // Every item the base list creates comes from here, which is what the static casts in the
    // accessors above depend on.
    std::unique_ptr<TParam> NewParam() const override { return std::make_unique<TatSqlParam>(); }

private:
    TatMetaSQL* owner_;
};
