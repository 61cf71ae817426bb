/*
 * Implements statement parameters. TParam holds a name, a field type and a QVariant value; its
 * readers convert leniently and its writers also set the type. TParams owns the items and finds
 * them by case-folded name through a hash that is rebuilt only when NamesRevision changes; a
 * rename bumps that revision through the item's list. The shared scanner finds :name references in
 * SQL text, which ParseSQL turns into "?" markers and can create as parameters.
 */
#include "dataaccess/TParams.h"

#include "platform/Exception.h"

#include <QLocale>

namespace {

bool isQuote(QChar c) {
    return c == u'\'' || c == u'"' || c == u'`';
}

// Only these characters end an unquoted name, so ":id)" yields "id", while ":id=1" yields "id=1".
bool endsName(QChar c) {
    return c == u' ' || c == u',' || c == u';' || c == u')' || c == u'\r' || c == u'\n';
}

// SetAsString keeps these types instead of forcing ftString.
bool isTextType(TFieldType type) {
    return type == ftString || type == ftFixedChar || type == ftWideString || type == ftMemo ||
           type == ftFmtMemo || type == ftWideMemo || type == ftFixedWideChar;
}

// Gives SetValue the type for a parameter that has none yet; any other stored type leaves it
// ftUnknown.
TFieldType typeOfVariant(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return ftString;
    case QMetaType::Bool:
        return ftBoolean;
    case QMetaType::Int:
    case QMetaType::UInt:
        return ftInteger;
    case QMetaType::Short:
    case QMetaType::UShort:
        return ftSmallint;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return ftLargeint;
    case QMetaType::Double:
    case QMetaType::Float:
        return ftFloat;
    case QMetaType::QDate:
        return ftDate;
    case QMetaType::QTime:
        return ftTime;
    case QMetaType::QDateTime:
        return ftDateTime;
    case QMetaType::QByteArray:
        return ftBytes;
    default:
        return ftUnknown;
    }
}

// Text typed by a user: ISO first, then the locale's own short and long forms.
QDateTime dateTimeFromText(const QString& text) {
    const QString t = text.trimmed();
    QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
    if (dt.isValid())
        return dt;
    const QDate d = QDate::fromString(t, Qt::ISODate);
    if (d.isValid())
        return QDateTime(d, QTime(0, 0));
    const QLocale locale;
    for (auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
        dt = locale.toDateTime(t, format);
        if (dt.isValid())
            return dt;
        const QDate ld = locale.toDate(t, format);
        if (ld.isValid())
            return QDateTime(ld, QTime(0, 0));
    }
    // An invalid QDateTime means that no form matched; AsDateTime turns it into an error.
    return {};
}

// Shared scanner of ParamNames and ParseSQL.
QString scanParams(const QString& text, QStringList* names) {
    // Copies the text character by character, writing "?" for each reference; with names null,
    // only the rewritten text is produced.
    QString out;
    out.reserve(text.size());
    QChar quote;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        // Inside quotes every character is copied until the same quote character appears. A
        // doubled quote, as in 'it''s', closes and reopens the span, so the whole literal stays
        // free of parameters.
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            ++i;
            continue;
        }
        if (isQuote(c)) {
            quote = c;
            out += c;
            ++i;
            continue;
        }
        if (c != u':') {
            out += c;
            ++i;
            continue;
        }
        // "a::b" becomes "a:b", and the second colon cannot start a name.
        if (i + 1 < n && text[i + 1] == u':') {
            out += u':';
            i += 2;
            continue;
        }
        QString name;
        qsizetype next = i + 1;
        // A quoted name such as :"my id" gives "my id"; without a closing quote, the name runs to
        // the end of the text.
        if (next < n && isQuote(text[next])) {
            const QChar q = text[next];
            qsizetype close = text.indexOf(q, next + 1);
            if (close < 0)
                close = n;
            name = text.mid(next + 1, close - next - 1);
            next = qMin(close + 1, n);
        } else {
            while (next < n && !endsName(text[next]))
                ++next;
            name = text.mid(i + 1, next - i - 1);
        }
        // A colon followed at once by a terminator, or by empty quotes, is copied as it is, and
        // scanning resumes just after it.
        if (name.isEmpty()) {
            out += c;
            ++i;
            continue;
        }
        // Repeats are found ignoring case and the first spelling is kept, but each reference still
        // becomes "?": "a=:x or b=:X" gives the names [x] and two markers.
        if (names && !names->contains(name, Qt::CaseInsensitive))
            names->append(name);
        out += u'?';
        i = next;
    }
    return out;
}

} // namespace

void TParam::SetName(const QString& name) {
    name_ = name;
    // Bumping renames_ changes NamesRevision, so the list's name index is rebuilt on the next
    // lookup.
    if (TParams* list = Params())
        ++list->renames_;
}

void TParam::SetValue(const QVariant& value) {
    value_ = value;
    // The type is only inferred while it is unknown: an ftInteger parameter given a QString stays
    // ftInteger.
    if (dataType_ == ftUnknown)
        dataType_ = typeOfVariant(value);
}

QString TParam::AsString() const {
    if (value_.isNull())
        return {};
    switch (value_.typeId()) {
    case QMetaType::Bool:
        return value_.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        return QLocale().toString(value_.toDate(), QLocale::ShortFormat);
    case QMetaType::QDateTime: {
        const QDateTime dt = value_.toDateTime();
        // A date-time at midnight shows the date alone, in the user's short format.
        if (dt.time() == QTime(0, 0))
            return QLocale().toString(dt.date(), QLocale::ShortFormat);
        return QLocale().toString(dt, QLocale::ShortFormat);
    }
    default:
        return value_.toString();
    }
}

int TParam::AsInteger() const {
    if (value_.isNull())
        return 0;
    bool ok = false;
    const int v = value_.toInt(&ok);
    if (ok)
        return v;
    // A value that toInt cannot convert is parsed as a C-locale number and truncated toward zero,
    // so "3.9" gives 3.
    const double d = value_.toString().trimmed().toDouble(&ok);
    if (ok)
        return static_cast<int>(d);
    throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(value_.toString()));
}

double TParam::AsFloat() const {
    if (value_.isNull())
        return 0;
    bool ok = false;
    const double v = value_.toDouble(&ok);
    if (ok)
        return v;
    // C-locale conversion comes first and then the user's locale, so "1,5" gives 1.5 where the
    // decimal separator is a comma.
    const double local = QLocale().toDouble(value_.toString().trimmed(), &ok);
    if (ok)
        return local;
    throw Exception(QStringLiteral("'%1' is not a valid floating point value").arg(value_.toString()));
}

bool TParam::AsBoolean() const {
    if (value_.isNull())
        return false;
    // Text accepts "true" or "false" in any case, or a number, where only zero is false ("0.0" is
    // false, "2" is true); other text throws. Values that are not text use QVariant::toBool.
    if (value_.typeId() == QMetaType::QString) {
        const QString t = value_.toString().trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (ok)
            return d != 0;
        throw Exception(QStringLiteral("'%1' is not a valid boolean value").arg(t));
    }
    return value_.toBool();
}

QDateTime TParam::AsDateTime() const {
    if (value_.isNull())
        return {};
    switch (value_.typeId()) {
    case QMetaType::QDateTime:
        return value_.toDateTime();
    case QMetaType::QDate:
        return QDateTime(value_.toDate(), QTime(0, 0));
    default:
        break;
    }
    // Any other type is read as text through dateTimeFromText.
    const QDateTime dt = dateTimeFromText(value_.toString());
    if (!dt.isValid())
        throw Exception(QStringLiteral("'%1' is not a valid date").arg(value_.toString()));
    return dt;
}

QDate TParam::AsDate() const {
    return AsDateTime().date();
}

void TParam::SetAsString(const QString& value) {
    // An existing text type such as ftMemo is kept; any other type becomes ftString.
    if (!isTextType(dataType_))
        dataType_ = ftString;
    value_ = value;
}
void TParam::SetAsInteger(int value) {
    dataType_ = ftInteger;
    value_ = value;
}
void TParam::SetAsFloat(double value) {
    dataType_ = ftFloat;
    value_ = value;
}
void TParam::SetAsCurrency(double value) {
    dataType_ = ftCurrency;
    value_ = value;
}
void TParam::SetAsBoolean(bool value) {
    dataType_ = ftBoolean;
    value_ = value;
}
void TParam::SetAsDate(const QDate& value) {
    dataType_ = ftDate;
    value_ = value;
}
void TParam::SetAsDateTime(const QDateTime& value) {
    dataType_ = ftDateTime;
    value_ = value;
}

void TParam::Assign(const TParam& source) {
    name_ = source.name_;
    AssignValue(source);
}

void TParam::AssignValue(const TParam& source) {
    dataType_ = source.dataType_;
    value_ = source.value_;
}

TParams* TParam::Params() const {
    return static_cast<TParams*>(Collection());
}

TParam* TParams::CreateParam(TFieldType type, const QString& name) {
    TParam* p = Add();
    p->SetName(name);
    p->SetDataType(type);
    return p;
}

void TParams::ensureIndex() const {
    // indexedRevision_ starts at all ones, so the first lookup always builds the index.
    if (indexedRevision_ == NamesRevision())
        return;
    byName_.clear();
    maxNameLength_ = 0;
    // Iterating backwards lets earlier items overwrite later ones: with "A" at 0 and "a" at 2, the
    // key "a" maps to 0.
    for (int i = Count() - 1; i >= 0; --i) { // the first of a name wins
        byName_.insert(Items(i)->Name().toCaseFolded(), i);
        maxNameLength_ = qMax(maxNameLength_, Items(i)->Name().size());
    }
    indexedRevision_ = NamesRevision();
}

int TParams::IndexOfParam(const QString& name) const {
    ensureIndex();
    return byName_.value(name.toCaseFolded(), -1);
}

TParam* TParams::FindParam(const QString& name) const {
    const int i = IndexOfParam(name);
    return i < 0 ? nullptr : Items(i);
}

qsizetype TParams::MaxNameLength() const {
    ensureIndex();
    return maxNameLength_;
}

TParam* TParams::ParamByName(const QString& name) const {
    if (TParam* p = FindParam(name))
        return p;
    throw Exception(QStringLiteral("Parameter '%1' not found").arg(name));
}

QStringList TParams::ParamNames(const QString& text) {
    QStringList names;
    scanParams(text, &names);
    return names;
}

QString TParams::ParseSQL(const QString& text, bool doCreate) {
    QStringList names;
    const QString out = scanParams(text, &names);
    if (doCreate) {
        // Only names not yet present, ignoring case, are created, with type ftUnknown; parameters
        // the text no longer references stay as they are.
        BeginUpdate();
        for (const QString& name : names)
            if (!FindParam(name))
                CreateParam(ftUnknown, name);
        EndUpdate();
    }
    return out;
}

void TParams::AssignValues(const TParams& source) {
    for (int i = 0; i < source.Count(); ++i) {
        const TParam* from = source.Items(i);
        // Matching ignores case; source parameters without a match here are skipped, and names
        // here are unchanged.
        if (TParam* to = FindParam(from->Name()))
            to->AssignValue(*from);
    }
}

void TParams::Assign(const TParams& source) {
    // Without this check, Clear would destroy the source's items before they are copied.
    if (&source == this)
        return;
    BeginUpdate();
    Clear();
    // Add creates items through NewParam and Assign is virtual, so a subclass list copies into its
    // own item type along with its extra properties.
    for (int i = 0; i < source.Count(); ++i)
        Add()->Assign(*source.Items(i));
    EndUpdate();
}
