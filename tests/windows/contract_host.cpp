// contract_host.cpp - the Windows host under the device contract tables, in a folder of its own, headless.
//
// Its files' system calls are replaced for the run by functions that bring
// about the condition a table asks for, around the system's own calls, with
// the error codes Windows gives for it.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "contract/ContractHost.h"
#include "platform/win32/Machine.h"
#include "platform/win32/SystemCalls.h"
#include "windows/temp_folder.h"

namespace subjsort::contract {

namespace {

// What the replaced calls do: one host at a time is under the tables.
struct Condition {
    FileFault fault = FileFault::None;
    std::uint64_t room = 0;   // bytes that writes may still take
};
Condition condition;

bool Full() { return condition.fault == FileFault::DiskFull || condition.fault == FileFault::QuotaFull; }

// The code a write meets once the room is gone. A user's quota running out
// is reported as a full disk by Windows too; the handle's form of it is the
// other code a host must take as one.
DWORD FullError() { return condition.fault == FileFault::DiskFull ? ERROR_DISK_FULL : ERROR_HANDLE_DISK_FULL; }

HANDLE WINAPI Create(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD how, DWORD flags,
                     HANDLE model) {
    bool making = how == CREATE_NEW || how == CREATE_ALWAYS || how == OPEN_ALWAYS;
    bool writing = (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    if (condition.fault == FileFault::WriteProtected && (making || writing)) {
        SetLastError(ERROR_WRITE_PROTECT);
        return INVALID_HANDLE_VALUE;
    }
    if (condition.fault == FileFault::DirectoryFull && making) {
        SetLastError(ERROR_DISK_FULL);
        return INVALID_HANDLE_VALUE;
    }
    return kSystemCalls.CreateFileW(path, access, share, security, how, flags, model);
}

BOOL WINAPI Read(HANDLE file, LPVOID into, DWORD count, LPDWORD got, LPOVERLAPPED place) {
    if (condition.fault == FileFault::ReadError) {
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    if (condition.fault == FileFault::TakesLess) count = std::max<DWORD>(1, count / 2);
    return kSystemCalls.ReadFile(file, into, count, got, place);
}

BOOL WINAPI Write(HANDLE file, LPCVOID data, DWORD count, LPDWORD written, LPOVERLAPPED place) {
    if (condition.fault == FileFault::WriteError) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    if (Full()) {
        if (condition.room == 0 && count > 0) {
            SetLastError(FullError());
            return FALSE;
        }
        count = static_cast<DWORD>(std::min<std::uint64_t>(count, condition.room));
    }
    if (condition.fault == FileFault::TakesLess && count > 0) count = std::max<DWORD>(1, count / 2);
    BOOL done = kSystemCalls.WriteFile(file, data, count, written, place);
    if (done && Full()) condition.room -= *written;
    return done;
}

BOOL WINAPI SetEnd(HANDLE file) {
    if (condition.fault == FileFault::WriteError) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return kSystemCalls.SetEndOfFile(file);
}

SystemCalls ConditionedCalls() {
    SystemCalls calls = kSystemCalls;
    calls.CreateFileW = Create;
    calls.ReadFile = Read;
    calls.WriteFile = Write;
    calls.SetEndOfFile = SetEnd;
    return calls;
}

class WindowsHost final : public ContractHost {
public:
    WindowsHost() : platform(std::make_unique<WindowsPlatform>()) {
        platform->files.directory = folder.path;
        // Never the console the tests may run in: the screen stays in memory.
        platform->screen.device = nullptr;
        condition = Condition{};
        sys = ConditionedCalls();
    }
    ~WindowsHost() override {
        // The finish writes a headless screen's text rows to standard error:
        // here they go nowhere.
        HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
        HANDLE none = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        SetStdHandle(STD_ERROR_HANDLE, none);
        platform.reset();
        SetStdHandle(STD_ERROR_HANDLE, errors);
        if (none != INVALID_HANDLE_VALUE) CloseHandle(none);
        sys = kSystemCalls;
        condition = Condition{};
    }

    Platform& Machine() override { return *platform; }

    void PutFile(const std::string& name, const std::string& bytes) override {
        if (!test::WriteWholeFile(folder.File(name), bytes)) std::abort();
    }
    void MakeReadOnly(const std::string& name) override {
        SetFileAttributesW(folder.File(name).c_str(), FILE_ATTRIBUTE_READONLY);
    }
    void PutDirectory(const std::string& name) override { CreateDirectoryW(folder.File(name).c_str(), nullptr); }
    bool Exists(const std::string& name) override {
        return GetFileAttributesW(folder.File(name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    std::string FileBytes(const std::string& name) override {
        return test::ReadWholeFile(folder.File(name)).value_or("");
    }
    // An interrupted request has no meaning for Win32 files (no signals):
    // that row runs with no fault.
    void Meet(FileFault fault, std::uint32_t room) override {
        condition.fault = fault;
        condition.room = room;
    }

    Shown CellAt(int row, int column) override {
        const hosted::CellGrid& screen = platform->screen.wanted;
        if (!screen.Contains(row, column)) std::abort();   // the tables ask only within the screen
        const hosted::Cell& cell = screen.At(row, column);
        return Shown{cell.character, cell.attribute};
    }

    // With no console the host has no keyboard already.
    void RemoveKeyboard() override {}

    test::TempFolder folder{L"subjsort-contract-"};
    std::unique_ptr<WindowsPlatform> platform;
};

HostRegistration registration{"Windows", [] { return std::make_unique<WindowsHost>(); }};

}  // namespace

}  // namespace subjsort::contract
