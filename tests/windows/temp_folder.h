// temp_folder.h - a fresh folder under the system's temporary one for Windows tests, removed with all it holds; whole files in it.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace subjsort::test {

// Named `prefix`, the process id and a number; the names put in it are the
// program's: plain ASCII, no sub-folders but empty ones.
class TempFolder {
public:
    explicit TempFolder(const wchar_t* prefix) {
        wchar_t temp[MAX_PATH];
        if (GetTempPathW(MAX_PATH, temp) == 0) std::abort();
        for (unsigned attempt = 0; attempt < 1000; ++attempt) {
            path = std::wstring(temp) + prefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
                   std::to_wstring(attempt) + L"\\";
            if (CreateDirectoryW(path.c_str(), nullptr)) return;
        }
        std::abort();
    }
    ~TempFolder() {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((path + L"*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                SetFileAttributesW((path + name).c_str(), FILE_ATTRIBUTE_NORMAL);
                if (!DeleteFileW((path + name).c_str())) RemoveDirectoryW((path + name).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(path.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::wstring File(const std::string& name) const { return path + std::wstring(name.begin(), name.end()); }

    std::wstring path;   // ended by a backslash
};

// Replaces the file's bytes with `bytes`; false when not all were written.
inline bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool whole =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return whole;
}

// The file's bytes, or nothing when it cannot be opened. Others may have
// it open for reading and writing meanwhile.
inline std::optional<std::string> ReadWholeFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

}  // namespace subjsort::test
