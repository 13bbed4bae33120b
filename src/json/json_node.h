// JSON values: a small tree of heap nodes over wide text, with a recursive-descent parser and a
// compact writer.
//
// Text is handled as UTF-16 code units on every build. Where wchar_t is 32 bits wide, a value
// above U+FFFF counts as its two surrogate units (in name order and in written text) and a value
// that is no character at all counts as U+FFFD, so both builds sort and write the same text.
//
// Ownership: a node owns its whole subtree; deleting it deletes everything below it. A node has
// exactly one owner. Building an array or object node from a JsonItems or JsonMembers hands the
// pointed-to nodes over to the new node: the caller then drops its own container without
// deleting them.
//
//   JsonMembers m;
//   m[L"EventTypeID"] = new CJsonNode(3);
//   m[L"InstallationId"] = new CJsonNode(L"abc");
//   CJsonNode* report = new CJsonNode(m);
//   std::wstring text = report->ToText();   // {"EventTypeID":3,"InstallationId":"abc"}
//   delete report;
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

enum JsonKind {
    JSON_NULL = 0,
    JSON_STRING = 1,
    JSON_BOOL = 2,
    JSON_NUMBER = 3,
    JSON_ARRAY = 4,
    JSON_OBJECT = 5,
};

class CJsonNode;

// Orders member names code unit by code unit as unsigned 16-bit values; a name that is a prefix
// of another sorts first.
struct JsonNameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

typedef std::vector<CJsonNode*> JsonItems;
typedef std::map<std::wstring, CJsonNode*, JsonNameLess> JsonMembers;

class CJsonNode {
public:
    CJsonNode();                                  // JSON_NULL
    explicit CJsonNode(bool value);               // JSON_BOOL
    explicit CJsonNode(double value);             // JSON_NUMBER
    explicit CJsonNode(const wchar_t* text);      // JSON_STRING (copied; null pointer = empty)
    explicit CJsonNode(wchar_t* text) : CJsonNode(static_cast<const wchar_t*>(text)) {}
    explicit CJsonNode(const std::wstring& text); // JSON_STRING (copied)
    explicit CJsonNode(std::wstring_view text);   // JSON_STRING (copied), also fixed-size text fields
    explicit CJsonNode(const JsonItems& items);   // JSON_ARRAY, takes over the nodes
    explicit CJsonNode(const JsonMembers& members); // JSON_OBJECT, takes over the nodes

    // Integer data (counters, millisecond times, 0/1 flags) becomes a number node; without this
    // an int would be ambiguous between the bool and the double constructor.
    template <class T,
              std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                                   !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char16_t> &&
                                   !std::is_same_v<T, char32_t>,
                               int> = 0>
    explicit CJsonNode(T value) : CJsonNode(static_cast<double>(value)) {}

    // Any other pointer would silently become a bool: narrow text, a node meant as a child.
    CJsonNode(const char*) = delete;
    template <class T>
    CJsonNode(T*) = delete;

    ~CJsonNode();

    CJsonNode(const CJsonNode&) = delete;
    CJsonNode& operator=(const CJsonNode&) = delete;

    JsonKind GetKind() const { return kind_; }

    // Each getter is meant for its own kind only (test GetKind first). Asked of another kind it
    // returns an empty value (empty text, false, 0, no items, no members) rather than garbage.
    const std::wstring& GetString() const;
    bool GetBool() const;
    double GetNumber() const;
    const JsonItems& GetItems() const;
    const JsonMembers& GetMembers() const;

    // Reads one JSON value from zero-terminated text, optionally surrounded by blanks (space, tab,
    // CR, LF). Returns a new node that the caller owns, or nullptr when the text is not exactly one
    // value (nothing is left allocated then). Literals are read in any letter case and a raw tab is
    // accepted inside strings; documents nested deeper than kMaxDepth arrays and objects fail.
    static CJsonNode* ParseDocument(const wchar_t* text);

    // Compact JSON text, plain ASCII: members in name order, numbers in %.15g form (NaN and
    // infinities as null), every code unit outside U+0020..U+007E as an upper-case \uXXXX escape.
    std::wstring ToText() const;

    static const int kMaxDepth = 512;

private:
    typedef const wchar_t* Cursor;

    static bool SkipWhitespace(Cursor& p);
    static bool ReadString(Cursor& p, std::wstring& out);
    static double ReadDigits(Cursor& p);
    static double ReadFraction(Cursor& p);
    static CJsonNode* ReadNumber(Cursor& p);
    static CJsonNode* ReadArray(Cursor& p, int depth);
    static CJsonNode* ReadObject(Cursor& p, int depth);
    static CJsonNode* ParseValue(Cursor& p, int depth);
    static void QuoteString(const std::wstring& text, std::wstring& out);
    void AppendText(std::wstring& out) const;

    JsonKind kind_;
    union {
        bool bool_;
        double number_;
        std::wstring* string_;
        JsonItems* items_;
        JsonMembers* members_;
    };
};
