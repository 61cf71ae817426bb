/*
 * Helpers for the editor tests. The PrintTo overloads give GoogleTest readable failure output for
 * QString and QStringList. TypeKeys turns a short key script into the KeyDown, KeyPress and KeyUp
 * calls a keyboard would cause on a TAdvCustomMemo. TestMemo is an editor with its own in-memory
 * clipboard and optional starting lines. A test builds a TestMemo, drives it with TypeKeys, then
 * checks Text() and Caret().
 */
#pragma once

#include "editor/TAdvCustomMemo.h"
#include "editor/TMemoClipboard.h"

#include <QString>
#include <QStringList>
#include <ostream>

// GoogleTest uses a PrintTo overload for a type when it prints a failed assertion, so QString
// values show as quoted text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{';
    for (const QString& s : l)
        *os << '"' << s.toStdString() << "\" ";
    *os << '}';
}

// Types a key script into an editor, as the keyboard would deliver it: plain characters are typed
// (key down, then the character); {Name} or {Mod+Mod+Name} presses a key, e.g. {Enter}, {Ctrl+Y},
// {Shift+Left}, {Alt+Back}. A literal brace is typed as {{}.
inline void TypeKeys(TAdvCustomMemo& memo, const QString& script) {
    // One keystroke: KeyDown, then KeyPress only when a character is given, then KeyUp. key is set
    // from vkCode again before KeyUp, so KeyUp gets the original code whatever KeyDown left in
    // key.
    auto press = [&memo](int vkCode, TShiftState shift, QChar ch) {
        int key = vkCode;
        memo.KeyDown(key, shift);
        if (!ch.isNull()) {
            QChar c = ch;
            memo.KeyPress(c);
        }
        key = vkCode;
        memo.KeyUp(key, shift);
    };
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script[i];
        // Handles a plain character, or the escape "{{}", which types '{'. For "a{{}b", i is 1 at
        // the escape, becomes 3, and the loop's ++i moves on to 'b'.
        if (c != QLatin1Char('{') || script.mid(i, 3) == QLatin1String("{{}")) {
            if (c == QLatin1Char('{'))
                i += 2;
            // Letters send their uppercase code ('q' sends 0x51), and only uppercase letters add
            // Shift. Digits and space send their own code, and anything else sends the punctuation
            // code; the character itself is always typed.
            int code = 0xBA; // a punctuation key
            if (c.isLetter())
                code = c.toUpper().unicode();
            else if (c.isDigit() || c == QLatin1Char(' '))
                code = c.unicode();
            press(code, c.isUpper() ? ssShift : 0, c);
            continue;
        }
        // A named key is the text between '{' and the next '}', split on '+'. The last part is the
        // key and the others are modifiers, and any modifier that is not Shift or Ctrl counts as
        // Alt. Setting i to end makes the loop resume after the '}'.
        const qsizetype end = script.indexOf(QLatin1Char('}'), i);
        QStringList parts = script.mid(i + 1, end - i - 1).split(QLatin1Char('+'));
        i = end;
        const QString name = parts.takeLast();
        TShiftState shift = 0;
        for (const QString& m : parts)
            shift |= m == QLatin1String("Shift") ? ssShift : m == QLatin1String("Ctrl") ? ssCtrl : ssAlt;
        const bool ctrl = shift & ssCtrl, alt = shift & ssAlt;
        // The character sent depends on the modifiers: Ctrl+Tab sends none, Back sends 8,
        // Ctrl+Back 127 and Alt+Back none, and movement and editing keys send none. {Ctrl+Y} sends
        // code 'Y' with the control character 'Y' - 64 = 25. Any other one-character name sends
        // its own code and no character.
        if (name == QLatin1String("Enter"))
            press(vk::Return, shift, QChar(13));
        else if (name == QLatin1String("Tab"))
            press(vk::Tab, shift, ctrl ? QChar() : QChar(9));
        else if (name == QLatin1String("Back"))
            press(vk::Back, shift, alt ? QChar() : ctrl ? QChar(127) : QChar(8));
        else if (name == QLatin1String("Esc"))
            press(vk::Escape, shift, QChar(27));
        else if (name == QLatin1String("Del"))
            press(vk::Delete, shift, QChar());
        else if (name == QLatin1String("Ins"))
            press(vk::Insert, shift, QChar());
        else if (name == QLatin1String("Left"))
            press(vk::Left, shift, QChar());
        else if (name == QLatin1String("Right"))
            press(vk::Right, shift, QChar());
        else if (name == QLatin1String("Up"))
            press(vk::Up, shift, QChar());
        else if (name == QLatin1String("Down"))
            press(vk::Down, shift, QChar());
        else if (name == QLatin1String("Home"))
            press(vk::Home, shift, QChar());
        else if (name == QLatin1String("End"))
            press(vk::End, shift, QChar());
        else if (name == QLatin1String("PgUp"))
            press(vk::Prior, shift, QChar());
        else if (name == QLatin1String("PgDn"))
            press(vk::Next, shift, QChar());
        else if (name.size() == 1 && ctrl && name[0].isLetter())
            press(name[0].toUpper().unicode(), shift, QChar(name[0].toUpper().unicode() - 64));
        else
            press(name[0].unicode(), shift, QChar());
    }
}

// An editor with an in-memory clipboard and the given text.
struct TestMemo : TAdvCustomMemo {
    // The clipboard is installed before any lines are set. An empty list leaves the editor with
    // the text it starts with.
    explicit TestMemo(const QStringList& lines = {}) {
        SetClipboard(&clipboard);
        if (!lines.isEmpty())
            SetLines(lines);
    }
    // Text copies the current lines. Caret puts the column in x and the row in y.
    QStringList Text() const { return Lines().ToStringList(); }
    QPoint Caret() const { return QPoint(CaretX(), CaretY()); }
    TMemoryClipboard clipboard;
};
