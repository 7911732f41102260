// temp_folder.h - a fresh folder under the system's temporary one for Windows tests, removed with all it holds.
#pragma once

#include <windows.h>

#include <cstdlib>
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

}  // namespace subjsort::test
