// The browser seam bound to a scripted page: navigations and calls are recorded, page functions
// answer from a table, and the test raises the control's events.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ui/browser_seam.h"
#include "ui/fake_window.h"

namespace fakes {

class FakeBrowser : public ui::IBrowser {
public:
    struct Navigation {
        std::wstring url;
        std::wstring headers;
        bool withPostData;
    };
    struct Call {
        std::wstring name;
        std::vector<std::wstring> arguments;
        bool operator==(const Call&) const = default;
    };

    // The page function answers with result; a name not in the table is a missing function.
    void Define(const std::wstring& name, const std::wstring& result) { functions_[name] = result; }
    void Undefine(const std::wstring& name) { functions_.erase(name); }

    // Raises the control's events towards the dialog.
    void CompleteNavigation(const std::wstring& url = L"about:blank");
    void FailNavigation(VARIANT statusCode, const std::wstring& url = L"http://127.0.0.1/");
    void BlockThirdPartyUrl();

    std::vector<Navigation> navigations;
    std::vector<Call> calls;
    std::vector<RECT> places;
    int silentCalls = 0;
    bool silent = false;
    bool exists = true;
    bool navigateAnswer = true;
    int controlId = 0;
    ui::IBrowserEventSink* sink = nullptr;
    // When set, navigations, silent calls, placements and page calls are also noted there as
    // "<name> navigate <url>", "<name> silent", "<name> place l t r b", "<name> call <function>".
    FakeWindow* journal = nullptr;
    std::string name;

    RECT Rect() const { return places.empty() ? RECT{} : places.back(); }

    // IBrowser
    void SetEventSink(ui::IBrowserEventSink* s, int id) override { sink = s; controlId = id; }
    bool Navigate(const std::wstring& url, const std::wstring& headers, const VARIANT* postData) override;
    bool PutSilent(bool s) override;
    bool CallPageFunction(const std::wstring& function, const std::vector<std::wstring>& arguments,
                          std::wstring& result) override;
    void Place(const RECT& rect) override;
    bool Exists() const override { return exists; }

private:
    void Note(const std::string& what);
    void Raise(DISPID event, std::vector<VARIANT>& scriptOrderArguments);
    std::map<std::wstring, std::wstring> functions_;
};

}  // namespace fakes
