/*
 * Shared helpers for the parser tests. An engine choice is turned into the parser's Interpreted
 * and Memoise flags, and also into a label for naming parameterised tests. A node tree and a parse
 * result are dumped as text for comparisons and failure messages.
 */
#pragma once

#include "parser/TatBaseParser.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

namespace parsertest {

enum class Engine { Interpreted, Compiled, Memoised };

inline const char* engineName(Engine e) {
    switch (e) {
    case Engine::Interpreted:
        return "Interpreted";
    case Engine::Compiled:
        return "Compiled";
    default:
        return "Memoised";
    }
}

// Compiled is the case where both flags end up false; Memoised sets only Memoise.
inline void useEngine(TatBaseParser& p, Engine e) {
    p.Interpreted = e == Engine::Interpreted;
    p.Memoise = e == Engine::Memoised;
}

// Kind[start,end](children...) for a whole tree.
inline QString dumpTree(const TNoTerminalNode* node) {
    QString s = QStringLiteral("%1[%2,%3]").arg(node->Kind).arg(node->StartPos).arg(node->EndPos);
    if (node->Count()) {
        s += u'(';
        for (int i = 0; i < node->Count(); ++i) {
            if (i)
                s += u' ';
            s += dumpTree(node->Child(i));
        }
        s += u')';
    }
    return s;
}

inline QString dumpResult(const TParseResult& r) {
    return QStringLiteral("status=%1 expected=%2 pos=%3 ruleText=%4 errRule=%5 errPos=%6 errStatus=%7")
        .arg(r.Status)
        .arg(int(r.ExpectedChar))
        .arg(r.Position)
        .arg(r.RuleTextIndex)
        .arg(r.ErrorRule)
        .arg(r.ErrorPosition)
        .arg(r.ErrorStatus);
}

} // namespace parsertest

// Lets gtest print QString values in failed expectations as quoted text instead of its default
// form; it sits in Qt's namespace so argument-dependent lookup finds it.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE
