#include "archive/entry_helpers_win.h"

#include "base/win_handles.h"

namespace archive {

namespace {

// A helper's files: new ones only (an existing file of the name fails the creation, which
// leaves it untouched), written, timed and closed at once.
class NewFiles : public IExtractFiles {
public:
    bool EntryNameToWide(const std::string&, bool, std::wstring*) override { return false; }
    PathKind Probe(const std::wstring&) override { return PathKind::Missing; }
    bool EnsureFolder(const std::wstring&) override { return false; }
    bool EnsureParentFolder(const std::wstring&) override { return false; }
    uint64_t FreeBytes(const std::wstring&) override { return 0; }
    bool CreateOutput(const std::wstring& path) override
    {
        output_.reset(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        made_ = output_.valid();
        return made_;
    }
    bool WriteOutput(const void* data, unsigned size) override
    {
        DWORD written = 0;
        return output_ && WriteFile(output_.get(), data, size, &written, nullptr) && written == size;
    }
    bool SetOutputTime(const UnzipEntryInfo& entry) override
    {
        FILETIME time;
        return output_ && Utils::EntryFileTime(entry, &time) && SetFileTime(output_.get(), &time, nullptr, &time);
    }
    void CloseOutput() override { output_.reset(); }
    bool RemoveFile(const std::wstring&) override { return false; }
    bool Rename(const std::wstring&, const std::wstring&) override { return false; }

    // Whether the entry's file was made (and so is this extraction's to take back).
    bool TakeMade()
    {
        const bool made = made_;
        made_ = false;
        return made;
    }

private:
    base::FileHandle output_;
    bool made_ = false;
};

}  // namespace

struct EntryHelpers::Helper {
    explicit Helper(EntryHelpers& owner) : owner(owner) {}
    EntryHelpers& owner;
    NewFiles files;
    CUnzipper zip{files};
    HANDLE thread = nullptr;
};

EntryHelpers::~EntryHelpers()
{
    AcquireSRWLockExclusive(&lock_);
    stopping_ = true;
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&work_);
    for (std::unique_ptr<Helper>& helper : helpers_) {
        if (helper && helper->thread) {
            WaitForSingleObject(helper->thread, INFINITE);
            CloseHandle(helper->thread);
        }
    }
}

int EntryHelpers::Start(const wchar_t* archivePath, unsigned blockSize, int helpers)
{
    if (helpers > kMaxHelpers) helpers = kMaxHelpers;
    for (int i = 0; i < helpers; ++i) {
        std::unique_ptr<Helper> helper(new (std::nothrow) Helper(*this));
        if (!helper || !helper->zip.Open(archivePath)) break;
        helper->zip.SetCopyBlockSize(blockSize);
        helper->thread = CreateThread(nullptr, 0, &EntryHelpers::Thread, helper.get(), 0, nullptr);
        if (!helper->thread) break;
        helpers_[running_++] = std::move(helper);
    }
    // Two waiting entries per helper keep each busy while this thread reads the next.
    slots_ = 2 * running_;
    return running_;
}

DWORD WINAPI EntryHelpers::Thread(void* helper)
{
    Helper* self = static_cast<Helper*>(helper);
    self->owner.Loop(*self);
    return 0;
}

void EntryHelpers::Loop(Helper& helper)
{
    AcquireSRWLockExclusive(&lock_);
    for (;;) {
        while (taken_ == handedOver_ && !stopping_) SleepConditionVariableSRW(&work_, &lock_, INFINITE, 0);
        if (taken_ == handedOver_) break;
        // The slot stays this task's until its outcome is settled, so it is read without the lock.
        Task& task = tasks_[taken_++ % kSlots];
        ReleaseSRWLockExclusive(&lock_);
        const bool written = helper.zip.CopyEntryAt(task.index, task.position, task.path);
        const bool made = helper.files.TakeMade();
        AcquireSRWLockExclusive(&lock_);
        task.outcome = written ? Outcome::Written : made ? Outcome::Failed : Outcome::NothingMade;
        WakeAllConditionVariable(&outcome_);
    }
    ReleaseSRWLockExclusive(&lock_);
}

void EntryHelpers::HandOver(long index, const unz64_file_pos& position, const std::wstring& path, size_t foldersMade)
{
    AcquireSRWLockExclusive(&lock_);
    Task& task = tasks_[handedOver_ % kSlots];
    task.index = index;
    task.position = position;
    task.path = path;
    task.foldersMade = foldersMade;
    task.outcome = Outcome::Pending;
    ++handedOver_;
    ReleaseSRWLockExclusive(&lock_);
    WakeConditionVariable(&work_);
}

EntryHelpers::Settled EntryHelpers::Settle(bool all, Win32ExtractFiles& files, IExtractEvents& events, long* index,
                                           unz64_file_pos* position)
{
    AcquireSRWLockExclusive(&lock_);
    for (;;) {
        const unsigned waiting = handedOver_ - settled_;
        if (waiting == 0) break;
        Task& oldest = tasks_[settled_ % kSlots];
        if (oldest.outcome == Outcome::Pending) {
            if (!all && waiting < static_cast<unsigned>(slots_)) break;
            SleepConditionVariableSRW(&outcome_, &lock_, INFINITE, 0);
            continue;
        }
        if (oldest.outcome != Outcome::Written) {
            *index = oldest.index;
            *position = oldest.position;
            ReleaseSRWLockExclusive(&lock_);
            TakeBack(files);
            return Settled::GoBack;
        }
        const long done = oldest.index + 1;
        ++settled_;
        ReleaseSRWLockExclusive(&lock_);
        events.OnEntryDone(done);
        AcquireSRWLockExclusive(&lock_);
    }
    ReleaseSRWLockExclusive(&lock_);
    return Settled::Done;
}

void EntryHelpers::TakeBack(Win32ExtractFiles& files)
{
    AcquireSRWLockExclusive(&lock_);
    // What no helper has begun is dropped; what they have begun is waited for.
    handedOver_ = taken_;
    for (unsigned i = settled_; i < taken_; ++i) {
        while (tasks_[i % kSlots].outcome == Outcome::Pending) SleepConditionVariableSRW(&outcome_, &lock_, INFINITE, 0);
    }
    const size_t foldersMade = tasks_[settled_ % kSlots].foldersMade;
    for (unsigned i = settled_; i < taken_; ++i) {
        const Task& task = tasks_[i % kSlots];
        // Each file was new, so taking it back leaves what was there before.
        if (task.outcome != Outcome::NothingMade) DeleteFileW(task.path.c_str());
    }
    settled_ = taken_ = handedOver_ = 0;
    ReleaseSRWLockExclusive(&lock_);
    // The folders made for the later entries are empty now; the oldest one's stay, since it
    // goes again at once and makes them anyway.
    files.RemoveFoldersMadeAfter(foldersMade);
}

namespace {

// Hands entry i to a helper when its file cannot exist yet; false leaves it to go in order.
bool HandToHelper(CUnzipper& zip, Win32ExtractFiles& files, EntryHelpers& helpers, long i,
                  const std::wstring& destination)
{
    std::wstring path;
    const UnzipEntryInfo* info = zip.EntryTarget(i, destination, &path);
    unz64_file_pos position;
    if (!info || info->isFolder || !files.EnsureParentFolder(path) || !files.IsInNewFolder(path) ||
        !zip.EntryPosition(i, &position) || !zip.ReserveSpace(*info, destination)) {
        return false;
    }
    helpers.HandOver(i, position, path, files.FoldersMade());
    return true;
}

}  // namespace

bool ExtractAllEntriesWithHelpers(CUnzipper& zip, Win32ExtractFiles& files, const wchar_t* archivePath,
                                  unsigned blockSize, int helperCount, const std::wstring& destination,
                                  IExtractEvents& events)
{
    long n = 0;
    if (!BeginEntries(zip, files, destination, events, &n)) return false;
    EntryHelpers helpers;
    const bool withHelpers = helperCount > 0 && helpers.Start(archivePath, blockSize, helperCount) > 0;
    long i = 0;
    for (;;) {
        long back = -1;
        unz64_file_pos position{};
        if (withHelpers &&
            helpers.Settle(i >= n, files, events, &back, &position) == EntryHelpers::Settled::GoBack) {
            i = back;
        } else if (i >= n) {
            return true;
        } else if (withHelpers && HandToHelper(zip, files, helpers, i, destination)) {
            ++i;
            continue;
        } else if (withHelpers &&
                   helpers.Settle(true, files, events, &back, &position) == EntryHelpers::Settled::GoBack) {
            // An earlier entry goes again first; this one comes after it.
            i = back;
        }
        if (back >= 0 && !zip.GoToEntryAt(back, position)) return false;
        if (!zip.ExtractEntryWithBackup(i, destination)) return false;
        events.OnEntryDone(i + 1);
        ++i;
    }
}

}  // namespace archive
