/*
 * Copies a parameter's base state through TParam, then also its caption and active flag when the
 * source is itself a TatSqlParam.
 */
#include "querymodel/TatSqlParam.h"

void TatSqlParam::Assign(const TParam& source) {
    TParam::Assign(source);
    if (const auto* p = dynamic_cast<const TatSqlParam*>(&source)) {
        caption_ = p->caption_;
        active_ = p->active_;
    }
}

void TatSqlParam::AssignValue(const TParam& source) {
    TParam::AssignValue(source);
    if (const auto* p = dynamic_cast<const TatSqlParam*>(&source)) {
        caption_ = p->caption_;
        active_ = p->active_;
    }
}
