// The data the program exchanges with its pages: the page address, each dialog's start address
// with its config object, and the user's selections handed back by the page.
#pragma once

#include <string>
#include <string_view>

#include "config/tail_data.h"

class CJsonNode;
class IRandomSource;

enum class PageDialog { Installer, Uninstaller, Updater };

namespace Utils {

// Longest install folder the page may hand back; a longer one is refused, not cut, since a
// cut path names another folder than the user chose.
constexpr size_t kMaxInstallPath = 259;

// The page address: the installer host (or its default), the version folder, the brand and,
// when both variants are set, one of them by an odd or even draw. The brand, the version folder
// and the variant are escaped as the path segments they are (a brand "Poker #1" would otherwise
// end the path at its "#"). Empty without a record or without any host address, since nothing
// usable can be built from that.
std::wstring GetPageBaseUrl(const TailData* data, IRandomSource& random);

// The config object of the start address; the caller owns it.
CJsonNode* BuildPageConfig(const TailData& data, const std::wstring& defaultLangCode, bool addInstallPath,
                           const std::wstring& installFolder);

// A dialog's start address from a page address; empty when the page address is empty.
std::wstring BuildStartPageUrl(PageDialog dialog, const std::wstring& pageBase, const TailData& data,
                               const std::wstring& defaultLangCode, const std::wstring& installFolder);

// Whether a folder the page hands back may become the install folder: a local drive-absolute
// path ("X:\..." or "X:/...") below the drive's root. Later steps create folders there and, after
// a failure, delete them with the installer's rights, so a relative path, a network share, a
// device path, a drive root (however spelled: "C:\\", "C:\.", "C:\x\..") and wildcards or
// other characters a path cannot hold are refused.
bool IsInstallFolderPath(std::wstring_view path);

// Applies the text returned by the page function GetUserParams. True when the text is exactly
// one JSON object. Nothing is changed when it is not, or when its defaultInstallPath cannot be
// stored as given (too long, or holding a NUL) or is not an install folder (IsInstallFolderPath).
bool ApplyUserSelection(TailData& data, const std::wstring& text);

#ifdef _WIN32
// The install folder the page proposes: the roaming application-data folder, "Vesko" and the
// back-end name for the installer; the program-files folder and the back-end name for the
// uninstaller; empty for the updater or when the shell folder cannot be read.
std::wstring DefaultInstallFolder(PageDialog dialog, const TailData& data);

// What each dialog's GetStartPageUrl returns, from the process's tail record and its current
// language. Null random uses the C runtime's generator.
std::wstring GetStartPageUrl(PageDialog dialog, IRandomSource* random = nullptr);
#endif

}  // namespace Utils
