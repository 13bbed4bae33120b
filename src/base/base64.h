// Base64 with the standard alphabet and padding, as HTTP digest headers and PEM keys write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// The bytes of a text made of whole groups of four characters, the last group padded with one
// or two '=' where it holds fewer than three bytes; empty text gives no bytes. False, with
// `bytes` left as it was, on anything else: a length that is no multiple of four, missing or
// misplaced padding, a blank or line end, a character of another alphabet.
bool DecodeBase64(std::wstring_view text, std::string& bytes);
std::string EncodeBase64(const std::uint8_t* data, std::size_t size);

}  // namespace base
