#include "json/json_node.h"

#include "base/fixed_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

namespace {

std::unique_ptr<CJsonNode> Parse(const std::wstring& text)
{
    return std::unique_ptr<CJsonNode>(CJsonNode::ParseDocument(text.c_str()));
}

// Parses and writes back; "<fail>" when the text is not one JSON value.
std::wstring Reformat(const std::wstring& text)
{
    auto node = Parse(text);
    return node ? node->ToText() : L"<fail>";
}

double ParseNumber(const std::wstring& text)
{
    auto node = Parse(text);
    if (!node || node->GetKind() != JSON_NUMBER) {
        ADD_FAILURE() << "not a number";
        return std::nan("");
    }
    return node->GetNumber();
}

std::wstring Text(const CJsonNode& node) { return node.ToText(); }

}  // namespace

TEST(JsonParse, RejectsMalformedDocuments)
{
    const wchar_t* const bad[] = {
        L"", L" \t\r\n ",
        // a value followed by more than blanks
        L"{}x", L"01", L"1 2", L"trueX", L"null null", L"[] []", L"-01",
        // numbers
        L"-", L"-a", L"+1", L".5", L"1.", L"1.e5", L"1e", L"1E+", L"1e-", L"-.5", L"0x10",
        // arrays and objects
        L"[1,]", L"[,1]", L"[", L"[1", L"[1 2]", L"[}", L"]",
        L"{\"a\":1,}", L"{,}", L"{a:1}", L"{'a':1}", L"{\"a\"}", L"{\"a\":}", L"{\"a\" 1}",
        L"{\"a\":1 \"b\":2}", L"{\"a\":1", L"{\"a\"", L"{\"a\":1]", L"{1:2}",
        // strings
        L"\"abc", L"\"a\nb\"", L"\"a\rb\"", L"\"\x01\"", L"\"\\x\"", L"\"\\\"", L"\"\\u12G4\"",
        L"\"\\u12\"", L"\"\\u", L"\"\\U0041\"", L"'a'",
        // literals cut short or misspelt
        L"tru", L"nul", L"fals", L"nil", L"True1",
        // a failure deep inside containers that already hold nodes (no partial tree, no leak)
        L"[1,[2,{\"a\":[3],\"b\":{\"c\":\"d\"}}],x]", L"{\"a\":[1,2],\"b\":{\"c\":[true,}}",
    };
    for (const wchar_t* text : bad) {
        EXPECT_EQ(nullptr, Parse(text)) << "accepted: " << testing::PrintToString(std::wstring(text));
    }
    EXPECT_EQ(nullptr, CJsonNode::ParseDocument(nullptr));
}

TEST(JsonParse, ReadsDocumentsAndWritesThemCompactly)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* written;
    } const cases[] = {
        {L" { } ", L"{}"},
        {L"\t[ \r\n ]\n", L"[]"},
        {L"[ [ ] , { } ]", L"[[],{}]"},
        {L"TRUE", L"true"},
        {L"False", L"false"},
        {L"NULL", L"null"},
        {L"[tRuE,fALSE,nUlL]", L"[true,false,null]"},
        {L" \"x\" ", L"\"x\""},
        {L"{ \"b\" : 1 , \"a\" : [ 1 , \"two\" , null ] }", L"{\"a\":[1,\"two\",null],\"b\":1}"},
        {L"{\"a\":{\"b\":{\"c\":[[[]]]}}}", L"{\"a\":{\"b\":{\"c\":[[[]]]}}}"},
        // a raw tab is accepted and written back as an escape
        {L"\"a\tb\"", L"\"a\\tb\""},
        // every short escape, and a slash written back escaped
        {L"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", L"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\""},
        {L"\"a/b\"", L"\"a\\/b\""},
        // \u with either case of hex digits, written back upper-case
        {L"\"\\u00e9\\u00E9\\uabcd\"", L"\"\\u00E9\\u00E9\\uABCD\""},
        // a surrogate half stays a lone unit; an escaped NUL stays in the text
        {L"\"\\ud83d|\\u0000|\"", L"\"\\uD83D|\\u0000|\""},
        // raw non-ASCII text stands for itself and is written as escapes
        {L"\"\u00e9\u20ac\x7f\"", L"\"\\u00E9\\u20AC\\u007F\""},
        // the last of a repeated name wins, whatever kind the earlier value had
        {L"{\"a\":[1,{\"x\":2}],\"b\":0,\"a\":\"last\"}", L"{\"a\":\"last\",\"b\":0}"},
        {L"{\"a\":1,\"a\":{\"y\":[]}}", L"{\"a\":{\"y\":[]}}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.written, Reformat(c.text)) << testing::PrintToString(std::wstring(c.text));
    }
}

TEST(JsonParse, StringPayloadHoldsTheCodeUnits)
{
    auto node = Parse(L"\"\\u00e9\\ud83d\\u0000\tx\"");
    ASSERT_NE(nullptr, node);
    ASSERT_EQ(JSON_STRING, node->GetKind());
    const std::wstring expected{L'\u00e9', static_cast<wchar_t>(0xD83D), L'\0', L'\t', L'x'};
    EXPECT_EQ(expected, node->GetString());
}

TEST(JsonParse, RepeatedNameIsHeldOnce)
{
    auto node = Parse(L"{\"k\":1,\"K\":2,\"k\":3}");
    ASSERT_NE(nullptr, node);
    ASSERT_EQ(JSON_OBJECT, node->GetKind());
    const JsonMembers& m = node->GetMembers();
    ASSERT_EQ(2u, m.size());
    EXPECT_EQ(3, m.at(L"k")->GetNumber());
    EXPECT_EQ(2, m.at(L"K")->GetNumber());
}

TEST(JsonParse, NumbersFollowTheDigitByDigitArithmetic)
{
    EXPECT_EQ(150.0, ParseNumber(L"1.5e2"));
    EXPECT_EQ(2.0 / 10, ParseNumber(L"2E-1"));
    EXPECT_EQ(100.0, ParseNumber(L"1E+2"));
    EXPECT_EQ(100000.0, ParseNumber(L"1e0005"));
    EXPECT_EQ(-1.25, ParseNumber(L"-1.25"));
    EXPECT_EQ(0.0, ParseNumber(L"0e7"));
    EXPECT_EQ(1234567.0, ParseNumber(L"1234567"));
    // Three tenths sum to 3 x 0.1, one unit above the double nearest to 0.3: the reader adds up
    // digits rather than rounding the decimal text.
    EXPECT_EQ(3 * 0.1, ParseNumber(L"0.3"));
    EXPECT_NE(0.3, ParseNumber(L"0.3"));
    EXPECT_EQ(1 + 2 * 0.1 + 5 * (0.1 * 0.1), ParseNumber(L"1.25"));

    // The values of those steps in IEEE doubles, rounded after every operation. A build that
    // keeps intermediate results wider than a double gets the last bits of these wrong.
    struct Case {
        const wchar_t* text;
        double value;
    } const exact[] = {
        {L"5.986828288072902", 0x1.7f2831d6029c2p+2},
        {L"42682915.031305518", 0x1.45a5118401d1bp+25},
        {L"8896435371063955.4998262", 0x1.f9b42c60f3a93p+52},
        {L"22854142.853596e-7", 0x1.2488748eb720ep+1},
        {L"92217959.15472e+11", 0x1.ffe99a1a936d5p+62},
        {L"3354067.75004743957551313e-100", 0x1.663656c676255p-311},
    };
    for (const Case& c : exact) {
        EXPECT_EQ(c.value, ParseNumber(c.text)) << testing::PrintToString(std::wstring(c.text));
    }

    const double negativeZero = ParseNumber(L"-0");
    EXPECT_EQ(0.0, negativeZero);
    EXPECT_TRUE(std::signbit(negativeZero));
    EXPECT_TRUE(std::signbit(ParseNumber(L"-0.0e3")));
    EXPECT_FALSE(std::signbit(ParseNumber(L"0")));
}

TEST(JsonParse, HugeExponentsEndAtInfinityOrZeroQuickly)
{
    EXPECT_EQ(std::numeric_limits<double>::infinity(), ParseNumber(L"1e999999999999"));
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), ParseNumber(L"-7.5e400"));
    EXPECT_EQ(0.0, ParseNumber(L"1e-999999999999"));
    EXPECT_TRUE(std::signbit(ParseNumber(L"-1e-999999999999")));
    // 400 integer digits overflow to infinity; 400 fraction digits add nothing measurable
    EXPECT_EQ(std::numeric_limits<double>::infinity(), ParseNumber(std::wstring(400, L'9')));
    EXPECT_EQ(L"[null]", Reformat(L"[1e309]"));
    EXPECT_EQ(L"1", Reformat(L"1." + std::wstring(400, L'0')));
}

TEST(JsonParse, NestingDeeperThanTheBoundFails)
{
    const int bound = CJsonNode::kMaxDepth;
    auto nested = [](int depth, const wchar_t* open, const wchar_t* inner, const wchar_t* close) {
        std::wstring text;
        for (int i = 0; i < depth; ++i) text += open;
        text += inner;
        for (int i = 0; i < depth; ++i) text += close;
        return text;
    };
    const std::wstring atBound = nested(bound, L"[", L"", L"]");
    EXPECT_EQ(atBound, Reformat(atBound));
    const std::wstring objects = nested(bound, L"{\"a\":", L"1", L"}");
    EXPECT_EQ(objects, Reformat(objects));

    EXPECT_EQ(L"<fail>", Reformat(nested(bound + 1, L"[", L"", L"]")));
    EXPECT_EQ(L"<fail>", Reformat(nested(bound / 2 + 1, L"[{\"a\":", L"0", L"}]")));
    // Far deeper than the bound, closed or left open: fails without running out of stack.
    EXPECT_EQ(L"<fail>", Reformat(nested(1000000, L"[", L"", L"]")));
    EXPECT_EQ(L"<fail>", Reformat(std::wstring(1000000, L'[')));
    EXPECT_EQ(L"<fail>", Reformat(nested(200000, L"{\"\":[", L"", L"]}")));
}

TEST(JsonWrite, NumbersUseFifteenSignificantDigits)
{
    struct Case {
        double value;
        const wchar_t* written;
    } const cases[] = {
        {1234, L"1234"},
        {0.5, L"0.5"},
        {-2.75, L"-2.75"},
        {0.1 + 0.2, L"0.3"},
        {1.0 / 3, L"0.333333333333333"},
        {100000000000000.0, L"100000000000000"},
        {123456789012345.0, L"123456789012345"},
        {1e15, L"1e+15"},
        {1234567890123456789.0, L"1.23456789012346e+18"},
        {0.0001, L"0.0001"},
        {0.00001, L"1e-05"},
        {-1.5e-300, L"-1.5e-300"},
        {1e300, L"1e+300"},
        {-0.0, L"-0"},
        {0.0, L"0"},
        {std::nan(""), L"null"},
        {std::numeric_limits<double>::infinity(), L"null"},
        {-std::numeric_limits<double>::infinity(), L"null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.written, Text(CJsonNode(c.value))) << c.value;
    }
    EXPECT_EQ(L"0.1", Reformat(L"0.1"));
    EXPECT_EQ(L"-0", Reformat(L"-0"));
}

TEST(JsonNode, ConstructorsTakeTheKindOfTheArgument)
{
    // A pointer that is not wide text would otherwise turn into a bool.
    static_assert(!std::is_constructible_v<CJsonNode, const char*>);
    static_assert(!std::is_constructible_v<CJsonNode, CJsonNode*>);
    static_assert(!std::is_constructible_v<CJsonNode, const int*>);

    base::FixedText<8> field;
    field = L"abcdefghij";
    wchar_t buffer[] = L"buf";
    EXPECT_EQ(L"\"abcdefg\"", Text(CJsonNode(field)));
    EXPECT_EQ(L"\"buf\"", Text(CJsonNode(buffer)));
    EXPECT_EQ(L"\"lit\"", Text(CJsonNode(L"lit")));
    EXPECT_EQ(L"\"str\"", Text(CJsonNode(std::wstring(L"str"))));
    EXPECT_EQ(L"true", Text(CJsonNode(true)));
    EXPECT_EQ(L"0.25", Text(CJsonNode(0.25f)));

    EXPECT_EQ(L"3", Text(CJsonNode(3)));
    EXPECT_EQ(L"-7", Text(CJsonNode(-7L)));
    EXPECT_EQ(L"4294967295", Text(CJsonNode(4294967295u)));
    EXPECT_EQ(L"1234567890123", Text(CJsonNode(static_cast<long long>(1234567890123))));
    EXPECT_EQ(JSON_NUMBER, CJsonNode(0).GetKind());
    EXPECT_EQ(JSON_BOOL, CJsonNode(true).GetKind());
    EXPECT_EQ(JSON_STRING, CJsonNode(L"1").GetKind());
}

TEST(JsonWrite, QuotesEveryUnitOutsidePrintableAscii)
{
    std::wstring all;
    for (int u = 1; u < 0x80; ++u) all.push_back(static_cast<wchar_t>(u));
    const std::wstring written = Text(CJsonNode(all));
    EXPECT_EQ(
        L"\"\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000B\\f\\r\\u000E\\u000F"
        L"\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001A\\u001B\\u001C"
        L"\\u001D\\u001E\\u001F !\\\"#$%&'()*+,-.\\/0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\\\]^_"
        L"`abcdefghijklmnopqrstuvwxyz{|}~\\u007F\"",
        written);
    auto back = Parse(written);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(all, back->GetString());

    // A character above U+FFFF is written as its two surrogate escapes on every build.
    EXPECT_EQ(L"\"\\uD83D\\uDE00\\uFFFF\\u0000\"", Text(CJsonNode(std::wstring(L"\U0001F600\uFFFF") + L'\0')));
    EXPECT_EQ(L"\"\"", Text(CJsonNode(static_cast<const wchar_t*>(nullptr))));
}

TEST(JsonWrite, MembersAreWrittenInCodeUnitOrder)
{
    JsonMembers m;
    m[L"b"] = new CJsonNode(1);
    m[L"a"] = new CJsonNode(2);
    m[L"B"] = new CJsonNode(3);
    m[L"ab"] = new CJsonNode();
    m[L""] = new CJsonNode(false);
    m[L"InstallationId"] = new CJsonNode(L"x");
    m[L"EventTypeID"] = new CJsonNode(7);
    // UTF-16 order puts a surrogate pair (U+D83D...) before U+E9xx..U+FFFF, unlike code point order.
    m[L"\uFFFF"] = new CJsonNode(4);
    m[L"\U0001F600"] = new CJsonNode(5);
    m[L"\u00e9"] = new CJsonNode(6);
    CJsonNode object(m);
    EXPECT_EQ(L"{\"\":false,\"B\":3,\"EventTypeID\":7,\"InstallationId\":\"x\",\"a\":2,\"ab\":null,\"b\":1,"
              L"\"\\u00E9\":6,\"\\uD83D\\uDE00\":5,\"\\uFFFF\":4}",
              object.ToText());
}

TEST(JsonWrite, SurrogatePairNameIsOneMemberHoweverWritten)
{
    // Raw in the text and escaped: the same two code units, so one member on every build.
    auto node = Parse(L"{\"\U0001F600\":1,\"\\uD83D\\uDE00\":2}");
    ASSERT_NE(nullptr, node);
    ASSERT_EQ(1u, node->GetMembers().size());
    EXPECT_EQ(L"{\"\\uD83D\\uDE00\":2}", node->ToText());
}

TEST(JsonNode, ContainersTakeOverTheCallersNodes)
{
    JsonMembers inner;
    inner[L"ms"] = new CJsonNode(static_cast<long long>(90061001));
    inner[L"ok"] = new CJsonNode(true);
    JsonItems list;
    list.push_back(new CJsonNode(L"one"));
    list.push_back(new CJsonNode(inner));  // inner's nodes now belong to this node
    list.push_back(new CJsonNode());
    JsonMembers outer;
    outer[L"list"] = new CJsonNode(list);
    outer[L"n"] = new CJsonNode(1.5);
    CJsonNode* root = new CJsonNode(outer);

    ASSERT_EQ(JSON_OBJECT, root->GetKind());
    const CJsonNode* listNode = root->GetMembers().at(L"list");
    ASSERT_EQ(JSON_ARRAY, listNode->GetKind());
    ASSERT_EQ(3u, listNode->GetItems().size());
    EXPECT_EQ(list[1], listNode->GetItems()[1]);  // the caller's pointers, not copies
    EXPECT_EQ(L"{\"list\":[\"one\",{\"ms\":90061001,\"ok\":true},null],\"n\":1.5}", root->ToText());
    delete root;  // the leak checker of the native build sees any node left behind
}

TEST(JsonNode, GettersOfAnotherKindGiveEmptyValues)
{
    auto node = Parse(L"[\"s\",true,2,{\"a\":1},null]");
    ASSERT_NE(nullptr, node);
    const JsonItems& items = node->GetItems();
    ASSERT_EQ(5u, items.size());
    const JsonKind kinds[] = {JSON_STRING, JSON_BOOL, JSON_NUMBER, JSON_OBJECT, JSON_NULL};
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(kinds[i], items[i]->GetKind());

    EXPECT_EQ(L"s", items[0]->GetString());
    EXPECT_TRUE(items[1]->GetBool());
    EXPECT_EQ(2.0, items[2]->GetNumber());
    EXPECT_EQ(1u, items[3]->GetMembers().size());

    EXPECT_TRUE(node->GetString().empty());
    EXPECT_FALSE(items[0]->GetBool());
    EXPECT_EQ(0.0, items[0]->GetNumber());
    EXPECT_TRUE(items[3]->GetItems().empty());
    EXPECT_TRUE(items[2]->GetMembers().empty());
    EXPECT_TRUE(items[4]->GetString().empty());
}
