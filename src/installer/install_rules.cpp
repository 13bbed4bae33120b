#include "installer/install_rules.h"

#include "base/format.h"
#include "config/page_config.h"

namespace install_rules {

CloseBoxAction ForCloseBox(int view, unsigned stage, bool closeGuard)
{
    if (view >= 4) return CloseBoxAction::kDefault;
    if (view != 3) return CloseBoxAction::kLeaveUnseen;
    switch (stage) {
    case 0:
        return CloseBoxAction::kAskPageOrLeave;
    case 1:
        return closeGuard ? CloseBoxAction::kIgnore : CloseBoxAction::kAskPage;
    case 2:
        return closeGuard ? CloseBoxAction::kIgnore : CloseBoxAction::kPauseAndAskPage;
    case 4:
    case 12:
    case 16:
    case 17:
    case 18:
        return CloseBoxAction::kHideAndClose;
    case 7:
    case 8:
        return CloseBoxAction::kDefault;
    default:
        // Unpacking, installing and finalising cannot be interrupted.
        return stage > 18 ? CloseBoxAction::kDefault : CloseBoxAction::kIgnore;
    }
}

CloseAction ForCloseMessage(int view, unsigned stage)
{
    if (view == 0 || view == 1 || view >= 4) return CloseAction::kEnd;
    switch (stage) {
    case 0:
        return CloseAction::kLeaveAtStart;
    case 2:
        return CloseAction::kAbandonDownload;
    case 4:
    case 8:
    case 12:
    case 16:
    case 17:
        return CloseAction::kHideAndClose;
    case 7:
        return CloseAction::kEndWithNextMessage;
    default:
        return stage >= 18 ? CloseAction::kEndWithNextMessage : CloseAction::kDrop;
    }
}

std::wstring DownloadFailureText(long long result, long long durationSeconds, const std::wstring& address, int percent,
                                 const std::wstring& engineTrace)
{
    return base::Format(L" lParam = %d, %s", result, L"Downloading installation package file has failed") +
           base::Format(L" after %lld seconds, from URL: %s,", durationSeconds, address) +
           base::Format(L"%s: %d%c", L" download status: ", percent, L'%') + engineTrace;
}

std::wstring DownloadFailureUserText(bool proxyAuthenticationAsked)
{
    if (!proxyAuthenticationAsked) return L"Downloading installation package file has failed";
    return L"Downloading installation package file has failed: the proxy server asks for a login (HTTP 407)";
}

std::wstring AbortedDownloadText(int percent)
{
    return base::Format(L"%s: %d%c", L"Aborted during Downloading, download status: ", percent, L'%');
}

std::wstring CancelPromptFailureText(bool showMeReceived, const std::wstring& lastNavigationError)
{
    std::wstring text = L"Failed to prompt Exit pop-up message, JS call failed on page, terminated by user. ";
    if (!showMeReceived) text += base::Format(L"No _ShowMe_ intercepted, last navigation error: %s", lastNavigationError);
    return text;
}

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// One spelling of a folder: backslashes, none doubled, none at the end.
std::wstring Canonical(std::wstring_view path)
{
    std::wstring out;
    out.reserve(path.size());
    for (wchar_t c : path) {
        if (IsSeparator(c)) {
            if (!out.empty() && out.back() == L'\\') continue;
            out.push_back(L'\\');
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == L'\\') out.pop_back();
    return out;
}

// The folder as the record knows it, when it may be removed: this run created it.
bool CreatedByThisRun(const std::wstring& folder, const std::wstring& recorded, bool existed)
{
    return !existed && Utils::IsInstallFolderPath(folder) && SameFolder(folder, recorded);
}

void PlanInstallFolder(const CleanupFacts& f, CleanupPlan& plan)
{
    const FolderRecord& r = f.record;
    if (CreatedByThisRun(f.installFolder, r.installFolder, r.installFolderExisted)) {
        plan.deletions.push_back(Canonical(f.installFolder));
        // The folders made above it go too, unless something else has come into them.
        const std::wstring below = Canonical(f.installFolder);
        for (auto it = r.missingParents.rbegin(); it != r.missingParents.rend(); ++it) {
            const std::wstring parent = Canonical(*it);
            if (Utils::IsInstallFolderPath(parent) && below.size() > parent.size() && below[parent.size()] == L'\\' &&
                SameFolder(below.substr(0, parent.size()), parent)) {
                plan.emptyFolders.push_back(parent);
            }
        }
    } else if (CreatedByThisRun(f.installFolder, r.installFolder, r.programFolderExisted)) {
        // The folder was there before (the user's own, or an earlier installation's): only the
        // program folder this run unpacked into goes.
        plan.deletions.push_back(Canonical(f.installFolder) + L"\\bin");
    }
}

// The media folder is the back-end's own folder in the roaming folder; without a back-end name
// the same join names the roaming folder itself.
bool IsBackEndFolder(const std::wstring& folder, const std::wstring& backendName)
{
    const std::wstring path = Canonical(folder);
    const std::size_t last = path.rfind(L'\\');
    return !backendName.empty() && last != std::wstring::npos && SameFolder(path.substr(last + 1), backendName);
}

void PlanMediaFolder(const CleanupFacts& f, CleanupPlan& plan)
{
    const FolderRecord& r = f.record;
    if (IsBackEndFolder(f.mediaFolder, f.backendName) &&
        CreatedByThisRun(f.mediaFolder, r.mediaFolder, r.mediaFolderExisted)) {
        plan.deletions.push_back(Canonical(f.mediaFolder));
    }
}

}  // namespace

std::vector<std::wstring> FolderChain(std::wstring_view folder)
{
    std::vector<std::wstring> chain;
    const std::wstring path = Canonical(folder);
    if (!Utils::IsInstallFolderPath(path)) return chain;
    for (std::size_t cut = path.find(L'\\', 3); cut != std::wstring::npos; cut = path.find(L'\\', cut + 1)) {
        chain.push_back(path.substr(0, cut));
    }
    chain.push_back(path);
    return chain;
}

bool SameFolder(std::wstring_view a, std::wstring_view b)
{
    const std::wstring x = Canonical(a);
    const std::wstring y = Canonical(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (Lower(x[i]) != Lower(y[i])) return false;
    }
    return true;
}

CleanupPlan PlanCleanup(const CleanupFacts& f)
{
    CleanupPlan plan;
    // Without the record the installation never began: nothing of this run is on disk or in the
    // registry, and what is there belongs to an earlier installation.
    if (!f.record.taken) return plan;
    // The unpacked package is of no use after the run, whatever its end; the folder may be one of
    // the user's, so only the package's files go and the folder only when that leaves it empty.
    if (!f.bundleFolder.empty()) {
        for (const wchar_t* name : {L"bin.zip", L"media.zip", L"7za.exe", L"bundle.sig"}) plan.packageFiles.push_back(f.bundleFolder + name);
        plan.packageFolder = f.bundleFolder;
    }
    switch (f.stage) {
    case 12:
        PlanInstallFolder(f, plan);
        break;
    case 16:
        PlanInstallFolder(f, plan);
        PlanMediaFolder(f, plan);
        break;
    case 17: {
        PlanInstallFolder(f, plan);
        PlanMediaFolder(f, plan);
        if (f.backendName.size() > 2) plan.registryKey = base::Format(L"SOFTWARE\\%s", f.backendName) + L"\\";
        plan.removeRegistration = true;
        if (!f.desktopFolder.empty()) {
            const std::wstring name = f.sdlName.substr(0, f.sdlName.find(L'_'));
            plan.shortcut = L"\\\\?\\" + f.desktopFolder + L"\\" + name + L".lnk";
        }
        break;
    }
    default:
        break;
    }
    return plan;
}

}  // namespace install_rules
