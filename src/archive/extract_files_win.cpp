#include "archive/extract_files_win.h"

#include <cstring>
#include <new>

#include "archive/buffered_zip_io.h"
#include "archive/entry_name.h"
#include "base/code_page.h"

namespace {

size_t LastSeparator(std::wstring_view path)
{
    const size_t backslash = path.rfind(L'\\');
    return backslash != std::wstring_view::npos ? backslash : path.rfind(L'/');
}

}  // namespace

namespace Utils {

bool EnsureFolder(const std::wstring& path)
{
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const size_t cut = LastSeparator(path);
    if (cut == std::wstring::npos) return true;
    if (cut > 0 && !EnsureFolder(path.substr(0, cut))) return false;
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool EnsureParentFolder(const std::wstring& filePath)
{
    const size_t cut = LastSeparator(filePath);
    if (cut == std::wstring::npos) return false;
    return EnsureFolder(filePath.substr(0, cut));
}

bool ApplyEntryTime(const std::wstring& filePath, uint32_t dosDateTime)
{
    base::FileHandle file(CreateFileW(filePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && ApplyEntryTime(file.get(), dosDateTime);
}

bool EntryFileTime(uint32_t dosDateTime, FILETIME* utc)
{
    FILETIME local;
    SYSTEMTIME localTime, universal;
    // LocalFileTimeToFileTime would take today's offset: a summer date read in winter would be
    // an hour off.
    return DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16), static_cast<WORD>(dosDateTime & 0xFFFF),
                                 &local) &&
           FileTimeToSystemTime(&local, &localTime) &&
           TzSpecificLocalTimeToSystemTime(nullptr, &localTime, &universal) && SystemTimeToFileTime(&universal, utc);
}

bool EntryFileTime(const archive::UnzipEntryInfo& entry, FILETIME* utc)
{
    if (!entry.hasUnixTime) return EntryFileTime(entry.dosDateTime, utc);
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    const uint64_t ticks = static_cast<uint64_t>(entry.unixTime + kSecondsFrom1601To1970) * 10000000u;
    utc->dwLowDateTime = static_cast<DWORD>(ticks);
    utc->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

bool ApplyEntryTime(HANDLE file, uint32_t dosDateTime)
{
    FILETIME utc;
    // No last-access time: it stays as it is.
    return EntryFileTime(dosDateTime, &utc) && SetFileTime(file, &utc, nullptr, &utc) != FALSE;
}

}  // namespace Utils

namespace archive {

EntryFinisher::~EntryFinisher()
{
    Wait();
    if (!thread_) return;
    AcquireSRWLockExclusive(&lock_);
    stopping_ = true;
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&changed_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
}

void EntryFinisher::Run(const Job& job)
{
    if (job.data != nullptr) {
        AcquireSRWLockExclusive(&lock_);
        const bool failedBefore = writeFailed_;
        ReleaseSRWLockExclusive(&lock_);
        DWORD written = 0;
        const bool wrote =
            failedBefore || (WriteFile(job.file, job.data, job.size, &written, nullptr) && written == job.size);
        delete[] job.data;
        if (!wrote) {
            AcquireSRWLockExclusive(&lock_);
            writeFailed_ = true;
            ReleaseSRWLockExclusive(&lock_);
        }
    }
    if (job.close) {
        if (job.setTime) SetFileTime(job.file, &job.time, nullptr, &job.time);
        CloseHandle(job.file);
    }
    if (job.window) PostMessageW(job.window, job.message, job.wParam, job.lParam);
}

DWORD WINAPI EntryFinisher::Thread(void* self)
{
    static_cast<EntryFinisher*>(self)->Loop();
    return 0;
}

void EntryFinisher::Loop()
{
    AcquireSRWLockExclusive(&lock_);
    for (;;) {
        while (count_ == 0 && !stopping_) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
        if (count_ == 0) break;
        const Job job = jobs_[first_];
        first_ = (first_ + 1) % kSlots;
        --count_;
        busy_ = true;
        ReleaseSRWLockExclusive(&lock_);
        Run(job);
        AcquireSRWLockExclusive(&lock_);
        busy_ = false;
        WakeAllConditionVariable(&changed_);
    }
    ReleaseSRWLockExclusive(&lock_);
}

void EntryFinisher::HandOver(const Job& job)
{
    if (!thread_ && !noThread_ && ++handedOver_ > kRunAtOnce) {
        thread_ = CreateThread(nullptr, 0, &EntryFinisher::Thread, this, 0, nullptr);
        noThread_ = thread_ == nullptr;
    }
    if (!thread_) {
        Run(job);
        return;
    }
    AcquireSRWLockExclusive(&lock_);
    while (count_ == kSlots) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
    jobs_[(first_ + count_) % kSlots] = job;
    ++count_;
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&changed_);
}

bool EntryFinisher::Write(HANDLE file, const void* data, unsigned size)
{
    AcquireSRWLockExclusive(&lock_);
    const bool failed = writeFailed_;
    ReleaseSRWLockExclusive(&lock_);
    if (failed) return false;
    char* copy = new (std::nothrow) char[size ? size : 1];
    if (!copy) {
        // No room for a copy: the bytes are written here, after what is queued.
        Wait();
        DWORD written = 0;
        writeFailed_ = !WriteFile(file, data, size, &written, nullptr) || written != size;
        return !writeFailed_;
    }
    std::memcpy(copy, data, size);
    HandOver(Job{file, copy, size, false, FILETIME{}, false, nullptr, 0, 0, 0});
    AcquireSRWLockExclusive(&lock_);
    const bool failedNow = writeFailed_;
    ReleaseSRWLockExclusive(&lock_);
    return !failedNow;
}

bool EntryFinisher::FinishWriting()
{
    Wait();
    const bool ok = !writeFailed_;
    writeFailed_ = false;
    return ok;
}

void EntryFinisher::Close(HANDLE file, const FILETIME* time, const std::wstring& path)
{
    Job job{file, nullptr, 0, true, time ? *time : FILETIME{}, time != nullptr, nullptr, 0, 0, 0};
    recent_[recentNext_] = path;
    recentNext_ = (recentNext_ + 1) % (kSlots + 1);
    if (recentCount_ <= kSlots) ++recentCount_;
    HandOver(job);
}

void EntryFinisher::Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window) HandOver(Job{nullptr, nullptr, 0, false, FILETIME{}, false, window, message, wParam, lParam});
}

void EntryFinisher::Wait()
{
    if (thread_) {
        AcquireSRWLockExclusive(&lock_);
        while (count_ > 0 || busy_) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
        ReleaseSRWLockExclusive(&lock_);
    }
    recentCount_ = 0;
    recentNext_ = 0;
}

bool EntryFinisher::MayHold(const std::wstring& path)
{
    if (recentCount_ == 0) return false;
    // A short name has a tilde; any other name of the same file differs in case only.
    if (path.find(L'~') != std::wstring::npos) return true;
    for (int i = 0; i < recentCount_; ++i) {
        const std::wstring& held = recent_[i];
        if (CompareStringOrdinal(path.c_str(), static_cast<int>(path.size()), held.c_str(), static_cast<int>(held.size()),
                                 TRUE) == CSTR_EQUAL) {
            return true;
        }
    }
    return false;
}

bool Win32ExtractFiles::EntryNameToWide(const std::string& name, bool utf8, std::wstring* wide)
{
    // A UTF-8 name with a byte that is no UTF-8 would come out with replacement characters:
    // another name than the one stored.
    const UINT codePage = utf8 ? CP_UTF8 : CP_ACP;
    const DWORD strict = utf8 ? MB_ERR_INVALID_CHARS : 0;
    // Names are read into 260 bytes and no code page makes more characters than bytes: one call
    // into a buffer of that size does, where the general conversion asks for the size first.
    wchar_t buffer[260];
    if (name.empty() || name.size() > sizeof buffer) return !utf8 && base::WidenText(name, CP_ACP, *wide);
    const int length = MultiByteToWideChar(codePage, strict, name.data(), static_cast<int>(name.size()), buffer,
                                           sizeof buffer / sizeof *buffer);
    if (length <= 0) return !utf8 && base::WidenText(name, CP_ACP, *wide);
    wide->assign(buffer, static_cast<size_t>(length));
    return true;
}

PathKind Win32ExtractFiles::Probe(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

uint64_t Win32ExtractFiles::FreeBytes(const std::wstring& folder)
{
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return UINT64_MAX;
    return available.QuadPart;
}

namespace {

// True when the path is read-only and that attribute could be cleared.
bool ClearReadOnly(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
           SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

std::wstring_view WithoutTrailingSeparators(std::wstring_view path)
{
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.remove_suffix(1);
    return path;
}

std::wstring_view LastPart(std::wstring_view path)
{
    path = WithoutTrailingSeparators(path);
    const size_t cut = LastSeparator(path);
    return cut == std::wstring_view::npos ? path : path.substr(cut + 1);
}

// Names the file system takes for one (it ignores case) are the same name.
bool SameName(std::wstring_view a, std::wstring_view b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The short names Windows makes (and those Wine answers to) all hold a tilde.
bool MayBeShortName(std::wstring_view name) { return name.find(L'~') != std::wstring_view::npos; }

enum class Shown { Missing, AsNamed, OtherName };

// How the file system shows what path finds: under the last part of path, or another name.
Shown HowShown(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    const std::wstring plain(WithoutTrailingSeparators(path));
    HANDLE search = FindFirstFileW(plain.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return Shown::Missing;
    FindClose(search);
    return SameName(found.cFileName, LastPart(plain)) ? Shown::AsNamed : Shown::OtherName;
}

// Whether the open file's own name, as the file system normalises it, is the last part of path.
bool HandleShowsName(HANDLE file, const std::wstring& path)
{
    wchar_t name[2 * MAX_PATH];
    const DWORD length = GetFinalPathNameByHandleW(file, name, sizeof name / sizeof *name, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= sizeof name / sizeof *name) return false;
    return SameName(LastPart(std::wstring_view(name, length)), LastPart(path));
}

bool EndsWithOld(const std::wstring& path)
{
    static constexpr std::wstring_view kOld = L".old";
    if (path.size() < kOld.size()) return false;
    for (size_t i = 0; i < kOld.size(); ++i) {
        const wchar_t c = path[path.size() - kOld.size() + i];
        if ((c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c) != kOld[i]) return false;
    }
    return true;
}

}  // namespace

Win32ExtractFiles::Win32ExtractFiles(std::wstring destination)
    : destination_(WithoutTrailingSeparators(destination))
{
}

bool Win32ExtractFiles::IsBelowDestination(std::wstring_view folder) const
{
    return !destination_.empty() && folder.size() > destination_.size() + 1 &&
           (folder[destination_.size()] == L'\\' || folder[destination_.size()] == L'/') &&
           SameName(folder.substr(0, destination_.size()), destination_);
}

bool Win32ExtractFiles::EnsureFolder(const std::wstring& path)
{
    const std::wstring_view key = WithoutTrailingSeparators(path);
    if (folders_.find(key) != folders_.end()) return true;
    const size_t cut = LastSeparator(key);
    std::wstring folder(key);
    if (cut == std::wstring::npos || cut == 0) {
        // A drive, a root or a bare name: the plain rule decides.
        if (!Utils::EnsureFolder(path)) return false;
        folders_.emplace(std::move(folder), KnownFolder{false, false});
        return true;
    }
    const bool archives = IsBelowDestination(key);
    // A folder whose parent is not known yet is mostly the destination, there already: one look
    // at it spares trying each folder above it in turn. Below the destination each folder is
    // made or looked at by its own name.
    if (!archives && folders_.find(WithoutTrailingSeparators(key.substr(0, cut))) == folders_.end()) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
            folders_.emplace(std::move(folder), KnownFolder{false, false});
            return true;
        }
    }
    // The parent first, so that a new folder costs one call: most folders of an archive are new.
    const bool made = EnsureFolder(folder.substr(0, cut)) && CreateDirectoryW(folder.c_str(), nullptr);
    if (!made) {
        // Already there (or a root that cannot be made): fine when it is a folder, and one of
        // the archive's only under the name it shows.
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
        if (archives && HowShown(folder) != Shown::AsNamed) return false;
    }
    if (made) madeOrder_.push_back(folder);
    folders_.emplace(std::move(folder), KnownFolder{made, false});
    return true;
}

bool Win32ExtractFiles::IsInNewFolder(const std::wstring& path)
{
    const size_t cut = LastSeparator(path);
    // A name that may be the short name of a file written before goes in order, after it.
    if (cut == std::wstring::npos || MayAnswerToOldName(std::wstring_view(path).substr(cut + 1)) ||
        MayBeShortName(std::wstring_view(path).substr(cut + 1))) {
        return false;
    }
    const KnownFolder* folder = FolderOf(path);
    return folder && folder->madeHere && !folder->mayHoldOldNames;
}

void Win32ExtractFiles::RemoveFoldersMadeAfter(size_t count)
{
    while (madeOrder_.size() > count) {
        RemoveDirectoryW(madeOrder_.back().c_str());
        auto found = folders_.find(madeOrder_.back());
        if (found != folders_.end()) folders_.erase(found);
        madeOrder_.pop_back();
    }
}

bool Win32ExtractFiles::EnsureParentFolder(const std::wstring& filePath)
{
    const size_t cut = LastSeparator(filePath);
    if (cut == std::wstring::npos) return false;
    const std::wstring_view parent = WithoutTrailingSeparators(std::wstring_view(filePath).substr(0, cut));
    if (folders_.find(parent) != folders_.end()) return true;
    return EnsureFolder(filePath.substr(0, cut));
}

Win32ExtractFiles::KnownFolder* Win32ExtractFiles::FolderOf(const std::wstring& path)
{
    const size_t cut = LastSeparator(path);
    if (cut == std::wstring::npos) return nullptr;
    auto found = folders_.find(WithoutTrailingSeparators(std::wstring_view(path).substr(0, cut)));
    return found != folders_.end() ? &found->second : nullptr;
}

void Win32ExtractFiles::NoteWritten(const std::wstring& path)
{
    const size_t cut = LastSeparator(path);
    if (!MayAnswerToOldName(std::wstring_view(path).substr(cut == std::wstring::npos ? 0 : cut + 1))) return;
    if (KnownFolder* folder = FolderOf(path)) folder->mayHoldOldNames = true;
}

bool Win32ExtractFiles::CreateOutput(const std::wstring& path)
{
    // The file handed over last is still open, without sharing, until the finisher closes it.
    if (finisher_.MayHold(path)) finisher_.Wait();
    NoteWritten(path);
    outputPath_ = path;
    outputTimeSet_ = false;
    return OpenOutput(path);
}

bool Win32ExtractFiles::OpenOutput(const std::wstring& path)
{
    DWORD opened = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Opened, not truncated: a file that is there is cut only once it shows the entry's name.
        output_.reset(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        opened = GetLastError();
        if (output_ || opened != ERROR_ACCESS_DENIED || HowShown(path) != Shown::AsNamed || !ClearReadOnly(path)) {
            break;
        }
    }
    if (!output_) return false;
    // A new file has the name it was made with.
    if (opened != ERROR_ALREADY_EXISTS) return true;
    if (HandleShowsName(output_.get(), path) && SetEndOfFile(output_.get())) return true;
    output_.reset();
    return false;
}

bool Win32ExtractFiles::RemoveFile(const std::wstring& path)
{
    const KnownFolder* folder = FolderOf(path);
    if (folder && folder->madeHere && !folder->mayHoldOldNames && EndsWithOld(path)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    finisher_.Wait();
    if (MayBeShortName(LastPart(path)) && HowShown(path) != Shown::AsNamed) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (DeleteFileW(path.c_str())) return true;
    return GetLastError() == ERROR_ACCESS_DENIED && ClearReadOnly(path) && DeleteFileW(path.c_str());
}

bool Win32ExtractFiles::Rename(const std::wstring& from, const std::wstring& to)
{
    finisher_.Wait();
    NoteWritten(to);
    if (MayBeShortName(LastPart(from)) && HowShown(from) != Shown::AsNamed) return false;
    return MoveFileW(from.c_str(), to.c_str()) != FALSE;
}

bool Win32ExtractFiles::SetOutputTime(const UnzipEntryInfo& entry)
{
    outputTimeSet_ = output_.valid() && Utils::EntryFileTime(entry, &outputTime_);
    return outputTimeSet_;
}

void Win32ExtractFiles::CloseOutput()
{
    if (output_) finisher_.Close(output_.release(), outputTimeSet_ ? &outputTime_ : nullptr, outputPath_);
    outputTimeSet_ = false;
}

void Win32ExtractFiles::PostAfterFinishing(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    finisher_.Post(window, message, wParam, lParam);
}

bool Win32ExtractFiles::WriteOutput(const void* data, unsigned size)
{
    return output_ && finisher_.Write(output_.get(), data, size);
}

namespace {

// The archive file, read at an offset: one system call per read, none to seek.
class Win32ReadAt : public IReadAt {
public:
    Win32ReadAt(base::FileHandle file, uint64_t size) : file_(std::move(file)), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* data, uint32_t size, uint32_t* got) override
    {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        *got = 0;
        if (!ReadFile(file_.get(), data, size, &read, &at)) return GetLastError() == ERROR_HANDLE_EOF;
        *got = read;
        return true;
    }

private:
    base::FileHandle file_;
    uint64_t size_;
};

voidpf ZCALLBACK OpenArchiveFile(voidpf, const void* name, int mode)
{
    if (!name || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    base::FileHandle file(CreateFileW(static_cast<const wchar_t*>(name), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    if (!file || !GetFileSizeEx(file.get(), &size)) return nullptr;
    return NewBufferedZipStream(std::unique_ptr<IReadAt>(
        new (std::nothrow) Win32ReadAt(std::move(file), static_cast<uint64_t>(size.QuadPart))));
}

}  // namespace

bool CUnzipper::Open(const wchar_t* archivePath)
{
    Close();
    if (!archivePath || !*archivePath) return false;
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(archivePath, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return false;
    zlib_filefunc64_def io;
    FillBufferedZipFunctions(&io, &OpenArchiveFile);
    return OpenWith(&io, full);
}

}  // namespace archive
