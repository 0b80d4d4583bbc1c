/*
 * Exercises the CXmlNode tree in memory: lookup by path, iteration that survives changes,
 * attribute conversion, copying, removal and very deep trees. Searches are the thread running
 * through it: FindFirstChild stores a position in the node it is called on, FindNextChild
 * continues from there, and several tests alter the tree between the two calls. Trees are mostly
 * parsed from short literals and checked through GetXml or by walking Children().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/XmlDocument.h"

using namespace foundation;

namespace {

// Collects a whole search as name=value strings. The position lives in the start node, so both
// calls must go to that same node, and a second search on it replaces the first.
std::vector<std::string> Names(CXmlNode* start, const char* path) {
    std::vector<std::string> names;
    for (CXmlNode* n = start->FindFirstChild(path); n; n = start->FindNextChild()) {
        names.push_back(n->Name() + "=" + n->Value());
    }
    return names;
}

TEST(XmlModel, FindNodeWalksOnlyFirstMatchOfEachName) {
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml("<r><A/><A><B>x</B></A><C><D>d</D></C></r>"), S_OK);
    CXmlNode& r = doc.Root();
    // The B sits in the second A. The lookup settles on the first A, finds nothing there and does
    // not go back to try the next one.
    EXPECT_EQ(r.FindNode("A\\B"), nullptr);  // only the first A is searched
    ASSERT_NE(r.FindNode("C\\D"), nullptr);
    EXPECT_EQ(r.FindNode("C\\D")->Value(), "d");
    EXPECT_EQ(r.FindNode(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(r.FindNode(""), nullptr);
    // The trailing separator asks for a child with an empty name, which matches nothing.
    EXPECT_EQ(r.FindNode("C\\"), nullptr);
    EXPECT_EQ(r.FindNode("c"), nullptr);  // case-sensitive
    EXPECT_EQ(r.GetChildCount(), 3);
    EXPECT_EQ(r.GetChildCount(""), 3);
    EXPECT_EQ(r.GetChildCount("A"), 2);
}

TEST(XmlModel, IterationOverPathsAndAllChildren) {
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml("<r><V>1</V><X>x</X><V>2</V><G><V>3</V><V>4</V></G></r>"), S_OK);
    CXmlNode& r = doc.Root();
    EXPECT_EQ(Names(&r, "V"), (std::vector<std::string>{"V=1", "V=2"}));
    EXPECT_EQ(Names(&r, "  \tV"), (std::vector<std::string>{"V=1", "V=2"}));  // leading white space ignored
    EXPECT_EQ(Names(&r, "G\\V"), (std::vector<std::string>{"V=3", "V=4"}));
    // An empty path visits the direct children of all names. G has no text of its own, so its
    // entry ends after the equals sign.
    EXPECT_EQ(Names(&r, ""), (std::vector<std::string>{"V=1", "X=x", "V=2", "G="}));
    EXPECT_EQ(Names(&r, nullptr).size(), 4u);
    EXPECT_TRUE(Names(&r, "Missing").empty());
    EXPECT_EQ(r.FindNextChild(), nullptr);  // after the end
    // SelectPath / NextChild directly.
    CXmlNode* holder = r.SelectPath("G\\V");
    // SelectPath returns the parent of the matches with the search already standing on the first
    // one, the V holding 3. NextChild therefore starts with 4 and then ends.
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->Name(), "G");
    EXPECT_EQ(holder->NextChild()->Value(), "4");
    EXPECT_EQ(holder->NextChild(), nullptr);
}

TEST(XmlModel, RemovalDuringIterationVisitsEveryMatchOnce) {
    struct Case {
        const char* name;
        std::vector<int> removeAt;  // visit numbers whose node is removed
    };
    const Case cases[] = {
        {"none", {}}, {"all", {0, 1, 2, 3, 4}}, {"first", {0}}, {"alternate", {1, 3}}, {"last", {4}}};
    for (const Case& c : cases) {
        CXmlDocument doc;
        ASSERT_EQ(doc.LoadXml("<r><V>0</V><V>1</V><X/><V>2</V><V>3</V><V>4</V></r>"), S_OK);
        CXmlNode& r = doc.Root();
        std::vector<std::string> seen;
        int visit = 0;
        // The step to the next match runs after the body, when the current node may already be
        // gone. The stored position has to allow for that, and n must not be used again once it
        // has been removed.
        for (CXmlNode* n = r.FindFirstChild("V"); n; n = r.FindNextChild(), ++visit) {
            seen.push_back(n->Value());
            if (std::find(c.removeAt.begin(), c.removeAt.end(), visit) != c.removeAt.end()) n->Remove();
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "2", "3", "4"})) << c.name;
        // There are five V nodes, and X is not counted: removing visits 1 and 3 leaves three.
        EXPECT_EQ(r.GetChildCount("V"), static_cast<int>(5 - c.removeAt.size())) << c.name;
    }
}

TEST(XmlModel, RemovingTheNextNodeDoesNotRevisitTheCurrentOne) {
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml("<r><V>0</V><V>1</V><V>2</V></r>"), S_OK);
    CXmlNode& r = doc.Root();
    std::vector<std::string> seen;
    for (CXmlNode* n = r.FindFirstChild("V"); n; n = r.FindNextChild()) {
        seen.push_back(n->Value());
        // While the search stands on 0, the node after it is removed and 2 moves up into its
        // place. The search must go on to 2; stepping back by one for any removal would show 0
        // again.
        if (n->Value() == "0") r.Children()[1]->Remove();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "2"}));
}

TEST(XmlModel, RemovingTheIteratedParentEndsTheSearchSafely) {
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml("<r><G><V/><V/></G></r>"), S_OK);
    CXmlNode& r = doc.Root();
    ASSERT_NE(r.FindFirstChild("G\\V"), nullptr);
    // The position kept in r refers to the children of G, which no longer exist after this, so the
    // search has to end without touching them.
    r.FindNode("G")->Remove();
    EXPECT_EQ(r.FindNextChild(), nullptr);
}

TEST(XmlModel, AttributesGettersAndDefaults) {
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml("<r Value='1' a='17' b='-5' h='0x1F' H='0X1F' z='0x' m='0x80000000' t='12ab' s=' 7'"
                          " d='2.5' dn='abc' y1='yes' y2='True' y3='1' n1='on' n2='2' n3=' 1'/>"),
              S_OK);
    const CXmlNode& r = doc.Root();
    EXPECT_EQ(r.FindAttribute("value"), nullptr);
    struct IntCase {
        const char* name;
        int32_t expected;
    };
    // The default applies to a missing attribute alone; unreadable text gives 0. Hexadecimal needs
    // a lower-case x, so 0X1F stops after its first digit. 0x80000000 is 2147483648, which as 32
    // signed bits is INT32_MIN. Leading white space is skipped, and 12ab is read as 12.
    for (const IntCase& c :
         {IntCase{"a", 17}, IntCase{"b", -5}, IntCase{"h", 31}, IntCase{"H", 0}, IntCase{"z", 0},
          IntCase{"m", INT32_MIN}, IntCase{"t", 12}, IntCase{"s", 7}, IntCase{"missing", 99}}) {
        EXPECT_EQ(r.GetAttributeInt(c.name, 99), c.expected) << c.name;
    }
    EXPECT_DOUBLE_EQ(r.GetAttributeDouble("d", 9.0), 2.5);
    // As with integers, text that is no number gives 0.0, not the default of 9.0.
    EXPECT_DOUBLE_EQ(r.GetAttributeDouble("dn", 9.0), 0.0);
    EXPECT_DOUBLE_EQ(r.GetAttributeDouble("missing", 9.0), 9.0);
    for (const char* name : {"y1", "y2", "y3"}) EXPECT_TRUE(r.GetAttributeBool(name, false)) << name;
    // Words and numbers outside the accepted set count as false and do not fall back to the
    // default. Unlike the integer getter, this one does not skip leading white space.
    for (const char* name : {"n1", "n2", "n3"}) EXPECT_FALSE(r.GetAttributeBool(name, true)) << name;
    EXPECT_TRUE(r.GetAttributeBool("missing", true));
    EXPECT_EQ(r.GetAttribute("a", "x"), "17");
    EXPECT_EQ(r.GetAttribute("missing", "x"), "x");
}

TEST(XmlModel, SetAttributeKeepsOrderAndFirstOfName) {
    CXmlNode node;
    node.SetAttribute("a", "1");
    node.SetAttributeInt("b", -42);
    // Setting an existing name changes the value in place: a stays at index 0 and the count does
    // not grow.
    node.SetAttribute("a", "3");
    node.SetAttribute("c", "4");
    ASSERT_EQ(node.Attributes().size(), 3u);
    EXPECT_EQ(node.Attributes()[0]->Value(), "3");
    EXPECT_EQ(node.Attributes()[1]->Value(), "-42");
    EXPECT_EQ(node.Attributes()[2]->Name(), "c");
    node.RemoveAttribute("b");
    node.RemoveAttribute("missing");
    ASSERT_EQ(node.Attributes().size(), 2u);
    EXPECT_EQ(node.Attributes()[1]->Name(), "c");
}

TEST(XmlModel, CopyDeepCopiesAndTrimsSurplus) {
    CXmlDocument source;
    ASSERT_EQ(source.LoadXml("<s k='v'>t<a x='1'><b/></a></s>"), S_OK);
    CXmlDocument target;
    // The target starts with three attributes and three children where the source has one of each,
    // so Copy must both overwrite and cut off the rest.
    ASSERT_EQ(target.LoadXml("<t p='1' q='2' r='3'><c1/><c2/><c3><d/></c3></t>"), S_OK);
    target.Root().Copy(&source.Root());
    std::string text;
    target.GetXml(text);
    EXPECT_EQ(text, "<s k=\"v\">t<a x=\"1\"><b/></a></s>");
    // The copied child must point to its new parent, not to the node it was copied from.
    EXPECT_EQ(target.Root().Children()[0]->Parent(), &target.Root());
    target.Root().Copy(&target.Root());  // onto itself: nothing
    target.GetXml(text);
    EXPECT_EQ(text, "<s k=\"v\">t<a x=\"1\"><b/></a></s>");
    // A null source empties the node, name included.
    target.Root().Copy(nullptr);
    EXPECT_TRUE(target.Root().Children().empty());
    EXPECT_TRUE(target.Root().Name().empty());
}

TEST(XmlModel, RemoveOnRootClearsItAndDocumentStaysUsable) {
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml("<r a='1'><c/></r>"), S_OK);
    // The root is part of the document and cannot be taken out, so Remove empties it, returns 0
    // and leaves it ready for new content.
    EXPECT_EQ(doc.Root().Remove(), 0);
    EXPECT_TRUE(doc.Root().Name().empty());
    EXPECT_TRUE(doc.Root().Children().empty());
    EXPECT_TRUE(doc.Root().Attributes().empty());
    doc.Root().SetName("n");
    doc.Root().AddChild("c", "v");
    std::string text;
    doc.GetXml(text);
    EXPECT_EQ(text, "<n><c>v</c></n>");
}

// Appends a chain of count nodes named "a" below node; the first two and the last two carry their
// level as an attribute. Gives the last.
CXmlNode* AppendChain(CXmlNode& node, int count, int extraChildren = 0) {
    CXmlNode* inner = &node;
    for (int i = 0; i < count; ++i) {
        inner = inner->AddChild("a");
        // For a million nodes, these are the numbers 0, 1, 999998 and 999999: enough to check both
        // ends of the chain without an attribute on each node.
        if (i < 2 || i >= count - 2) inner->SetAttributeInt("i", i);
        // Surplus nodes are added to a node before its next chain node in the following round, so
        // below the first level the surplus child comes first.
        for (int k = 0; k < extraChildren; ++k) inner->AddChild("x", "surplus");
    }
    return inner;
}

// Levels below node, following the first child; every level must have exactly one child.
int ChainLength(const CXmlNode& node) {
    int length = 0;
    // A loop and not a recursion, so the check itself can cope with the deep trees. A level with a
    // second child gives -1, which no expected length equals.
    for (const CXmlNode* at = &node; !at->Children().empty(); at = at->Children()[0], ++length) {
        if (at->Children().size() != 1) return -1;
    }
    return length;
}

// Trees built in code may be far deeper than the stack would allow a recursive walk. The steps work
// on one tree in turn (building it is what takes the time), each leaving the length given.
TEST(XmlModel, TreesAMillionLevelsDeepAreWalkedWithoutRecursion) {
    constexpr int kDepth = 1000000;
    CXmlDocument doc;
    doc.Root().SetName("r");
    AppendChain(doc.Root(), kDepth);
    // Filled by the second step and cleared by a later one, so the steps must run in the order
    // listed.
    CXmlNode spare;
    struct Step {
        const char* name;
        std::function<void()> run;
        int length;  // of the document's chain afterwards
    };
    // The lengths follow from one another. Copying the first child onto the root drops a level,
    // giving 999999. Copying that root onto the node two levels down gives 2 + 999999, or 1000001.
    // Removing the node at level three leaves 2, and the last steps work on other trees.
    const Step steps[] = {
        {"text forms refuse it",
         [&] {
             // The old content shows that a refused call empties its output instead of leaving
             // stale text behind.
             std::string text = "stale";
             EXPECT_EQ(doc.GetXml(text), E_FAIL);
             EXPECT_EQ(text, "");
             EXPECT_EQ(doc.GetXmlFormatted(text), E_FAIL);
         },
         kDepth},
        {"copy into a new node",
         [&] {
             spare.Copy(&doc.Root());
             EXPECT_EQ(ChainLength(spare), kDepth);
             const CXmlNode* inner = &spare;
             while (!inner->Children().empty()) inner = inner->Children()[0];
             EXPECT_EQ(inner->GetAttributeInt("i", -1), kDepth - 1);
             EXPECT_EQ(inner->Parent()->GetAttributeInt("i", -1), kDepth - 2);
         },
         kDepth},
        {"copy onto a deep tree of another shape, then destroy it",
         [&] {
             CXmlNode other;
             // Half as deep and wider than the source, so the copy has to discard surplus children
             // and also add half a million levels. The result is destroyed when the lambda
             // returns.
             AppendChain(other, kDepth / 2, 1);  // a surplus child on every level
             other.Copy(&doc.Root());
             EXPECT_EQ(ChainLength(other), kDepth);
         },
         kDepth},
        {"copy a subtree onto its ancestor",
         [&] {
             // The source lies inside the target, so its content must not be lost while the root's
             // old children are replaced. The value 0 shows that the root took over the first
             // chain node's attribute.
             doc.Root().Copy(doc.Root().Children()[0]);
             EXPECT_EQ(doc.Root().GetAttributeInt("i", -1), 0);
         },
         kDepth - 1},
        {"copy onto a node of its own subtree",
         [&] { doc.Root().Children()[0]->Children()[0]->Copy(&doc.Root()); }, kDepth + 1},
        {"remove a deep subtree", [&] { doc.Root().Children()[0]->Children()[0]->Children()[0]->Remove(); },
         2},
        {"clear a deep tree",
         [&] {
             spare.Clear();
             EXPECT_TRUE(spare.Children().empty());
         },
         2},
        {"destroy a deep tree",
         [&] {
             // The pointer goes out of scope at the end of the lambda, which makes the document's
             // destructor release the whole chain.
             auto deep = std::make_unique<CXmlDocument>();
             AppendChain(deep->Root(), kDepth);
         },
         2},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(ChainLength(doc.Root()), step.length) << step.name;
    }
}

TEST(XmlModel, SearchesIntoAGoneSubtreeEnd) {
    struct Case {
        const char* name;
        std::function<void(CXmlNode& r)> change;
    };
    const Case cases[] = {
        {"remove", [](CXmlNode& r) { r.FindNode("G")->Remove(); }},
        {"clear", [](CXmlNode& r) { r.Clear(); }},
        {"clear the parent", [](CXmlNode& r) { r.FindNode("G")->Clear(); }},
        {"copy onto the parent",
         [](CXmlNode& r) {
             CXmlNode other;
             other.SetName("G");
             r.FindNode("G")->Copy(&other);
         }},
    };
    for (const Case& c : cases) {
        CXmlDocument doc;
        ASSERT_EQ(doc.LoadXml("<r><G><H><V/><V/></H></G></r>"), S_OK);
        CXmlNode& r = doc.Root();
        // The stored position lies in H, two levels below r. Each change destroys H in another
        // way, and r must notice even when the change was made on G.
        ASSERT_NE(r.FindFirstChild("G\\H\\V"), nullptr) << c.name;
        c.change(r);
        EXPECT_EQ(r.FindNextChild(), nullptr) << c.name;
    }
}

// Names are shared between nodes up to a length and a number; longer ones are each node's own.
// Either kind reads, copies, renames and compares the same.
TEST(XmlModel, NamesOfEveryLengthBehaveAlike) {
    for (size_t length : {size_t(0), size_t(1), size_t(64), size_t(65), size_t(1000)}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        // One character longer than the first name, so the two differ even when that one is empty.
        const std::string other = std::string(length, 'o') + "x";
        CXmlDocument doc;
        doc.Root().SetName("R");
        CXmlNode* a = doc.Root().AddChild(name, "v");
        a->SetAttribute(name, "1");
        EXPECT_EQ(a->Name(), name);
        EXPECT_EQ(a->Attributes()[0]->Name(), name);
        // An empty name is left out because FindNode finds nothing for an empty path.
        if (!name.empty()) {
            EXPECT_EQ(doc.Root().FindNode(name.c_str()), a);
        }
        CXmlNode copy;
        copy.Copy(&doc.Root());
        ASSERT_EQ(copy.Children().size(), 1u);
        EXPECT_EQ(copy.Children()[0]->Name(), name);
        EXPECT_EQ(copy.Children()[0]->GetAttribute(name), "1");
        // Renaming the original after the copy was made shows that the two do not influence each
        // other, even where they share a stored name.
        a->SetName(other);
        a->Attributes()[0]->SetName(other);
        EXPECT_EQ(a->Name(), other);
        EXPECT_EQ(a->GetAttribute(other), "1");
        EXPECT_EQ(copy.Children()[0]->Name(), name) << "the copy keeps its own name";
        a->SetName(a->Name());  // renamed to itself
        EXPECT_EQ(a->Name(), other);
    }
    // Many distinct names, more than are shared: each node keeps its own.
    CXmlNode many;
    // The names run from N0 to N69999, so the index equals the number. A count of 1 for N123 also
    // shows that names are matched whole, as N1230 and others begin the same way.
    for (int i = 0; i < 70000; ++i) many.AddChild("N" + std::to_string(i));
    EXPECT_EQ(many.Children()[69999]->Name(), "N69999");
    EXPECT_EQ(many.GetChildCount("N123"), 1);
}

TEST(XmlModel, CDataChildren) {
    CXmlNode node;
    std::string out = "untouched";
    // Without a CDATA child the result is 0 and the output string is left alone, so a caller can
    // preset a default.
    EXPECT_EQ(node.GetCData(out), 0);
    EXPECT_EQ(out, "untouched");
    node.AddCData("a<b&c");
    EXPECT_EQ(node.GetCData(out), 1);
    EXPECT_EQ(out, "a<b&c");
}

}  // namespace
