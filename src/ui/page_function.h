// Calling a function of a page's script by name, with string arguments, reading its result as text.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

namespace ui {

// document is the page's HTML document. True when the function was found, called and returned;
// result then holds its value as text ("-1"/"0" for true/false, decimal for numbers, "0" for no
// value). On any failure result is left as it was.
bool CallScriptFunction(IDispatch* document, const std::wstring& name, const std::vector<std::wstring>& arguments,
                        std::wstring& result);

// The text of a script function's result.
std::wstring ScriptResultText(const VARIANT& value);

}  // namespace ui
