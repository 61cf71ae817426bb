#pragma once

#include "platform/Exception.h"
#include "platform/TOwnedCollection.h"
#include "platform/TStrings.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TatBaseParser;
class TNoTerminalNode;
class TInclude;

namespace atparser_detail {
struct Expr;
struct Element;
struct MemoTable;
struct NodeArena;
struct StepOut;
} // namespace atparser_detail

// A fault in a grammar, found when the parser reaches the faulty construct.
class EParserError : public Exception {
public:
    using Exception::Exception;
};

enum TParseStatus : std::uint8_t {
    psRunning = 0, // never leaves the engine
    psComplete = 1,
    psEndOfInput = 2,
    psPartial = 3,
    psMismatch = 4,
};

struct TParseResult {
    std::uint8_t Status = psRunning;
    char16_t ExpectedChar = 0;
    int Position = 0;
    int RuleTextIndex = 0;
    int ErrorRule = 0;
    int ErrorPosition = 0;
    std::uint8_t ErrorStatus = psRunning;
    // The parse stopped because rules nested deeper than MaxRuleDepth at ErrorPosition.
    bool TooDeep = false;
};

// The nodes matched directly inside a rule, in order, owned. A long statement has millions of nodes,
// so the list is 32 bits wide: nothing, the arena number of a lone node, or the number of a block
// holding the numbers of several. It lives only inside a node of a parser's arena.
class TNoTerminalNodes {
public:
    TNoTerminalNodes(const TNoTerminalNodes&) = delete;
    TNoTerminalNodes& operator=(const TNoTerminalNodes&) = delete;

    int Count() const { return ref_ == 0 ? 0 : (ref_ & 1) ? 1 : blockCount(); }
    TNoTerminalNode* Items(int index) const;
    TNoTerminalNode* operator[](int index) const { return Items(index); }
    // Frees the subtree of the node at `index`.
    void Delete(int index);
    void Clear();

private:
    friend class TNoTerminalNode;
    friend class TatBaseParser;
    TNoTerminalNodes() = default;
    void checkIndex(int index) const;
    int blockCount() const;

    std::uint32_t ref_ = 0;
};

// One matched rule; it owns the nodes of the rules matched directly inside it. Nodes live in chunks
// of their parser's arena, which also knows each node's parser, so that a node takes 16 bytes.
class TNoTerminalNode {
public:
    TNoTerminalNode(const TNoTerminalNode&) = delete;
    TNoTerminalNode& operator=(const TNoTerminalNode&) = delete;

    std::int16_t Kind = 0; // rule number

private:
    std::uint16_t include_ : 15 = 0;   // 1-based slot in the parser's include table, 0 for none
    std::uint16_t remembered_ : 1 = 0; // a remembered outcome may name the node

public:
    int StartPos = -1;
    int EndPos = -1;
    TNoTerminalNodes Children;

    TatBaseParser* Parser() const;
    // The included input buffer the node was read from, or null for the parser's input.
    TInclude* Include() const;
    int Count() const { return Children.Count(); }
    TNoTerminalNode* Child(int index) const { return Children.Items(index); }
    // The characters from StartPos to EndPos of the node's buffer.
    QString Text() const;

private:
    friend class TatBaseParser;
    friend struct atparser_detail::NodeArena;
    TNoTerminalNode() = default;
};

// One grammar rule.
class TNoTerminal : public TCollectionItem {
public:
    QString Name;
    QString Body;   // rule names replaced by rule numbers
    QString Source; // as written
    std::function<bool(TNoTerminalNode*)> OnAccept;
    std::function<bool(TNoTerminalNode*, int)> OnCharTest;
    // Set when OnAccept and OnCharTest depend only on the node's text and the position and change
    // nothing; the parser may then reuse this rule's earlier outcome at the same position.
    bool HooksArePure = false;
};

class TNoTerminals : public TOwnedCollection<TNoTerminal, TatBaseParser> {
public:
    using TOwnedCollection::TOwnedCollection;
    // Case-insensitive; -1 when absent.
    int IndexOf(const QString& name) const;
};

class TSyntaxComment : public TCollectionItem {
public:
    QString OpenText;
    QString CloseText;
    QString PrecedingChars; // empty: any character may stand before OpenText
};

class TSyntaxComments : public TOwnedCollection<TSyntaxComment, TatBaseParser> {
public:
    using TOwnedCollection::TOwnedCollection;
    TSyntaxComment* Add(const QString& openText, const QString& closeText);
    using TOwnedCollection::Add;
};

class TInclude : public TCollectionItem {
public:
    QString Text;
};
using TIncludes = TOwnedCollection<TInclude, TatBaseParser>;

class TSavedInput : public TCollectionItem {
public:
    TInclude* Include = nullptr;
    int Position = 0;
    int ErrorPosition = 0;
    QString Text;
};
using TSavedInputs = TOwnedCollection<TSavedInput, TatBaseParser>;

// Parses text with a grammar given as lines of text: one rule per line, ordered choice, backtracking.
// Rule bodies are compiled once into a structure and rule outcomes are remembered per position
// when no hook can observe the difference; the plain interpretation of the rule text is kept
// (Interpreted) as the reference the compiled form is checked against.
class TatBaseParser : public QObject {
public:
    explicit TatBaseParser(QObject* owner = nullptr);
    ~TatBaseParser() override;

    bool Parsing() const { return parsing_; }
    TNoTerminalNode* Root() const { return root_; }
    TNoTerminals& Rules() { return rules_; }
    const TNoTerminals& Rules() const { return rules_; }
    const QString& StartRule() const { return startRule_; }

    TStrings Grammar;
    void SetGrammarText(const QString& text);

    const QString& InputText() const { return inputText_; }
    void SetInputText(const QString& text) { inputText_ = text; }
    TStrings Input;
    void SetInputLines(const QString& text);
    // The input SetInputLines makes, without the copy of the lines in Input (left empty): a long
    // statement is held once.
    void SetInputLinesText(const QString& text);
    // The lines of the input: Input, or the input text's lines when Input is empty.
    QStringList InputLines() const;
    // The text with every line ended by CR LF, as Input's Text gives it.
    static QString LinesText(const QString& text);

    QChar QuoteChar = QLatin1Char('\'');
    const QString& CharSets(int index) const;
    void SetCharSet(int index, const QString& chars);

    int CommentResumePos = 0;
    int CommentErrorPos = 0;
    TSyntaxComments Comments;
    std::function<void(TatBaseParser*, int, int)> OnComment;
    std::function<void(TNoTerminalNode*)> OnDiscardNode;
    std::function<void(TInclude*, int)> OnCommentRollback;
    bool Skipping = false;
    TSavedInputs SavedInputs;
    TInclude* CurrentInclude = nullptr;
    TIncludes Includes;
    int PendingCommentEnd = 0;

    // Engine choice: the plain interpretation re-reads rule text on every visit.
    bool Interpreted = false;
    // Remember rule outcomes per position (compiled engine only, and only when no hook could tell).
    bool Memoise = true;
    // Failures that read no further than this past their start are not remembered.
    int CheapFailure = 1;
    // Matches that read no further than this past their start are not remembered either.
    int CheapMatch = 8;

    // Rules nested deeper than this end the parse as a mismatch at that place (TooDeep in the result),
    // so that thousands of parentheses are refused instead of overflowing the stack. The default suits
    // a thread's usual 8 MB stack; a caller that parses on a larger stack may raise it (StackPerRule).
    int MaxRuleDepth = 300;
    // Stack a nesting level may use, with room for sanitizer builds, for callers that size a stack.
    static constexpr int StackPerRule = 8192;

    void Clear();
    void Execute(TParseResult& result);

    // 0-based index into the lines joined with CR LF -> 1-based row and column.
    static void PosToRowCol(const QStringList& lines, int index, int& row, int& col);

private:
    using Expr = atparser_detail::Expr;
    using Element = atparser_detail::Element;
    using StepOut = atparser_detail::StepOut;

    void compileGrammar();
    QString ruleName(int rule) const;
    bool memoSafe() const;
    void endMemo();

    void step(TNoTerminalNodes& nodes, TNoTerminalNode* owner, const Expr* expr, const QString* text,
              bool literal, int rule, int pos, StepOut& out);
    void matchRule(TNoTerminalNodes& nodes, int number, int& pos, StepOut& sub, bool& matched);
    void evalRule(TNoTerminalNodes& nodes, int number, int pos, StepOut& sub, bool& matched);
    void runSub(TNoTerminalNodes& nodes, TNoTerminalNode* owner, const Element& e, int which, bool literal,
                int rule, int pos, StepOut& out);
    void discardFrom(TNoTerminalNodes& nodes, int mark);
    void discardNode(TNoTerminalNodes& nodes, int index);
    void freeSubtree(std::uint32_t id);
    TNoTerminalNode* newNode(TNoTerminalNodes& nodes);
    std::uint32_t copyNode(const TNoTerminalNode* src);
    std::uint16_t includeSlot(TInclude* include);
    void rollback(int start);
    bool atEnd(int& pos);
    void skipComments(int& pos);
    void noteError(int pos, int rule, std::uint8_t status);

    bool parsing_ = false;
    friend class TNoTerminalNodes;
    friend class TNoTerminalNode;
    friend struct atparser_detail::NodeArena;
    // Holds every node of the tree; declared before the root, which lives in it.
    std::unique_ptr<atparser_detail::NodeArena> arena_;
    TNoTerminalNode* root_ = nullptr;
    // The include buffers nodes of the current tree were read from; a node keeps a slot number.
    std::vector<TInclude*> includeSlots_;
    TNoTerminals rules_;
    QString startRule_;
    QString inputText_;
    std::array<QString, 10> charSets_;
    std::array<std::bitset<65536>, 10> charBits_;
    std::vector<std::unique_ptr<Expr>> compiled_;
    atparser_detail::MemoTable* memo_ = nullptr; // set while a memoised parse runs
    // Kept between parses: a fresh table for every statement costs more in page faults than in use.
    std::unique_ptr<atparser_detail::MemoTable> memoStore_;
    int errPos_ = 0;
    int errRule_ = 0;
    int ruleDepth_ = 0;
    // The work list that takes subtrees apart.
    std::vector<std::uint32_t> pending_;
    std::uint8_t errStatus_ = psRunning;
};
