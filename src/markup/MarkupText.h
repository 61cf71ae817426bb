#pragma once

#include "platform/TColor.h"

#include <QString>
#include <QStringList>

// String operations on mini-HTML markup: plain text, anchors, embedded controls, escaping, colours.

// Plain text: "<BR>" and "<HR>" (any case) become CR LF, then every tag is removed. A "<" without a
// ">" after it keeps the rest as it is. Entities stay. With removeHiddenBlocks (the list box's
// variant), whole "<z>".."</z>" and then "<Z>".."</Z>" blocks go before the other tags.
QString StripMarkup(const QString& markup, bool removeHiddenBlocks = false);

struct TAnchorText {
    bool Found = false;
    QString Text;
};
// Text of the first anchor whose href equals target (case ignored): from the end of its tag to the
// next "<".
TAnchorText GetAnchorText(const QString& markup, const QString& target);

// Replaces the text of the anchor `target` (the first ">" + old text + "</A" after its href) by
// newText. Returns whether the markup changed.
bool SetAnchorText(QString& markup, const QString& target, const QString& newText);

struct TAnchorAttributes {
    bool Found = false;
    QString Text;
    QString Class; // upper-cased
    QString Props;
    QString Hint;
};
TAnchorAttributes GetAnchorAttributes(const QString& markup, const QString& target);

// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;", '"' -> "&quot;".
QString EncodeMarkupText(const QString& text);
// The reverse, letter case significant; "&amp;" is decoded last so that encoded text comes back as it was.
QString DecodeMarkupText(const QString& text);

// Parts between "|" characters; empty parts are kept except an empty last one.
QStringList SplitBarList(const QString& text);

// Rewrites the first CONTROL tag whose ID equals id (case significant) with the new value.
// Returns whether a tag was rewritten; the markup is unchanged when none matches.
bool SetControlValue(QString& markup, const QString& id, const QString& value);

// "clRed", "clWindow" ... (case ignored); unknown names give 0 (black).
TColor ColorFromName(const QString& name);
// "#RRGGBB"; a component with fewer than two characters counts as 0.
TColor ColorFromHex(const QString& text);

// Reads an integer prefix at `from`: leading spaces, optional sign, decimal digits or hexadecimal
// after "$" or "0x". Stops at the first other character. `valid` tells whether the whole rest was
// a number.
int ReadMarkupNumber(const QString& text, qsizetype from = 0, bool* valid = nullptr);

// Value of attribute `name` in a tag: the name (case ignored, not part of a longer word), "=", and
// a value in double quotes (or up to the next space or ">" without quotes). Returns whether found;
// `at` receives the value's position.
bool FindMarkupAttribute(const QString& tag, QLatin1String name, QString* value, qsizetype* at = nullptr);
