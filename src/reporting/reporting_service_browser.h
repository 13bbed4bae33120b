// A report channel over the dialog's browser seam: any browser type with
// Navigate(url, headers, const VARIANT* postData) and PutSilent(bool), as the hosted control has.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "reporting/reporting_service.h"
#include "sysutil/system_probes.h"

namespace reporting {

template <class Browser>
class BrowserReportChannel final : public IReportChannel {
public:
    explicit BrowserReportChannel(Browser& browser) : browser_(browser) {}

    void SetSilent(bool silent) override { browser_.PutSilent(silent); }

    void Navigate(const std::wstring& url, const std::string& postData, const std::wstring& headers) override
    {
        // The control posts a byte array as it is; a string variant would be sent as UTF-16.
        VARIANT data;
        if (FAILED(MakeByteArrayVariant(postData, &data))) return;
        browser_.Navigate(url, headers, &data);
        VariantClear(&data);
    }

private:
    Browser& browser_;
};

}  // namespace reporting
