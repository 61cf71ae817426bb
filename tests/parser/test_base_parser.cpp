/*
 * Runs the grammar-driven parser once under each of its three engines. Every TEST_P first loads
 * rule lines through grammar(), which also sets the engine flags. It then parses strings through
 * run(), which sets the input and executes into a fresh result. The checks cover status,
 * positions, the node tree, hooks and grammar errors. The free tests at the end check the static
 * line and position helpers without any grammar.
 */
#include "ParserTestUtil.h"

#include "parser/TatBaseParser.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace parsertest;

namespace {

// One parser per test instance; tests that call grammar() twice reuse the same parser object with
// a new rule list.
class BaseParserTest : public ::testing::TestWithParam<Engine> {
protected:
    TatBaseParser p;

    void grammar(const QStringList& lines) {
        p.Grammar.SetStringList(lines);
        useEngine(p, GetParam());
    }
    // Result positions are 1-based: an error just past the 13 characters of "SELECT abc FR" is
    // reported at 14.
    TParseResult run(const QString& input) {
        p.SetInputText(input);
        TParseResult r;
        p.Execute(r);
        return r;
    }
    std::uint8_t status(const QString& input) { return run(input).Status; }
};

// Turns the engine into the test-name suffix, giving names such as
// Engines/BaseParserTest.WordEnd/Compiled.
std::string engineLabel(const ::testing::TestParamInfo<Engine>& info) {
    return engineName(info.param);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Engines, BaseParserTest,
                         ::testing::Values(Engine::Interpreted, Engine::Compiled, Engine::Memoised),
                         engineLabel);

// Rule names match without regard to case: <B> compiles to <1>, and IndexOf("A") finds rule 0.
// Text between the name and the colon is dropped from Source. A <c> inside a quoted literal stays
// literal text. An unknown name compiles to <-1> without an error. A blank line still counts as a
// rule with an empty name and body.
TEST_P(BaseParserTest, CompilesNamesIntoRuleNumbers) {
    grammar({"<a> ignored :x <B> \"<c>\" <nope>", "<b>:y", "", "<c:z"});
    ASSERT_EQ(p.Rules().Count(), 4);
    EXPECT_EQ(p.Rules().Items(0)->Name, "a");
    EXPECT_EQ(p.Rules().Items(0)->Source, "x <B> \"<c>\" <nope>");
    EXPECT_EQ(p.Rules().Items(0)->Body, "x <1> \"<c>\" <-1>");
    EXPECT_EQ(p.StartRule(), p.Rules().Items(0)->Body);
    EXPECT_EQ(p.Rules().Items(2)->Name, "");
    EXPECT_EQ(p.Rules().Items(2)->Body, "");
    EXPECT_EQ(p.Rules().IndexOf("b"), 1);
    EXPECT_EQ(p.Rules().IndexOf("A"), 0);
    EXPECT_EQ(p.Rules().IndexOf("zz"), -1);
}

// An empty match is shown by an EndPos one less than its StartPos: nothing consumed at position 1
// gives [1,0].
TEST_P(BaseParserTest, EmptyInputWithSpaceAndOptional) {
    grammar({"<s>: [x]"});
    const TParseResult r = run("");
    EXPECT_EQ(r.Status, psComplete);
    EXPECT_EQ(p.Root()->Count(), 0);
    EXPECT_EQ(p.Root()->StartPos, 1);
    EXPECT_EQ(p.Root()->EndPos, 0);
}

// ~ requires the word to end there. A following letter fails the match, as in keys. A following (
// ends the word and is left unparsed, so the result is partial at 4. Input that stops right after
// the word reports end of input rather than completion.
TEST_P(BaseParserTest, WordEnd) {
    grammar({"<s>:KEY~"});
    EXPECT_EQ(status("key("), psPartial); // "(" stays for what follows
    EXPECT_EQ(run("key(").Position, 4);
    EXPECT_EQ(status("key "), psComplete);
    EXPECT_EQ(status("keys"), psMismatch);
    EXPECT_EQ(status("key"), psEndOfInput);
}

// Keyword letters match either case, but the set "ab" given to &0 matches only its own characters,
// so A fails. In the second grammar, ä fails the letter class. In ab!!, the ! after ab is not a
// digit, so # fails there.
TEST_P(BaseParserTest, LettersIgnoreCaseButCharacterClassesDoNot) {
    grammar({"<s>:select &0"});
    p.SetCharSet(0, "ab");
    EXPECT_EQ(status("SeLeCt a"), psComplete);
    EXPECT_EQ(status("select A"), psMismatch);
    grammar({"<s>:(@)#%"});
    EXPECT_EQ(status("_aZ9!"), psComplete);
    EXPECT_EQ(status("\u00e49!"), psMismatch); // letters are ASCII only
    EXPECT_EQ(status("ab!!"), psMismatch);
}

// $ matches a quoted string in which a doubled quote stands for one quote character. An unclosed
// quote runs to the end of input with no expected character. After QuoteChar changes the
// delimiter, a single quote is plain text inside the string.
TEST_P(BaseParserTest, QuotedStrings) {
    grammar({"<s>:<q> [x]", "<q>:$"});
    TParseResult r = run("'it''s' x");
    EXPECT_EQ(r.Status, psComplete);
    EXPECT_EQ(p.Root()->Child(0)->Text(), "'it''s'");
    r = run("'open");
    EXPECT_EQ(r.Status, psEndOfInput);
    EXPECT_EQ(r.ExpectedChar, 0);
    p.QuoteChar = '"';
    EXPECT_EQ(status("\"a'b\""), psComplete);
}

// With an OnComment handler, every comment is reported and skipped, so both {x} and {y} give a
// call.
TEST_P(BaseParserTest, BraceComments) {
    grammar({"<s>:A B"});
    EXPECT_EQ(status("A {note} B"), psComplete);
    EXPECT_EQ(status("A{x}{y}B"), psMismatch); // only one comment per pass without a handler
    int calls = 0;
    p.OnComment = [&](TatBaseParser*, int, int) { ++calls; };
    EXPECT_EQ(status("A{x}{y}B"), psComplete);
    EXPECT_EQ(calls, 2);
}

// PrecedingChars lists what must come right before the opening marker for it to count as a
// comment. Brace comments still work alongside added pairs, and an unclosed brace comment ends as
// end of input.
TEST_P(BaseParserTest, CommentPairsOptions) {
    grammar({"<s>:A B"});
    p.Comments.Add("--", "\n")->PrecedingChars = " ";
    EXPECT_EQ(status("A --note\nB"), psComplete);
    EXPECT_EQ(status("A--note\nB"), psMismatch); // "--" needs a space before it
    EXPECT_EQ(status("A {unterminated B"), psEndOfInput);
    p.Comments.Add("/*", "*/");
    EXPECT_EQ(status("A /* x */B"), psComplete);
}

// Alternatives are tried in order and the first match is kept. With "<" listed first it matches,
// then b fails on ">", and "<>" is never tried.
TEST_P(BaseParserTest, OrderedChoiceIsNotReconsidered) {
    grammar({"<s>:a {\"<>\"|\"<\"} b"});
    EXPECT_EQ(status("a <> b"), psComplete);
    grammar({"<s>:a {\"<\"|\"<>\"} b"});
    EXPECT_EQ(status("a <> b"), psMismatch);
}

// Each pass of the repetition makes its own child node, one per digit, under the root's span
// 0[1,3]. A lone x fails because the repetition needs at least one match, and 12y parses 12 and
// stops partial.
TEST_P(BaseParserTest, RepetitionAndOptional) {
    grammar({"<s>:(<d>)[x]", "<d>:#"});
    TParseResult r = run("123");
    EXPECT_EQ(r.Status, psComplete);
    EXPECT_EQ(dumpTree(p.Root()), "0[1,3](1[1,1] 1[2,2] 1[3,3])");
    EXPECT_EQ(status("x"), psMismatch);
    EXPECT_EQ(status("12y"), psPartial);
    // An iteration that consumes nothing ends the repetition instead of looping forever.
    grammar({"<s>:([a])b"});
    EXPECT_EQ(status("aab"), psComplete);
    EXPECT_EQ(status("b"), psComplete);
}

// An optional rule that matches nothing still leaves a node. It sits where it would start (2),
// with EndPos one before that (1) and empty text.
TEST_P(BaseParserTest, EmptyMatchNode) {
    grammar({"<s>:a<o>b", "<o>:[x]"});
    ASSERT_EQ(status("ab"), psComplete);
    const TNoTerminalNode* o = p.Root()->Child(0);
    EXPECT_EQ(o->StartPos, 2);
    EXPECT_EQ(o->EndPos, 1);
    EXPECT_EQ(o->Text(), "");
}

// Rule text is checked lazily: a broken rule raises EParserError only when the parse reaches the
// faulty element, and the message names the rule. After the throw, Parsing() is false again, so
// the same parser can run again.
TEST_P(BaseParserTest, GrammarErrorsOnlyWhenReached) {
    struct Case {
        const char* rule;
        const char* message;
    };
    const Case cases[] = {
        {"<bad>:z [x", "Incorrect grammar. Subexpression not terminated on 'bad'"},
        {"<bad>:z {x|y", "Incorrect grammar. Subexpression not terminated on 'bad'"},
        {"<bad>:z (x", "Incorrect grammar. Subexpression not terminated on 'bad'"},
        {"<bad>:z <x", "Incorrect grammar. Subexpression not terminated on 'bad'"},
        {"<bad>:z []", "Incorrect grammar. Subexpression is empty on 'bad'"},
        {"<bad>:z {a|()}", "Incorrect grammar. Subexpression is empty on 'bad'"},
        {"<bad>:z \"x", "Incorrect grammar. Literal string not terminated on 'bad'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        grammar({"<s>:{a|<bad>}", c.rule});
        EXPECT_EQ(status("a"), psComplete); // the faulty rule is never reached
        EXPECT_EQ(status("y"), psMismatch); // reached, but fails before the faulty element
        try {
            run("z");
            ADD_FAILURE() << "no error";
        } catch (const EParserError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_FALSE(p.Parsing());
    }
}

// A bar ends an alternative regardless of bracket depth, so matching ab walks into an unterminated
// subexpression.
TEST_P(BaseParserTest, BarInsideBracketsStillCutsAlternatives) {
    grammar({"<s>:{a[b|c]}"});
    EXPECT_THROW(run("ab"), EParserError); // the first alternative is "a[b"
}

// An unknown name compiled to <-1> causes no error until the parse follows it.
TEST_P(BaseParserTest, UndefinedRuleFailsWhenReached) {
    grammar({"<s>:{a|<missing>}"});
    EXPECT_EQ(status("a"), psComplete);
    EXPECT_THROW(run("b"), EListError);
}

// When input stops partway through a literal, ExpectedChar gives its next character: FR at the end
// expects O. A wrong character leaves it 0. ErrorPosition is the furthest point reached. For
// SELECT 1, the digit fails <n> at 8, and ErrorRule reports rule 1.
TEST_P(BaseParserTest, ExpectedCharacterAndFurthestError) {
    grammar({"<s>:SELECT <n> FROM", "<n>:(@)"});
    TParseResult r = run("SELECT abc FR");
    EXPECT_EQ(r.Status, psEndOfInput);
    EXPECT_EQ(r.ExpectedChar, u'O');
    EXPECT_EQ(r.ErrorPosition, 14);
    r = run("SELECT abc FRX");
    EXPECT_EQ(r.Status, psMismatch);
    EXPECT_EQ(r.Position, 14);
    EXPECT_EQ(r.ExpectedChar, 0);
    EXPECT_EQ(r.ErrorPosition, 14);
    EXPECT_EQ(r.ErrorStatus, psMismatch);
    r = run("SELECT 1");
    EXPECT_EQ(r.Status, psMismatch);
    EXPECT_EQ(r.Position, 8);
    EXPECT_EQ(r.ErrorRule, 1);
    // Alternatives report the position they all failed at, or their start.
    grammar({"<s>:x{ab|ac}", "<n>:y"});
    r = run("xad");
    EXPECT_EQ(r.Position, 3);
    grammar({"<s>:x{ab|a}c"});
    r = run("xd");
    EXPECT_EQ(r.Position, 2);
    EXPECT_EQ(r.Status, psMismatch);
    r = run("xa");
    EXPECT_EQ(r.Status, psEndOfInput);
}

// RuleTextIndex is a 1-based index into "ab [c] d". For abx and ab d it is 9, just past d. For ax
// it is 3, just past the b that failed.
TEST_P(BaseParserTest, RuleTextIndexPointsAfterTheStoppingElement) {
    grammar({"<s>:ab [c] d"});
    TParseResult r = run("abx");
    EXPECT_EQ(r.RuleTextIndex, 9); // after "d", 1-based
    r = run("ab d");
    EXPECT_EQ(r.RuleTextIndex, 9);
    r = run("ax");
    EXPECT_EQ(r.RuleTextIndex, 3);
}

// The compare result is used as the accept flag, with nonzero meaning accept, so a word equal to
// where ignoring case is rejected. As a second word, where is left over and the result is partial.
// As the only word, it fails the whole rule.
TEST_P(BaseParserTest, AcceptHookCanRejectAMatch) {
    grammar({"<s>:<w> [<w>]", "<w>:(@)"});
    p.Rules().Items(1)->OnAccept = [](TNoTerminalNode* n) {
        return n->Text().compare("where", Qt::CaseInsensitive);
    };
    EXPECT_EQ(status("abc def"), psComplete);
    EXPECT_EQ(status("abc where"), psPartial);
    EXPECT_EQ(status("where"), psMismatch);
}

// A bare & asks the rule's OnCharTest about each 1-based position, and with no handler it fails.
// This handler accepts only x, so xxy tests positions 1 to 3 and stops partial after xx.
TEST_P(BaseParserTest, CustomCharacterTest) {
    grammar({"<s>:(&)", "<t>:&"});
    EXPECT_EQ(status("a"), psMismatch); // no handler
    QList<int> seen;
    p.Rules().Items(0)->OnCharTest = [&](TNoTerminalNode* node, int pos) {
        EXPECT_EQ(node, node->Parser()->Root());
        seen << pos;
        return node->Parser()->InputText()[pos - 1] == u'x';
    };
    EXPECT_EQ(status("xxy"), psPartial);
    EXPECT_EQ(seen, QList<int>({1, 2, 3}));
}

// <a> matches x and then fails on z, so its node (kind 1) is discarded once before <b> succeeds.
TEST_P(BaseParserTest, DiscardHookSeesFailedNodes) {
    grammar({"<s>:{<a>|<b>}", "<a>:x y", "<b>:x z"});
    QList<int> discarded;
    p.OnDiscardNode = [&](TNoTerminalNode* n) { discarded << n->Kind; };
    EXPECT_EQ(status("x z"), psComplete);
    EXPECT_EQ(discarded, QList<int>({1}));
}

// The handler saves the buffer, resume position and error position, then switches the input to a
// new include. The parse continues inside "bee " and then resumes the saved text. Nodes inside the
// include carry positions relative to it (StartPos 1) and point to it through Include(). After the
// run, InputText is the original text again and no rollback occurs.
TEST_P(BaseParserTest, CommentHandlerCanSpliceInput) {
    // A comment {=name} is replaced by the text of an include.
    grammar({"<s>:SELECT ( <w>)", "<w>:(@)"});
    QList<int> rollbacks;
    p.OnCommentRollback = [&](TInclude*, int pos) { rollbacks << pos; };
    p.OnComment = [](TatBaseParser* parser, int first, int last) {
        // first and last are the 1-based positions of the braces, so mid(first, last - first - 1)
        // takes the text between them: {=bee} gives =bee.
        const QString body = parser->InputText().mid(first, last - first - 1);
        if (!body.startsWith(u'='))
            return;
        TSavedInput* saved = parser->SavedInputs.Add();
        saved->Include = parser->CurrentInclude;
        saved->Position = parser->CommentResumePos;
        saved->ErrorPosition = parser->CommentErrorPos;
        saved->Text = parser->InputText();
        TInclude* inc = parser->Includes.Add();
        inc->Text = body.mid(1) + QStringLiteral(" ");
        parser->CurrentInclude = inc;
        parser->SetInputText(inc->Text);
        parser->CommentResumePos = 1;
    };
    p.SetInputText("SELECT a {=bee} c");
    TParseResult r;
    p.Execute(r);
    EXPECT_EQ(r.Status, psComplete);
    ASSERT_EQ(p.Root()->Count(), 3);
    EXPECT_EQ(p.Root()->Child(1)->Text(), "bee");
    EXPECT_EQ(p.Root()->Child(1)->StartPos, 1);
    EXPECT_EQ(p.Root()->Child(1)->Include(), p.Includes.Items(0));
    EXPECT_EQ(p.Root()->Child(2)->Text(), "c");
    EXPECT_EQ(p.InputText(), "SELECT a {=bee} c");
    EXPECT_TRUE(rollbacks.isEmpty());
}

// <w> starts with a in the main buffer, but its b comes from the include. A node must start and
// end in one buffer, so the run throws.
TEST_P(BaseParserTest, NodeSpanningBuffersIsRefused) {
    grammar({"<s>:<w> c", "<w>:a b"});
    p.OnComment = [](TatBaseParser* parser, int, int) {
        TSavedInput* saved = parser->SavedInputs.Add();
        saved->Position = parser->CommentResumePos;
        saved->Text = parser->InputText();
        TInclude* inc = parser->Includes.Add();
        inc->Text = QStringLiteral(" b c");
        parser->CurrentInclude = inc;
        parser->SetInputText(inc->Text);
        parser->CommentResumePos = 1;
    };
    try {
        run("a{x}");
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "Invalid included input buffer. Each nodes must begin and end on the same input buffer");
    }
}

TEST_P(BaseParserTest, SkippingPassesOverEverythingButComments) {
    grammar({"<s>:a"});
    // first is the 1-based position of the brace, so mid(first - 1, 3) reads the whole comment,
    // such as {s}.
    p.OnComment = [](TatBaseParser* parser, int first, int) {
        if (parser->InputText().mid(first - 1, 3) == "{s}")
            parser->Skipping = true;
    };
    EXPECT_EQ(status("a{s}xyz"), psComplete); // everything after {s} is skipped
    EXPECT_TRUE(p.Skipping);
    EXPECT_EQ(status("a{t}xyz"), psPartial); // Execute starts without skipping
}

// Clear is refused while a parse is running, shown here from inside an accept hook. The exception
// is caught in the hook, so the parse itself still completes.
TEST_P(BaseParserTest, ClearWhileParsingFails) {
    grammar({"<s>:<w>", "<w>:a"});
    QString message;
    p.Rules().Items(1)->OnAccept = [&](TNoTerminalNode* n) {
        try {
            n->Parser()->Clear();
        } catch (const Exception& e) {
            message = e.Message();
        }
        return true;
    };
    EXPECT_EQ(status("a"), psComplete);
    EXPECT_EQ(message, "Cannot clear parser when parsing");
}

TEST_P(BaseParserTest, InputLinesEndWithCrLf) {
    grammar({"<s>:a (#) b "});
    // Every line, the last one included, ends with CR LF in the resulting text.
    p.SetInputLines("a 1\nb");
    EXPECT_EQ(p.InputText(), "a 1\r\nb\r\n");
    TParseResult r;
    p.Execute(r);
    EXPECT_EQ(r.Status, psComplete);
}

// The input made without keeping the lines reads as the one made from them, line for line.
TEST(InputLinesText, MatchesTheLinesOfSetInputLines) {
    for (const char* text :
         {"", "a", "a 1\nb", "a\n", "a\r\nb", "a\rb\n\nc", "\n", "a\n\n", "\r\n\r", "x\r\r\ny\n\rz"}) {
        SCOPED_TRACE(QString::fromLatin1(text).toStdString());
        TatBaseParser lines, direct;
        lines.SetInputLines(QString::fromLatin1(text));
        EXPECT_EQ(TatBaseParser::LinesText(QString::fromLatin1(text)), lines.InputText());
        direct.SetInputLinesText(QString::fromLatin1(text));
        EXPECT_EQ(direct.InputText(), lines.InputText());
        EXPECT_EQ(direct.InputLines(), lines.Input.ToStringList());
        EXPECT_EQ(direct.Input.Count(), 0);
    }
}

// The index is 0-based into the CR LF text, and row and column are 1-based. The CR of a line maps
// to the column after its last character, and the LF maps to row 0, column 0. Any index past the
// end maps to column 1 of the row after the last line.
TEST(PosToRowCol, LineBreaksAndEnd) {
    const QStringList lines{"ab", "cde"}; // "ab\r\ncde\r\n"
    struct Case {
        int index, row, col;
    };
    const Case cases[] = {
        {0, 1, 1}, {1, 1, 2}, {2, 1, 3}, // CR: the column after the last character
        {3, 0, 0},                       // LF: neither line
        {4, 2, 1}, {6, 2, 3}, {7, 2, 4}, {8, 0, 0}, {9, 3, 1}, {100, 3, 1},
    };
    for (const Case& c : cases) {
        // The -5 starting values show that the call writes both outputs in every case.
        int row = -5, col = -5;
        TatBaseParser::PosToRowCol(lines, c.index, row, col);
        EXPECT_EQ(row, c.row) << c.index;
        EXPECT_EQ(col, c.col) << c.index;
    }
    int row, col;
    TatBaseParser::PosToRowCol({}, 0, row, col);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 1);
}
