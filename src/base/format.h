// Type-safe printf-style formatting of wide text.
//
// Every argument is captured with its type, so a format string means the same thing on the
// Windows build (16-bit wchar_t) and the native one (32-bit wchar_t), and a conversion whose
// argument is missing or of the wrong kind prints a marker instead of reading garbage.
//
// Conversions: %s (wide string), %d %i %u %x %X (integers of any width), %c (character),
// %p (pointer), %f %e %g (floating point), %% ; flags '-' '0' '+' ' ' '#', a width, a
// precision (".n" or ".*" is not supported), and the length modifiers h l ll I64 z, which are
// accepted and ignored: the argument's own type decides its width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace base {

class FormatArg {
public:
    enum class Kind : std::uint8_t { String, Signed, Unsigned, Char, Pointer, Float };

    FormatArg(const wchar_t* s) : kind_(Kind::String), str_(s ? std::wstring_view(s) : std::wstring_view(L"(null)")) {}
    FormatArg(wchar_t* s) : FormatArg(static_cast<const wchar_t*>(s)) {}
    FormatArg(const std::wstring& s) : kind_(Kind::String), str_(s) {}
    FormatArg(std::wstring_view s) : kind_(Kind::String), str_(s) {}
    FormatArg(wchar_t c) : kind_(Kind::Char), u_(static_cast<std::uint32_t>(c)), bytes_(sizeof(wchar_t)) {}
    FormatArg(double d) : kind_(Kind::Float), d_(d) {}
    FormatArg(float d) : kind_(Kind::Float), d_(d) {}
    FormatArg(const void* p) : kind_(Kind::Pointer), u_(reinterpret_cast<std::uintptr_t>(p)), bytes_(sizeof(void*)) {}
    FormatArg(void* p) : FormatArg(static_cast<const void*>(p)) {}
    FormatArg(std::nullptr_t) : FormatArg(static_cast<const void*>(nullptr)) {}

    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                            !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char>,
                                        int> = 0>
    FormatArg(T v) : bytes_(static_cast<std::uint8_t>(sizeof(T)))
    {
        if constexpr (std::is_signed_v<T>) {
            kind_ = Kind::Signed;
            i_ = v;
        } else {
            kind_ = Kind::Unsigned;
            u_ = v;
        }
    }

    template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}

    // Narrow text and bools have no conversion of their own: refusing them at compile time
    // keeps a "%s" from silently printing a narrow string as garbage.
    FormatArg(const char*) = delete;
    FormatArg(bool) = delete;

    Kind kind() const { return kind_; }
    std::wstring_view str() const { return str_; }
    std::int64_t AsSigned() const;
    std::uint64_t AsUnsigned() const;
    double AsDouble() const { return d_; }
    std::uint8_t bytes() const { return bytes_; }

private:
    Kind kind_;
    std::wstring_view str_;
    union {
        std::int64_t i_;
        std::uint64_t u_;
        double d_;
    };
    std::uint8_t bytes_ = 0;
};

// Receives formatted text; a bounded sink drops what does not fit.
class FormatSink {
public:
    virtual ~FormatSink() = default;
    virtual void Put(const wchar_t* text, std::size_t count) = 0;
    void Put(std::wstring_view text) { Put(text.data(), text.size()); }
    void Fill(wchar_t c, std::size_t count);
};

void FormatArgs(FormatSink& sink, std::wstring_view format, const FormatArg* args, std::size_t count);

// Formats into buf (capacity in characters, terminator included) and always terminates it.
// Text that does not fit is cut. Returns the number of characters written.
std::size_t FormatBufferArgs(wchar_t* buf, std::size_t capacity, std::wstring_view format,
                             const FormatArg* args, std::size_t count);

std::wstring FormatStringArgs(std::wstring_view format, const FormatArg* args, std::size_t count);

template <class... Args>
std::wstring Format(std::wstring_view format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return FormatStringArgs(format, nullptr, 0);
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        return FormatStringArgs(format, list, sizeof...(Args));
    }
}

template <class... Args>
std::size_t FormatBuffer(wchar_t* buf, std::size_t capacity, std::wstring_view format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return FormatBufferArgs(buf, capacity, format, nullptr, 0);
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        return FormatBufferArgs(buf, capacity, format, list, sizeof...(Args));
    }
}

}  // namespace base
