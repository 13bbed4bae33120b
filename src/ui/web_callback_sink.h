// Script actions into a dialog: the page's window.external.ExecuteOCXAction(text) arrives here.
#pragma once

#include <string>

class IWebCallbackSink {
public:
    virtual void ExecuteAction(const std::wstring& action) = 0;

protected:
    ~IWebCallbackSink() = default;
};
