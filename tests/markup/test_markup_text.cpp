/*
 * Unit tests for the markup string helpers: stripping tags, reading and rewriting anchor text and
 * attributes, escaping entities, splitting bar-separated lists, rewriting control values, and
 * parsing colours and numbers. Each test feeds fixed strings to one free function and compares its
 * result with a literal expectation, so the tables double as a record of the expected edge cases.
 * Nothing is shared between tests. The StripMarkup cases are a parameterized suite, where each
 * StripCase row becomes its own test instance.
 */
#include "markup/MarkupText.h"

#include <gtest/gtest.h>

namespace {

// One StripMarkup case: the input markup, the expected plain text, and the value passed as
// StripMarkup's second argument.
struct StripCase {
    const char* markup;
    const char* plain;
    bool hidden;
};

class StripMarkupTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripMarkupTest, GivesPlainText) {
    const StripCase& c = GetParam();
    EXPECT_EQ(StripMarkup(QString::fromUtf8(c.markup), c.hidden), QString::fromUtf8(c.plain));
}

// Notable rows: br and HR become CRLF, entities are kept as written, and a "<" with no later ">"
// stays literal. With the flag set, text between a <Z>…</Z> or <z>…</z> pair is dropped. A pair in
// mixed case (<z>…</Z>) keeps its text, and so does an unclosed <Z>.
INSTANTIATE_TEST_SUITE_P(
    Cases, StripMarkupTest,
    ::testing::Values(StripCase{"", "", false}, StripCase{"plain", "plain", false},
                      StripCase{"<B>bold</B> and <A HREF=\"x\" CLASS=\"EDIT\">link</A>", "bold and link",
                                false},
                      StripCase{"one<br>two<HR>three", "one\r\ntwo\r\nthree", false},
                      StripCase{"a &amp; b &lt;", "a &amp; b &lt;", false},           // entities stay
                      StripCase{"keep <unclosed rest", "keep <unclosed rest", false}, // no ">" after "<"
                      StripCase{"x<B>y</B>z <open", "xyz <open", false},
                      StripCase{"a<Z>hidden</Z>b", "ahiddenb", false},
                      StripCase{"a<Z>hidden</Z>b<z>lower</z>c", "abc", true},
                      StripCase{"a<z>mixed</Z>b", "amixedb", true}, // each pair in one letter case
                      StripCase{"a<Z>open", "aopen", true}));

// HREF names match regardless of case ("tnam" finds TNAM), but the whole name must match, so "TNA"
// is not found; empty markup is never found.
TEST(AnchorText, FindsTextOfTheAnchorNamedWithoutRegardToCase) {
    const QString m = QStringLiteral("Select <A HREF=\"fld\" CLASS=\"MENU\">all fields</A> from "
                                     "<A HREF=\"TNAM\" CLASS=\"EDIT\">Customers</A>");
    const TAnchorText a = GetAnchorText(m, QStringLiteral("tnam"));
    EXPECT_TRUE(a.Found);
    EXPECT_EQ(a.Text, QStringLiteral("Customers"));
    EXPECT_EQ(GetAnchorText(m, QStringLiteral("FLD")).Text, QStringLiteral("all fields"));
    EXPECT_FALSE(GetAnchorText(m, QStringLiteral("TNA")).Found);
    EXPECT_FALSE(GetAnchorText(QString(), QStringLiteral("x")).Found);
}

// The anchor is chosen by its HREF, not by its shown text; both anchors show "x" here.
TEST(AnchorText, SetReplacesTheTextAfterTheRightHref) {
    // Both anchors show the same text; only the one named changes.
    QString m = QStringLiteral("<A HREF=\"a\" CLASS=\"EDIT\">x</A> and <A HREF=\"b\" CLASS=\"EDIT\">x</A>");
    EXPECT_TRUE(SetAnchorText(m, QStringLiteral("B"), QStringLiteral("new")));
    EXPECT_EQ(m,
              QStringLiteral("<A HREF=\"a\" CLASS=\"EDIT\">x</A> and <A HREF=\"b\" CLASS=\"EDIT\">new</A>"));
    EXPECT_TRUE(SetAnchorText(m, QStringLiteral("a"), QStringLiteral("first")));
    EXPECT_EQ(
        m, QStringLiteral("<A HREF=\"a\" CLASS=\"EDIT\">first</A> and <A HREF=\"b\" CLASS=\"EDIT\">new</A>"));
}

// SetAnchorText returns false both when no HREF matches and when the new text equals the old one,
// and in both cases the markup is left as it was.
TEST(AnchorText, SetLeavesMarkupAloneWhenNothingChanges) {
    QString m = QStringLiteral("<A HREF=\"a\">x</A>");
    EXPECT_FALSE(SetAnchorText(m, QStringLiteral("zz"), QStringLiteral("y")));
    EXPECT_FALSE(SetAnchorText(m, QStringLiteral("a"), QStringLiteral("x")));
    EXPECT_EQ(m, QStringLiteral("<A HREF=\"a\">x</A>"));
    // Closing tag in lower case still matches.
    QString lower = QStringLiteral("<a href=\"a\">x</a>");
    EXPECT_TRUE(SetAnchorText(lower, QStringLiteral("A"), QStringLiteral("y")));
    // The rewritten closing tag comes out as upper-case "</A>" even though the input used "</a>".
    EXPECT_EQ(lower, QStringLiteral("<a href=\"a\">y</A>"));
}

// Attribute order does not matter (CLASS comes before HREF in the second anchor). Class comes back
// upper-cased ("list" gives "LIST"), Props and Hint keep their case, and an absent props attribute
// gives an empty string.
TEST(AnchorAttributes, ReadsClassPropsAndHintOfTheNamedAnchor) {
    const QString m = QStringLiteral("<a href=\"one\" class=\"menu\">1</a> <A CLASS=\"list\" HREF=\"two\" "
                                     "props=\"a|b|c\" hint=\"Pick one\">second</A>");
    const TAnchorAttributes a = GetAnchorAttributes(m, QStringLiteral("TWO"));
    EXPECT_TRUE(a.Found);
    EXPECT_EQ(a.Text, QStringLiteral("second"));
    EXPECT_EQ(a.Class, QStringLiteral("LIST"));
    EXPECT_EQ(a.Props, QStringLiteral("a|b|c"));
    EXPECT_EQ(a.Hint, QStringLiteral("Pick one"));
    const TAnchorAttributes b = GetAnchorAttributes(m, QStringLiteral("one"));
    EXPECT_EQ(b.Class, QStringLiteral("MENU"));
    EXPECT_TRUE(b.Props.isEmpty());
    EXPECT_FALSE(GetAnchorAttributes(m, QStringLiteral("three")).Found);
    // An anchor never closed is not found.
    EXPECT_FALSE(GetAnchorAttributes(QStringLiteral("<A HREF=\"x\">open"), QStringLiteral("x")).Found);
}

// Encoding escapes <, >, & and the double quote, including the & of something already shaped like
// an entity: "&lt;" becomes "&amp;lt;", and decoding turns it back into "&lt;".
TEST(MarkupEscapes, EncodeAndDecodeRoundTrip) {
    const QString raw = QStringLiteral("a < b & \"c\" > d &lt;");
    const QString encoded = EncodeMarkupText(raw);
    EXPECT_EQ(encoded, QStringLiteral("a &lt; b &amp; &quot;c&quot; &gt; d &amp;lt;"));
    EXPECT_EQ(DecodeMarkupText(encoded), raw);
    // Text that already looks like an entity survives the round trip.
    for (const char* text : {"&quot;", "&amp;lt;", "say &quot;hi&quot; &amp; &gt;"})
        EXPECT_EQ(DecodeMarkupText(EncodeMarkupText(QString::fromLatin1(text))), QString::fromLatin1(text))
            << text;
    // Letter case counts when decoding.
    EXPECT_EQ(DecodeMarkupText(QStringLiteral("&LT;&Amp;")), QStringLiteral("&LT;&Amp;"));
}

// Empty parts are kept except a single trailing one: "a||b|" gives a, "", b; "|" gives one empty
// part; "" gives none.
TEST(BarList, SplitsKeepingEmptyPartsButTheLast) {
    const struct {
        const char* text;
        QStringList parts;
    } cases[] = {
        {"", {}},    {"a", {"a"}},      {"a|b|c", {"a", "b", "c"}}, {"a||b|", {"a", "", "b"}},
        {"|", {""}}, {"|x", {"", "x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitBarList(QString::fromLatin1(c.text)), c.parts) << c.text;
}

// Id values match with case counting: "c1" rewrites only the tag with ID="c1", not the one with
// id="C1". The value is escaped ("<a>" becomes "&lt;a&gt;"). The rewritten tag is rebuilt with
// upper-case ID, VALUE, WIDTH, TYPE in that order and the type value upper-cased, as the second
// call shows. An unknown id returns false and leaves the markup unchanged.
TEST(ControlValue, RewritesOnlyTheTagWithThatId) {
    QString m = QStringLiteral("Use <control type=\"check\" id=\"C1\" width=\"16\" value=\"TRUE\"> and "
                               "<CONTROL ID=\"c1\" VALUE=\"x\" WIDTH=\"40\" TYPE=\"EDIT\"> here");
    EXPECT_TRUE(SetControlValue(m, QStringLiteral("c1"), QStringLiteral("<a>")));
    EXPECT_EQ(m, QStringLiteral("Use <control type=\"check\" id=\"C1\" width=\"16\" value=\"TRUE\"> and "
                                "<CONTROL ID=\"c1\" VALUE=\"&lt;a&gt;\" WIDTH=\"40\" TYPE=\"EDIT\"> here"));
    EXPECT_TRUE(SetControlValue(m, QStringLiteral("C1"), QStringLiteral("FALSE")));
    EXPECT_TRUE(m.startsWith(
        QStringLiteral("Use <CONTROL ID=\"C1\" VALUE=\"FALSE\" WIDTH=\"16\" TYPE=\"CHECK\"> and ")));
    const QString before = m;
    EXPECT_FALSE(SetControlValue(m, QStringLiteral("c2"), QStringLiteral("x")));
    EXPECT_EQ(m, before);
}

// Names match without regard to case, and an unknown name gives 0. The hex expectations put red in
// the low byte: "#123456" gives 0x563412 and "#FF0000" gives 0x0000FF. Short forms read as tabled,
// and "#" alone gives 0.
TEST(Colors, ByNameAndByHex) {
    const struct {
        const char* text;
        TColor value;
    } names[] = {{"clRed", 0x0000FF},         {"CLRED", 0x0000FF},      {"clblue", 0xFF0000},
                 {"clTeal", 0x808000},        {"clSilver", 0xC0C0C0},   {"clWindow", 0xFF000005},
                 {"clHighlight", 0xFF00000D}, {"clInfoBk", 0xFF000018}, {"nonsense", 0}};
    for (const auto& c : names)
        EXPECT_EQ(ColorFromName(QString::fromLatin1(c.text)), c.value) << c.text;
    const struct {
        const char* text;
        TColor value;
    } hex[] = {{"#FF0000", 0x0000FF},
               {"#00FF00", 0x00FF00},
               {"#0000FF", 0xFF0000},
               {"#123456", 0x563412},
               {"#FF", 0x0000FF},
               {"#FFAA0", 0x00AAFF},
               {"#", 0}};
    for (const auto& c : hex)
        EXPECT_EQ(ColorFromHex(QString::fromLatin1(c.text)), c.value) << c.text;
}

// Leading spaces and a sign are accepted, and "$" or "0x" mark hex ("$1F" gives 31). Trailing
// characters ("12px", "3\"") still return the number read but mark it invalid. A value too big for
// int is clamped to 2147483647 and still counts as valid.
TEST(Numbers, ReadAsIntegerPrefix) {
    const struct {
        const char* text;
        int value;
        bool valid;
    } cases[] = {{"3", 3, true},       {"3\"", 3, false},
                 {"  -12", -12, true}, {"+7", 7, true},
                 {"$1F", 31, true},    {"0x10", 16, true},
                 {"abc", 0, false},    {"", 0, false},
                 {"12px", 12, false},  {"99999999999", 2147483647, true}};
    for (const auto& c : cases) {
        bool valid = false;
        EXPECT_EQ(ReadMarkupNumber(QString::fromLatin1(c.text), 0, &valid), c.value) << c.text;
        EXPECT_EQ(valid, c.valid) << c.text;
    }
}

} // namespace
