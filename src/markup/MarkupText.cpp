/*
 * Helpers for a small tag markup kept in plain strings. FindMarkupAttribute is the common base:
 * the anchor functions use it to find an anchor by its href, and SetControlValue uses it to find a
 * CONTROL tag by its ID. Other functions strip the tags to leave plain text, encode and decode the
 * four entities, read numbers in decimal or hex, split "|" lists, and turn colour names or hex
 * text into TColor. Every function works only on its arguments and keeps no state between calls.
 */
#include "markup/MarkupText.h"

#include <limits>

namespace {

// Used so that an attribute name only matches at the start of a word; for example, "DATAHREF="
// does not count as HREF.
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Position of the anchor `target`'s href value in the markup, with the end of its tag.
struct AnchorPos {
    qsizetype tagStart = -1;
    qsizetype hrefAt = -1;
    qsizetype tagEnd = -1; // position of the ">"
};

// Returns the first anchor whose href equals `target`, ignoring case. For `<a href="x">go</a>` and
// target "x", this gives tagStart 0, hrefAt 9 (the "x" just after the quote) and tagEnd 11.
AnchorPos findAnchor(const QString& markup, const QString& target) {
    qsizetype from = 0;
    while (true) {
        const qsizetype start = markup.indexOf(QLatin1String("<A"), from, Qt::CaseInsensitive);
        if (start < 0)
            return {};
        from = start + 2;
        // Needs whitespace after "<A", so tags such as "<ABBR" are skipped.
        if (start + 2 >= markup.size() || !markup[start + 2].isSpace())
            continue;
        const qsizetype end = markup.indexOf(QLatin1Char('>'), start);
        // A tag with no ">" ends the search with no result.
        if (end < 0)
            return {};
        const QString tag = markup.mid(start, end - start + 1);
        QString href;
        qsizetype at = -1;
        if (FindMarkupAttribute(tag, QLatin1String("HREF"), &href, &at) &&
            href.compare(target, Qt::CaseInsensitive) == 0)
            return {start, start + at, end};
        from = end + 1;
    }
}

QString replacedAll(QString text, QLatin1String from, QLatin1String to) {
    return text.replace(from, to, Qt::CaseSensitive);
}

} // namespace

// Finds the first `name` that is not preceded by a word character and is followed, after optional
// spaces, by "=". The value is either quoted, or bare up to a space or ">". `at` gets the value's
// first character within `tag`. For example, in `<CONTROL ID=a1 TYPE="edit">`, ID gives "a1" and
// TYPE gives "edit".
bool FindMarkupAttribute(const QString& tag, QLatin1String name, QString* value, qsizetype* at) {
    qsizetype from = 0;
    while (true) {
        const qsizetype pos = tag.indexOf(name, from, Qt::CaseInsensitive);
        if (pos < 0)
            return false;
        // Searching on from one past the match lets a later occurrence still be found after a
        // rejected one.
        from = pos + 1;
        if (pos > 0 && isWordChar(tag[pos - 1]))
            continue;
        qsizetype i = pos + name.size();
        while (i < tag.size() && tag[i] == QLatin1Char(' '))
            ++i;
        // A name not followed by "=" is treated as plain text, for example a word inside another
        // attribute's value.
        if (i >= tag.size() || tag[i] != QLatin1Char('='))
            continue;
        ++i;
        while (i < tag.size() && tag[i] == QLatin1Char(' '))
            ++i;
        qsizetype end;
        if (i < tag.size() && tag[i] == QLatin1Char('"')) {
            ++i;
            end = tag.indexOf(QLatin1Char('"'), i);
            // With no closing quote, the value runs to the end of the tag, without the tag's final
            // ">".
            if (end < 0)
                end = tag.endsWith(QLatin1Char('>')) ? tag.size() - 1 : tag.size();
        } else {
            end = i;
            while (end < tag.size() && tag[end] != QLatin1Char(' ') && tag[end] != QLatin1Char('>'))
                ++end;
        }
        if (value)
            *value = tag.mid(i, end - i);
        if (at)
            *at = i;
        return true;
    }
}

// Skips leading spaces, takes an optional sign, takes a "$" or "0x" prefix for hex, then reads
// digits up to the first character that is not one. " -$1F" gives -31 and is valid; "12px" gives
// 12 and is not valid; empty text gives 0 and is not valid. A negative `from` counts as 0.
int ReadMarkupNumber(const QString& text, qsizetype from, bool* valid) {
    qsizetype i = std::max<qsizetype>(0, from);
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    qint64 value = 0;
    int digits = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int d = -1;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        if (d < 0)
            break;
        ++digits;
        // Saturate instead of wrapping on absurdly long numbers.
        value = std::min<qint64>(value * base + d, qint64(std::numeric_limits<int>::max()) + 1);
    }
    if (valid)
        *valid = digits > 0 && i == n;
    if (negative)
        value = -value;
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// <BR> and <HR> become CRLF. Then, if asked, each <z>…</z> or <Z>…</Z> block is removed with its
// content; each case pair is matched only with itself. Last, every "<…>" span is dropped and the
// text between spans is kept. Entities are left encoded.
QString StripMarkup(const QString& markup, bool removeHiddenBlocks) {
    QString s = markup;
    s.replace(QLatin1String("<BR>"), QLatin1String("\r\n"), Qt::CaseInsensitive);
    s.replace(QLatin1String("<HR>"), QLatin1String("\r\n"), Qt::CaseInsensitive);
    if (removeHiddenBlocks) {
        for (const auto& [open, close] : {std::pair{QLatin1String("<z>"), QLatin1String("</z>")},
                                          std::pair{QLatin1String("<Z>"), QLatin1String("</Z>")}}) {
            qsizetype from = 0;
            while (true) {
                const qsizetype a = s.indexOf(open, from, Qt::CaseSensitive);
                if (a < 0)
                    break;
                const qsizetype b = s.indexOf(close, a + open.size(), Qt::CaseSensitive);
                // An opening tag with no closing tag after it stops the removal for that pair.
                if (b < 0)
                    break;
                s.remove(a, b + close.size() - a);
                // Scanning again from the same position finds a block that starts right where the
                // removed one was.
                from = a;
            }
        }
    }
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype lt = s.indexOf(QLatin1Char('<'), i);
        if (lt < 0) {
            out += QStringView(s).mid(i);
            break;
        }
        const qsizetype gt = s.indexOf(QLatin1Char('>'), lt + 1);
        // A "<" with no ">" after it is kept, along with all the text after it.
        if (gt < 0) {
            out += QStringView(s).mid(i);
            break;
        }
        out += QStringView(s).mid(i, lt - i);
        i = gt + 1;
    }
    return out;
}

// The text runs from the end of the anchor tag to the next "<". For `<a href="x">go</a>`, this
// gives "go". With no matching anchor, Found stays false.
TAnchorText GetAnchorText(const QString& markup, const QString& target) {
    const AnchorPos a = findAnchor(markup, target);
    if (a.tagStart < 0)
        return {};
    qsizetype end = markup.indexOf(QLatin1Char('<'), a.tagEnd + 1);
    if (end < 0)
        end = markup.size();
    return {true, markup.mid(a.tagEnd + 1, end - a.tagEnd - 1)};
}

// Finds ">old</A" from the href's position onward, so only that anchor's text is replaced. If the
// anchor's content holds a tag before "</A", nothing matches and the result is false. The result
// is also false when the new text equals the old.
bool SetAnchorText(QString& markup, const QString& target, const QString& newText) {
    const TAnchorText old = GetAnchorText(markup, target);
    if (!old.Found)
        return false;
    const AnchorPos a = findAnchor(markup, target);
    const QString find = QLatin1Char('>') + old.Text + QLatin1String("</A");
    const qsizetype pos = markup.indexOf(find, a.hrefAt, Qt::CaseInsensitive);
    if (pos < 0)
        return false;
    const QString before = markup;
    markup.replace(pos, find.size(), QLatin1Char('>') + newText + QLatin1String("</A"));
    return markup != before;
}

// Any tag that starts with "<a" counts here, with no space needed. The text runs to the next "</",
// whatever closing tag it is. Class is upper-cased. Missing attributes leave their fields empty,
// because FindMarkupAttribute writes nothing when it finds no match.
TAnchorAttributes GetAnchorAttributes(const QString& markup, const QString& target) {
    qsizetype from = 0;
    while (true) {
        const qsizetype start = markup.indexOf(QLatin1String("<a"), from, Qt::CaseInsensitive);
        if (start < 0)
            return {};
        const qsizetype end = markup.indexOf(QLatin1Char('>'), start);
        if (end < 0)
            return {};
        from = end + 1;
        const QString tag = markup.mid(start, end - start + 1);
        QString href;
        if (!FindMarkupAttribute(tag, QLatin1String("href"), &href) ||
            href.compare(target, Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype close = markup.indexOf(QLatin1String("</"), end + 1);
        // An anchor with no closing tag after it is skipped, and the search goes on with the next
        // tag.
        if (close < 0)
            continue;
        TAnchorAttributes r;
        r.Found = true;
        r.Text = markup.mid(end + 1, close - end - 1);
        FindMarkupAttribute(tag, QLatin1String("class"), &r.Class);
        r.Class = r.Class.toUpper();
        FindMarkupAttribute(tag, QLatin1String("props"), &r.Props);
        FindMarkupAttribute(tag, QLatin1String("hint"), &r.Hint);
        return r;
    }
}

// "&" goes first so the "&" of the entities made afterwards is not encoded again. For example,
// `a<b & "c"` becomes `a&lt;b &amp; &quot;c&quot;`.
QString EncodeMarkupText(const QString& text) {
    QString s = replacedAll(text, QLatin1String("&"), QLatin1String("&amp;"));
    s = replacedAll(s, QLatin1String("<"), QLatin1String("&lt;"));
    s = replacedAll(s, QLatin1String(">"), QLatin1String("&gt;"));
    return replacedAll(s, QLatin1String("\""), QLatin1String("&quot;"));
}

QString DecodeMarkupText(const QString& text) {
    // "&amp;" goes last: decoded earlier, an encoded "&quot;" typed by the user would be decoded twice.
    QString s = replacedAll(text, QLatin1String("&lt;"), QLatin1String("<"));
    s = replacedAll(s, QLatin1String("&gt;"), QLatin1String(">"));
    s = replacedAll(s, QLatin1String("&quot;"), QLatin1String("\""));
    // For example, "&amp;lt;" decodes to "&lt;" and not to "<".
    return replacedAll(s, QLatin1String("&amp;"), QLatin1String("&"));
}

// Only one empty item at the end is dropped: "a|b|" gives ["a","b"], "a||" gives ["a",""], and ""
// gives an empty list.
QStringList SplitBarList(const QString& text) {
    QStringList parts = text.split(QLatin1Char('|'));
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

// Rewrites the first CONTROL tag whose ID equals `id` exactly, case included. The whole tag is
// rebuilt, keeping only WIDTH and TYPE (with TYPE upper-cased), and "<" and ">" in the value
// become entities. Returns false when no such tag exists.
bool SetControlValue(QString& markup, const QString& id, const QString& value) {
    qsizetype from = 0;
    while (true) {
        const qsizetype start = markup.indexOf(QLatin1String("<CONTROL "), from, Qt::CaseInsensitive);
        if (start < 0)
            return false;
        qsizetype end = markup.indexOf(QLatin1Char('>'), start);
        // A tag with no ">" runs to the end of the markup.
        const qsizetype tagLen = end < 0 ? markup.size() - start : end - start + 1;
        const QString tag = markup.mid(start, tagLen);
        from = start + tagLen;
        QString tagId;
        if (!FindMarkupAttribute(tag, QLatin1String("ID"), &tagId) || tagId != id)
            continue;
        QString width, type;
        FindMarkupAttribute(tag, QLatin1String("WIDTH"), &width);
        FindMarkupAttribute(tag, QLatin1String("TYPE"), &type);
        QString v = value;
        v.replace(QLatin1Char('<'), QLatin1String("&lt;")).replace(QLatin1Char('>'), QLatin1String("&gt;"));
        const QString rewritten = QStringLiteral("<CONTROL ID=\"%1\" VALUE=\"%2\" WIDTH=\"%3\" TYPE=\"%4\">")
                                      .arg(id, v, width, type.toUpper());
        markup.replace(start, tagLen, rewritten);
        return true;
    }
}

TColor ColorFromName(const QString& name) {
    static const struct {
        const char* name;
        TColor value;
    } table[] = {
        {"clblack", clBlack},
        {"clmaroon", clMaroon},
        {"clgreen", clGreen},
        {"clolive", clOlive},
        {"clnavy", clNavy},
        {"clpurple", clPurple},
        {"clteal", clTeal},
        {"clgray", clGray},
        {"clsilver", clSilver},
        {"clred", clRed},
        {"cllime", clLime},
        {"clyellow", clYellow},
        {"clblue", clBlue},
        {"clfuchsia", clFuchsia},
        {"claqua", clAqua},
        {"clwhite", clWhite},
        {"clbackground", clBackground},
        {"clactivecaption", clActiveCaption},
        {"clinactivecaption", clInactiveCaption},
        {"clmenu", clMenu},
        {"clwindow", clWindow},
        {"clwindowframe", clWindowFrame},
        {"clmenutext", clMenuText},
        {"clwindowtext", clWindowText},
        {"clcaptiontext", clCaptionText},
        {"clactiveborder", clActiveBorder},
        {"clinactiveborder", clInactiveBorder},
        {"clappworkspace", clAppWorkSpace},
        {"clhighlight", clHighlight},
        {"clhighlighttext", clHighlightText},
        {"clbtnface", clBtnFace},
        {"clbtnshadow", clBtnShadow},
        {"clgraytext", clGrayText},
        {"clbtntext", clBtnText},
        {"clinactivecaptiontext", clInactiveCaptionText},
        {"clbtnhighlight", clBtnHighlight},
        {"cl3ddkshadow", cl3DDkShadow},
        {"cl3dlight", cl3DLight},
        {"clinfotext", clInfoText},
        {"clinfobk", clInfoBk},
    };
    // The lookup ignores case, so "clRed" and "CLRED" both give clRed. A name not in the table
    // gives clBlack.
    const QString lower = name.toLower();
    for (const auto& entry : table)
        if (lower == QLatin1String(entry.name))
            return entry.value;
    return clBlack;
}

TColor ColorFromHex(const QString& text) {
    // Reads two hex digits each at offsets 1, 3 and 5, so the first character, such as "#", is
    // skipped. "#FF8000" gives 255, 128, 0. A pair that runs past the end counts as 0, so "#FF"
    // gives 255, 0, 0.
    auto component = [&text](qsizetype at) -> int {
        if (at + 2 > text.size())
            return 0;
        int v = 0;
        for (qsizetype i = at; i < at + 2; ++i) {
            // A character that is not a hex digit counts as 0, because toInt returns 0 when it
            // fails.
            const int d = QStringView(text).mid(i, 1).toInt(nullptr, 16);
            v = v * 16 + d;
        }
        return v;
    };
    return RGBColor(component(1), component(3), component(5));
}
