#pragma once

#include <QByteArray>
#include <QJsonObject>

class TatMetaSQL;

// The saved form of a query model: persisted properties only, values equal to their defaults left
// out, dialect settings only for the custom dialect.

// Text with the properties in their declared order.
QByteArray MetaSQLToJson(const TatMetaSQL& query);
// The same content as an object (JSON objects do not keep their key order).
QJsonObject MetaSQLToJsonObject(const TatMetaSQL& query);
// Replaces the query's content with a saved form: the dialect first, then the collections, then the
// custom settings. Raises Exception for text that is not a saved query.
void MetaSQLFromJson(TatMetaSQL& query, const QByteArray& json);
void MetaSQLFromJsonObject(TatMetaSQL& query, const QJsonObject& object);
