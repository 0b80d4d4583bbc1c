/*
 * Checks the XML document class and the text helpers in foundation by feeding them small literal
 * inputs and comparing exact results. Most tests walk a table of cases. Parse tests load a text
 * and look at the returned code, the node tree or the text written back; write tests build or load
 * a tree, serialize it and often load the output again to see that nothing was lost. Within a
 * test, one document may be loaded several times on purpose, because a load has to replace
 * whatever was there before. Strings are compared byte for byte, as UTF-8 with CRLF line ends in
 * the formatted form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/XmlDocument.h"
#include "foundation/XmlText.h"

using namespace foundation;

namespace {

// Uses EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns a
// value. After a failed write the caller still gets whatever text holds, so its own comparison
// normally fails as well.
std::string Compact(CXmlDocument& doc) {
    std::string text;
    EXPECT_EQ(doc.GetXml(text), S_OK);
    return text;
}

std::string Formatted(CXmlDocument& doc) {
    std::string text;
    EXPECT_EQ(doc.GetXmlFormatted(text), S_OK);
    return text;
}

// Each row is a very short text that stops or goes wrong at one point of the grammar. Several rows
// share a code where the same fault can be reached both at the top level and inside an element, or
// with and without trailing white space.
TEST(XmlParse, EveryNumberedErrorOnASmallInput) {
    struct Case {
        const char* text;
        int code;
    };
    const Case cases[] = {
        {"<", 1},
        {"<r>  < \t", 1},
        {"<abc", 2},
        {"<a ", 3},
        {"<a b='1'", 3},
        {"<a/", 4},
        {"<a></a ", 4},
        {"<a b", 5},
        {"<a b ", 6},
        {"<a b c='1'/>", 7},
        {"<a b=1/>", 8},
        {"<r><a b=1></a></r>", 8},
        {"<a b='1/>", 9},
        {"<a></", 10},
        {"<a></  ", 10},
        {"<a></a", 11},
        {"<a></b>", 12},
        {"<a><b></a></b>", 12},
        {"<A><B/></Other>", 12},
        {"<A>text<B>more</Other></A>", 12},
        {"<![CDATA[x]>", 13},
        {"<r><![CDATA[x", 13},
        {"<!-- x --", 15},
        {"<r><!-- x", 15},
        {"<?xml version='1.0'", 17},
        {"<!DOCTYPE r", 18},
        {"", 4306},
    };
    for (const Case& c : cases) {
        CXmlDocument doc;
        // LoadXmlText returns the numbered code itself, while LoadXml folds every one of these
        // codes into E_FAIL. Calling both on one document also shows that a failed load does not
        // disturb the next one.
        EXPECT_EQ(doc.LoadXmlText(c.text), c.code) << c.text;
        EXPECT_EQ(doc.LoadXml(c.text), E_FAIL) << c.text;
    }
}

TEST(XmlParse, AParseErrorLeavesTheDocumentEmpty) {
    struct Case {
        const char* text;
        int code;
    };
    // The faults come late in these texts, after attributes, children, comments or CDATA sections
    // have already been read, so a half-built tree would be noticed.
    const Case cases[] = {
        {"<?xml version='1.0'?><!--c--><r a='1'><b x='2'/><c y=", 8},
        {"<A><B/></Other>", 12},
        {"<!--c--><r name='x'><b>text<c d", 5},
        {"<r>x<![CDATA[y]]><![CDATA[z", 13},
        {"<r><b><c/></b><d></r>", 12},
    };
    for (const Case& c : cases) {
        CXmlDocument doc;
        // Fills both the document level and the root first. Without this, the checks below could
        // not tell clearing the old content from never having had any.
        ASSERT_EQ(doc.LoadXml("<?xml version='1.0'?><old a='1'><kid>v</kid></old>"), S_OK);
        EXPECT_EQ(doc.LoadXmlText(c.text), c.code) << c.text;
        const CXmlNode& root = doc.Root();
        EXPECT_TRUE(root.Name().empty()) << c.text;
        EXPECT_TRUE(root.Value().empty()) << c.text;
        EXPECT_TRUE(root.Attributes().empty()) << c.text;
        EXPECT_TRUE(root.Children().empty()) << c.text;
        EXPECT_TRUE(doc.DocumentLevel().Children().empty()) << c.text;

        // Loads good content again, since the previous call has just emptied the document and
        // LoadXml must be seen to clear it too.
        ASSERT_EQ(doc.LoadXml("<old a='1'><kid/></old>"), S_OK);
        EXPECT_EQ(doc.LoadXml(c.text), E_FAIL) << c.text;
        // A root without a name is written as "<xml/>", so this text means that neither the old
        // nor the partly read content is left.
        EXPECT_EQ(Compact(doc), "<xml/>") << c.text;
    }
}

TEST(XmlParse, TolerantForms) {
    struct Case {
        const char* text;
        const char* compact;
        // Rows for complete texts leave this out and get false. It separates "<A><B/>", which
        // loads with code 0 but was cut short, from the same tree with its end tags present.
        bool open = false;  // the text ends with elements still open
    };
    const Case cases[] = {
        {"<a b = 'x' c=\"y\"/>", "<a b=\"x\" c=\"y\"/>"},
        {"<abc><d/></ab>", "<abc><d/></abc>"},       // end tag that is a leading part
        {"<abc><d/></>", "<abc><d/></abc>"},         // empty end tag closes any element
        {"<a><b><c/>", "<a><b><c/></b></a>", true},  // still open at the end
        {"<A><B/>", "<A><B/></A>", true},
        {"<a>x<b/>y</a>", "<a>xy<b/></a>"},  // text pieces joined
        {"<a/>trailing <junk", "<a/>"},      // nothing after the root is read
        {"<A/></Other>", "<A/>"},
        {"<A></A></Other>", "<A/>"},
        {"< a>v</a>", "<a>v</a>"},                     // white space after "<"
        {"<a b='1' b='2'/>", "<a b=\"1\" b=\"2\"/>"},  // duplicates kept
        {"no element", "<xml/>"},
        {"garbage", "<xml/>"},
    };
    for (const Case& c : cases) {
        CXmlDocument doc;
        EXPECT_EQ(doc.LoadXmlText(c.text), 0) << c.text;
        EXPECT_EQ(Compact(doc), c.compact) << c.text;
        EXPECT_EQ(doc.EndedWithOpenElements(), c.open) << c.text;
    }
}

TEST(XmlParse, ElementTextAndAttributeValues) {
    CXmlDocument doc;
    ASSERT_EQ(
        doc.LoadXml("<r a='x\t\r\ny \xC3\xA9&amp;'>  word1 \t word2  <e>&#233; \xC3\xA9\x01 \xE2\x82\xAC</e>"
                    "<n>&nbsp;x&nbsp;</n></r>"),
        S_OK);
    const CXmlNode& r = doc.Root();
    // Spaces around the text are trimmed and the tab, a control character, is dropped. The spaces
    // on either side of the tab both stay, which is why two remain between the words.
    EXPECT_EQ(r.Value(), "word1  word2");
    EXPECT_EQ(r.GetAttribute("a"), "x\t\r\ny \xC3\xA9&");  // attribute values kept byte for byte
    // Non-ASCII text is kept; only control characters go.
    EXPECT_EQ(r.FindNode("e")->Value(), "\xC3\xA9 \xC3\xA9 \xE2\x82\xAC");
    // The spaces made from &nbsp; survive at both ends, although literal spaces in the same place
    // are trimmed, as word1 and word2 show above.
    EXPECT_EQ(r.FindNode("n")->Value(), " x ");
}

TEST(XmlParse, MarkupNodes) {
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml(
                  "<?xml version=\"1.0\"?><!--c1--><!DOCTYPE r><!--c2--><r><![CDATA[<raw&amp;>]]><!-- in -->"
                  "<?pi x?><!ENTITY e></r>"),
              S_OK);
    const auto& top = doc.DocumentLevel().Children();
    // The order differs from the source. Comments at the document level go to the front, so c2
    // lands before c1 and both stand before the declaration, while the declaration and the DOCTYPE
    // keep their own order behind them.
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[0]->Name(), "!--");
    EXPECT_EQ(top[0]->Value(), "c2");
    EXPECT_EQ(top[1]->Value(), "c1");
    EXPECT_EQ(top[2]->Name(), "?");
    EXPECT_EQ(top[2]->Value(), "xml version=\"1.0\"");
    EXPECT_EQ(top[3]->Name(), "!!!");
    EXPECT_EQ(top[3]->Value(), "!DOCTYPE r");
    const auto& kids = doc.Root().Children();
    // Inside an element the children keep source order, comments included. References within CDATA
    // are not decoded, so "&amp;" stays as five characters.
    ASSERT_EQ(kids.size(), 4u);
    EXPECT_EQ(kids[0]->Name(), "![CDATA[");
    EXPECT_EQ(kids[0]->Value(), "<raw&amp;>");
    EXPECT_EQ(kids[1]->Value(), " in ");
    EXPECT_EQ(kids[2]->Name(), "?");
    EXPECT_EQ(kids[3]->Value(), "!ENTITY e");
    // The writer moves the declaration back in front of the comments. Lines are joined by CRLF
    // with one tab per level, and no line end follows the last tag.
    EXPECT_EQ(Formatted(doc),
              "<?xml version=\"1.0\"?>\r\n<!--c2-->\r\n<!--c1-->\r\n<!DOCTYPE "
              "r>\r\n<r>\r\n\t<![CDATA[<raw&amp;>]]>\r\n"
              "\t<!-- in -->\r\n\t<?pi x?>\r\n\t<!ENTITY e>\r\n</r>");
}

// The outermost element counts as level one, so Nested(2, "x") gives "<a><a>x</a></a>" and the
// innermost element is at level depth.
std::string Nested(int depth, const std::string& inside) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    text += inside;
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
}

// Only elements count towards the nesting limit: whatever else stands inside the innermost
// element loads, an element there does not.
TEST(XmlParse, DeepNestingIsRefusedWithoutCrashing) {
    struct Case {
        int depth;
        const char* inside;
        int code;
    };
    // The limit lies between 1000 and 1001 elements. With 1000 levels a comment or CDATA section
    // inside still loads, but "<b/>" would be element 1001 and is refused.
    const Case cases[] = {
        {500, "", 0},
        {1000, "", 0},
        {1000, "text", 0},
        {1000, "<!-- comment -->", 0},
        {1000, "<?pi x?>", 0},
        {1000, "<![CDATA[raw]]>", 0},
        {1000, "<!DECL x>", 0},
        {1000, "<b/>", CXmlDocument::kErrTooDeep},
        {1001, "", CXmlDocument::kErrTooDeep},
        {1001, "<!-- comment -->", CXmlDocument::kErrTooDeep},
        {100000, "", CXmlDocument::kErrTooDeep},
    };
    for (const Case& c : cases) {
        CXmlDocument doc;
        EXPECT_EQ(doc.LoadXmlText(Nested(c.depth, c.inside)), c.code) << c.depth << " " << c.inside;
        // The code must also stay readable on the document after the load, equal to the value that
        // was returned, zero included.
        EXPECT_EQ(doc.ErrorCode(), c.code);
    }
}

// The writer refuses what the loader would refuse, and writes up to that without recursion.
TEST(XmlWrite, NestingDepthLimitBuiltInCode) {
    struct Case {
        int depth;
        bool commentInside;
        HRESULT result;
    };
    const Case cases[] = {
        {1, false, S_OK},
        {CXmlDocument::kMaxDepth, false, S_OK},
        {CXmlDocument::kMaxDepth, true, S_OK},
        {CXmlDocument::kMaxDepth + 1, false, E_FAIL},
        {200000, false, E_FAIL},
    };
    for (const Case& c : cases) {
        CXmlDocument doc;
        doc.Root().SetName("a");
        CXmlNode* inner = &doc.Root();
        // Starts at 1 because the root is already the first level; a depth of 1 adds no child.
        // Building is not limited here, so trees deeper than the loader accepts can exist and the
        // writer has to check for itself. The 200000-level tree also goes through the document's
        // cleanup at the end of the iteration.
        for (int i = 1; i < c.depth; ++i) inner = inner->AddChild("a");
        inner->SetValue("v");
        if (c.commentInside) inner->AddChild(CXmlNode::kComment, "c");
        for (const bool formatted : {false, true}) {
            // Starts with content so that a refused write is seen to clear the output instead of
            // leaving old text for the caller to use.
            std::string text = "stale";
            EXPECT_EQ(formatted ? doc.GetXmlFormatted(text) : doc.GetXml(text), c.result) << c.depth;
            if (c.result != S_OK) {
                EXPECT_EQ(text, "") << c.depth;
                continue;
            }
            CXmlDocument again;
            ASSERT_EQ(again.LoadXml(text), S_OK) << c.depth;
            std::string compact, back;
            doc.GetXml(compact);
            again.GetXml(back);
            // Compares compact forms, because the formatted text adds line breaks and tabs. Those
            // must vanish on loading and leave the same tree.
            EXPECT_EQ(back, compact) << c.depth;
        }
    }
}

TEST(XmlEntities, TableBothWays) {
    struct Case {
        // Spellings that must all decode to text. The list varies in length: the apostrophe has no
        // hexadecimal form here.
        std::vector<const char*> references;
        const char* text;
        // What the writer produces, which need not be one of the named forms: "&egrave;" is read,
        // but the letter goes out as the decimal "&#232;". Quotes stay raw in element text.
        const char* escaped;  // element text form
    };
    const Case cases[] = {
        {{"&lt;", "&#60;", "&#x3C;"}, "<", "&lt;"},
        {{"&gt;", "&#62;", "&#x3E;"}, ">", "&gt;"},
        {{"&quot;", "&#34;", "&#x22;"}, "\"", "\""},
        {{"&amp;", "&#38;", "&#x26;"}, "&", "&amp;"},
        {{"&apos;", "&#39;"}, "'", "'"},
        {{"&nbsp;", "&#160;", "&#xA0;"}, " ", " "},
        {{"&egrave;", "&#232;", "&#xE8;"}, "\xC3\xA8", "&#232;"},
        {{"&agrave;", "&#224;", "&#xE0;"}, "\xC3\xA0", "&#224;"},
        {{"&ograve;", "&#242;", "&#xF2;"}, "\xC3\xB2", "&#242;"},
        {{"&ugrave;", "&#249;", "&#xF9;"}, "\xC3\xB9", "&#249;"},
        {{"&igrave;", "&#236;", "&#xEC;"}, "\xC3\xAC", "&#236;"},
        {{"&eacute;", "&#233;", "&#xE9;"}, "\xC3\xA9", "&#233;"},
        {{"&ccedil;", "&#231;", "&#xE7;"}, "\xC3\xA7", "&#231;"},
        {{"&deg;", "&#176;", "&#xB0;"}, "\xC2\xB0", "&#176;"},
        {{"&sect;", "&#167;", "&#xA7;"}, "\xC2\xA7", "&#167;"},
        {{"&euro;", "&#8364;", "&#x20AC;"}, "\xE2\x82\xAC", "&#8364;"},
        {{"&pound;", "&#163;", "&#xA3;"}, "\xC2\xA3", "&#163;"},
        {{"&sup2;", "&#178;", "&#xB2;"}, "\xC2\xB2", "&#178;"},
        {{"&micro;", "&#181;", "&#xB5;"}, "\xC2\xB5", "&#181;"},
    };
    for (const Case& c : cases) {
        for (const char* reference : c.references) {
            // The brackets show that the characters next to a reference are neither swallowed nor
            // changed.
            std::string text = std::string("[") + reference + "]";
            UnescapeXmlText(text);
            EXPECT_EQ(text, std::string("[") + c.text + "]") << reference;
        }
        EXPECT_EQ(EscapeXmlText(c.text, false), c.escaped) << c.text;
    }
    // With true the text is escaped for an attribute value, which is written in double quotes. The
    // double quote therefore has to become "&quot;", while the apostrophe may stay.
    EXPECT_EQ(EscapeXmlText("\"", true), "&quot;");
    EXPECT_EQ(EscapeXmlText("a<b&c\"d'", true), "a&lt;b&amp;c&quot;d'");
    EXPECT_EQ(EscapeXmlText("&#233; \t\x01", false), "&#233; \t\x01");  // references and controls pass
    // A lone byte E9 is not valid UTF-8, and C3 BF is a valid character without an entry in the
    // table above. Both pass through as they are.
    EXPECT_EQ(EscapeXmlText("\xE9 \xC3\xBF", false), "\xE9 \xC3\xBF");  // others unchanged
}

// An "&" is written raw only where it starts a character reference a standard reader takes;
// anything else would make the file unreadable for other programs.
TEST(XmlEntities, AmpersandIsKeptOnlyBeforeAWellFormedCharacterReference) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // The upper bound is tested in both notations: 1114111 equals 10FFFF in hexadecimal and is
    // kept, while 1114112 and 110000 are one past it. Zero, control character 1, the surrogate
    // D800 and FFFE are not characters XML allows. The row with twenty digits would overflow a
    // 64-bit integer and must not wrap round into the valid range. Tab, line feed and carriage
    // return are the control characters that pass.
    const Case cases[] = {
        {"&#233;", "&#233;"},
        {"&#x20AC;", "&#x20AC;"},
        {"&#x20ac;", "&#x20ac;"},
        {"&#9;&#10;&#13;", "&#9;&#10;&#13;"},
        {"&#x10FFFF;", "&#x10FFFF;"},
        {"&#1114111;", "&#1114111;"},
        {"&#", "&amp;#"},
        {"a&#;b", "a&amp;#;b"},
        {"&#x;", "&amp;#x;"},
        {"&#65", "&amp;#65"},
        {"&#6 5;", "&amp;#6 5;"},
        {"&#zz;", "&amp;#zz;"},
        {"&#X41;", "&amp;#X41;"},
        {"&#x4G;", "&amp;#x4G;"},
        {"&#0;", "&amp;#0;"},
        {"&#1;", "&amp;#1;"},
        {"&#xD800;", "&amp;#xD800;"},
        {"&#xFFFE;", "&amp;#xFFFE;"},
        {"&#x110000;", "&amp;#x110000;"},
        {"&#1114112;", "&amp;#1114112;"},
        {"&#99999999999999999999;", "&amp;#99999999999999999999;"},
        {"&#65;&#", "&#65;&amp;#"},
        {"&&#65;", "&amp;&#65;"},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeXmlText(c.text, true), c.escaped) << c.text;
}

// Decoding is strict about spelling. "&#xe9;" stays although "&#xE9;" is decoded, "&#x41;" stays
// although it is well formed, and a missing semicolon leaves the text alone.
TEST(XmlEntities, UnknownAndBrokenReferencesStay) {
    for (const char* text :
         {"&unknown;", "& x;", "&amp", "a &#xe9; b", "&#x41;", "&toolongname;", "&&", "&#233"}) {
        std::string copy = text;
        UnescapeXmlText(copy);
        EXPECT_EQ(copy, text);
    }
    // A failed match gives up only its own "&". The first one stays, yet the "&lt;" directly after
    // it is decoded, and the unfinished "&amp" does not swallow the "&gt;" that follows.
    std::string mixed = "&&lt;&amp &gt;";
    UnescapeXmlText(mixed);
    EXPECT_EQ(mixed, "&<&amp >");
}

TEST(XmlWrite, CompactAndFormattedByteForByte) {
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml("<a><b/></a>"), S_OK);
    EXPECT_EQ(Compact(doc), "<a><b/></a>");
    EXPECT_EQ(Formatted(doc), "<a>\r\n\t<b/>\r\n</a>");

    ASSERT_EQ(doc.LoadXml("<a>x<b/>y</a>"), S_OK);
    // Text is written directly after the start tag, and the children follow on their own lines.
    // The line break after "xy" is trimmed on loading, so it does not become part of the value.
    EXPECT_EQ(Formatted(doc), "<a>xy\r\n\t<b/>\r\n</a>");

    CXmlDocument built;
    built.Root().SetName("Settings");
    CXmlNode* page = built.Root().AddChild("Page");
    page->SetAttribute("Visible", "True");
    page->SetAttribute("Hidden", "False");
    page->SetAttributeInt("Count", -7);
    page->SetAttribute("Quote", "a\"<&>\xC2\xB0");
    CXmlNode* item = page->AddChild("Item", "1 < 2 \"ok\" \xE2\x82\xAC");
    item->AddChild("Leaf");
    // Added to page, not to item, so it has to appear after "</Item>" at the same level, and its
    // special characters must stay unescaped.
    page->AddCData("raw <&>");
    built.Root().AddChild("Empty", "");
    EXPECT_EQ(
        Compact(built),
        "<Settings><Page Visible=\"True\" Hidden=\"False\" Count=\"-7\" Quote=\"a&quot;&lt;&amp;&gt;&#176;\">"
        "<Item>1 &lt; 2 \"ok\" &#8364;<Leaf/></Item><![CDATA[raw <&>]]></Page><Empty/></Settings>");
    EXPECT_EQ(
        Formatted(built),
        "<Settings>\r\n"
        "\t<Page Visible=\"True\" Hidden=\"False\" Count=\"-7\" Quote=\"a&quot;&lt;&amp;&gt;&#176;\">\r\n"
        "\t\t<Item>1 &lt; 2 \"ok\" &#8364;\r\n"
        "\t\t\t<Leaf/>\r\n"
        "\t\t</Item>\r\n"
        "\t\t<![CDATA[raw <&>]]>\r\n"
        "\t</Page>\r\n"
        "\t<Empty/>\r\n"
        "</Settings>");
    // Reads back to the same tree.
    std::string text = Formatted(built);
    // A second document is used so that nothing from the built tree can hide a loss in the text.
    // The getters then show that "True" and "-7" still convert after the round trip.
    CXmlDocument again;
    ASSERT_EQ(again.LoadXml(text), S_OK);
    EXPECT_EQ(Formatted(again), text);
    EXPECT_TRUE(again.Root().FindNode("Page")->GetAttributeBool("Visible", false));
    EXPECT_EQ(again.Root().FindNode("Page")->GetAttributeInt("Count", 0), -7);
}

TEST(XmlWrite, CDataHoldingTheSectionEndIsSplitAndReadBackWhole) {
    struct Case {
        const char* text;
        const char* written;
    };
    // A section cannot contain "]]>", so the writer cuts between "]]" and ">". For "a]]>b" the
    // first section holds "a]]" and the next one ">b", and neither contains the end mark. A "]]"
    // at the very end needs no cut.
    const Case cases[] = {
        {"plain <&>", "<![CDATA[plain <&>]]>"},
        {"", "<![CDATA[]]>"},
        {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
        {"]]>", "<![CDATA[]]]]><![CDATA[>]]>"},
        {"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
        {"a]]]>b", "<![CDATA[a]]]]]><![CDATA[>b]]>"},
        {"x]]>>", "<![CDATA[x]]]]><![CDATA[>>]]>"},
        {"]", "<![CDATA[]]]>"},
        {"x]]", "<![CDATA[x]]]]>"},
        {"]]>x]]>]]", "<![CDATA[]]]]><![CDATA[>x]]]]><![CDATA[>]]]]>"},
    };
    for (const Case& c : cases) {
        CXmlDocument doc;
        doc.Root().SetName("r");
        doc.Root().AddCData(c.text);
        // A sibling after the section makes the child count below meaningful: two children means
        // that the split parts became one node again.
        doc.Root().AddChild("e");
        EXPECT_EQ(Compact(doc), std::string("<r>") + c.written + "<e/></r>") << c.text;
        // The formatted text matters here too. A line break between the two halves would keep the
        // loader from joining them, so the writer has to put them side by side.
        for (const std::string& written : {Compact(doc), Formatted(doc)}) {
            CXmlDocument again;
            ASSERT_EQ(again.LoadXml(written), S_OK) << written;
            ASSERT_EQ(again.Root().Children().size(), 2u) << written;
            std::string text;
            EXPECT_EQ(again.Root().GetCData(text), 1) << written;
            EXPECT_EQ(text, c.text) << written;
            EXPECT_EQ(again.Root().Children()[1]->Name(), "e") << written;
        }
    }
}

TEST(XmlParse, OnlySplitSectionsAreJoined) {
    struct Case {
        const char* text;
        std::vector<std::string> sections;
    };
    // Joining needs a section ending in "]]", directly followed by one starting with ">". Two
    // adjacent sections without that pattern, such as "a" and "b", stay separate nodes.
    const Case cases[] = {
        {"<r><![CDATA[a]]]]><![CDATA[>b]]></r>", {"a]]>b"}},
        {"<r><![CDATA[a]]><![CDATA[b]]></r>", {"a", "b"}},                // no split "]]>" between them
        {"<r><![CDATA[a]]]]> <![CDATA[>b]]></r>", {"a]]", ">b"}},         // not adjacent
        {"<r><![CDATA[a]]]]>t<![CDATA[>b]]></r>", {"a]]", ">b"}},         // text between
        {"<r><![CDATA[a]]]]><e/><![CDATA[>b]]></r>", {"a]]", "", ">b"}},  // element between
        {"<r><![CDATA[a]]]]></r><![CDATA[>b]]>", {"a]]"}},                // other side of an end tag
    };
    for (const Case& c : cases) {
        CXmlDocument doc;
        ASSERT_EQ(doc.LoadXml(c.text), S_OK) << c.text;
        std::vector<std::string> sections;
        // Takes the value of every child whatever its kind, which is why the row with "<e/>"
        // expects an empty string in the middle.
        for (const CXmlNode* child : doc.Root().Children()) sections.push_back(child->Value());
        EXPECT_EQ(sections, c.sections) << c.text;
    }
    // Outside the root as well.
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml("<![CDATA[a]]]]><![CDATA[>b]]><r/>"), S_OK);
    ASSERT_EQ(doc.DocumentLevel().Children().size(), 1u);
    EXPECT_EQ(doc.DocumentLevel().Children()[0]->Value(), "a]]>b");
}

TEST(XmlWrite, UnnamedRootAndDocumentLevelOrder) {
    CXmlDocument empty;
    EXPECT_EQ(Compact(empty), "<xml/>");
    // Checked after writing, so the root itself must carry the name "xml" and not just the text.
    EXPECT_EQ(empty.Root().Name(), "xml");

    CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml("<?xml version=\"1.0\"?>\r\n<!--one-->\r\n<!--two-->\r\n<r/>"), S_OK);
    // Comments are read in front of the declaration, but standard readers take nothing before it.
    EXPECT_EQ(Formatted(doc), "<?xml version=\"1.0\"?>\r\n<!--two-->\r\n<!--one-->\r\n<r/>");
    EXPECT_EQ(Compact(doc), "<?xml version=\"1.0\"?><!--two--><!--one--><r/>");
    // Document-level CDATA sections and elements are not written.
    doc.DocumentLevel().AddCData("x");
    doc.DocumentLevel().AddChild("e");
    EXPECT_EQ(Compact(doc), "<?xml version=\"1.0\"?><!--two--><!--one--><r/>");
}

TEST(XmlWrite, TheDeclarationGoesFirst) {
    struct Case {
        const char* text;
        const char* compact;
    };
    // The declaration is recognized by "xml" followed by white space or by the end of the
    // instruction, so "xml-stylesheet" and "xmlfoo" keep their place. In the fourth row the
    // comment is read to the front, giving comment, stylesheet, declaration; writing then lifts
    // out the declaration and leaves the other two in that order.
    const Case cases[] = {
        {"<?xml version='1.0'?><!--a--><r/>", "<?xml version='1.0'?><!--a--><r/>"},
        {"<!--a--><?xml version='1.0'?><r/>", "<?xml version='1.0'?><!--a--><r/>"},  // an old file
        {"<!--a--><?xml-stylesheet href='s'?><r/>", "<!--a--><?xml-stylesheet href='s'?><r/>"},
        {"<?xml-stylesheet href='s'?><?xml version='1.0'?><!--a--><r/>",
         "<?xml version='1.0'?><!--a--><?xml-stylesheet href='s'?><r/>"},
        {"<!DOCTYPE r><?xml\tversion='1.0'?><r/>", "<?xml\tversion='1.0'?><!DOCTYPE r><r/>"},
        {"<!--a--><?xml?><r/>", "<?xml?><!--a--><r/>"},
        {"<!--a--><?xmlfoo?><r/>", "<!--a--><?xmlfoo?><r/>"},
    };
    for (const Case& c : cases) {
        CXmlDocument doc;
        ASSERT_EQ(doc.LoadXml(c.text), S_OK) << c.text;
        EXPECT_EQ(Compact(doc), c.compact) << c.text;
    }
}

TEST(XmlWrite, GetXmlBstr) {
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml("<r>\xC3\xA9</r>"), S_OK);
    // The call allocates the string and the caller owns it, hence the SysFreeString below. The
    // length comes from SysStringLen, so the comparison covers the whole string and does not stop
    // at a terminator.
    BSTR text = nullptr;
    EXPECT_EQ(doc.GetXmlBstr(&text), S_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"<r>&#233;</r>");
    SysFreeString(text);
    CXmlDocument wide;
    // The wide loader takes UTF-16, but the tree holds UTF-8: the single unit 00E9 comes back as
    // the two bytes C3 A9.
    EXPECT_EQ(wide.LoadXmlW(u"<w a='\u00e9'/>"), S_OK);
    EXPECT_EQ(wide.Root().GetAttribute("a"), "\xC3\xA9");
}

}  // namespace
