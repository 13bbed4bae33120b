// Text with a fixed capacity, as the configuration and status records keep it: an
// assignment keeps at most Capacity - 1 characters and the text is always terminated.
#pragma once

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

namespace base {

template <std::size_t Capacity>
class FixedText {
    static_assert(Capacity >= 1, "a fixed text needs room for its terminator");

public:
    static constexpr std::size_t kCapacity = Capacity;

    FixedText() = default;
    FixedText(std::wstring_view text) { Assign(text); }
    FixedText(const wchar_t* text) { Assign(text ? std::wstring_view(text) : std::wstring_view()); }

    FixedText& operator=(std::wstring_view text)
    {
        Assign(text);
        return *this;
    }
    FixedText& operator=(const wchar_t* text)
    {
        Assign(text ? std::wstring_view(text) : std::wstring_view());
        return *this;
    }
    FixedText& operator=(const std::wstring& text)
    {
        Assign(text);
        return *this;
    }

    // Keeps at most Capacity - 1 characters; the source may overlap this text.
    void Assign(std::wstring_view text)
    {
        const std::size_t n = text.size() < Capacity - 1 ? text.size() : Capacity - 1;
        if (n > 0) std::memmove(buf_, text.data(), n * sizeof(wchar_t));
        buf_[n] = L'\0';
    }

    // Appends what fits and cuts the rest.
    void Append(std::wstring_view text)
    {
        const std::size_t used = size();
        const std::size_t room = Capacity - 1 - used;
        const std::size_t n = text.size() < room ? text.size() : room;
        if (n > 0) std::memmove(buf_ + used, text.data(), n * sizeof(wchar_t));
        buf_[used + n] = L'\0';
    }

    void Clear() { buf_[0] = L'\0'; }

    // For system calls that fill the buffer; Terminate() afterwards guards a call that
    // filled it to the last character without a terminator.
    wchar_t* data() { return buf_; }
    void Terminate() { buf_[Capacity - 1] = L'\0'; }

    const wchar_t* c_str() const { return buf_; }
    std::size_t size() const
    {
        std::size_t n = 0;
        while (n < Capacity && buf_[n] != L'\0') ++n;
        return n;
    }
    bool empty() const { return buf_[0] == L'\0'; }
    std::wstring_view view() const { return std::wstring_view(buf_, size()); }
    std::wstring str() const { return std::wstring(view()); }
    operator std::wstring_view() const { return view(); }

    friend bool operator==(const FixedText& a, std::wstring_view b) { return a.view() == b; }

private:
    wchar_t buf_[Capacity] = {};
};

}  // namespace base
