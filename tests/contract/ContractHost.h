// ContractHost.h - a host under the device contract tables: its platform and the setup the tables need.
//
// The tables (files_contract_test.cpp, devices_contract_test.cpp) speak only
// to this interface and to Platform, never to an OS. Each host that can run
// in this process supplies one (test_double_host.cpp, posix_host.cpp) and
// registers it by name; the tables then run once on every host registered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/port/Platform.h"

namespace subjsort::contract {

// A condition of the system that a host is made to meet on its files. Each
// host brings it about its own way (a failing system call, a full disk).
enum class FileFault : std::uint8_t {
    None,
    DiskFull,          // writes take `room` bytes in all, then no more
    QuotaFull,         // as DiskFull, as the user's quota runs out
    WriteError,        // every write meets an I/O error
    ReadError,         // every read meets an I/O error
    WriteProtected,    // the medium refuses every file made on it
    DirectoryFull,     // the directory has no room for one more name
    Interrupted,       // every system request is interrupted once by a signal
    TakesLess,         // the system takes and gives fewer bytes than asked, in several turns
};

class ContractHost {
public:
    virtual ~ContractHost() = default;
    virtual Platform& Machine() = 0;

    // --- Files in the directory the platform's names are looked up in -----
    virtual void PutFile(const std::string& name, const std::string& bytes) = 0;
    virtual void MakeReadOnly(const std::string& name) = 0;
    virtual void PutDirectory(const std::string& name) = 0;
    virtual bool Exists(const std::string& name) = 0;
    virtual std::string FileBytes(const std::string& name) = 0;
    // From now on the files meet `fault`; `room` is for the full disks.
    virtual void Meet(FileFault fault, std::uint32_t room) = 0;

    // --- Display: what the program's screen holds --------------------------
    struct Shown {
        std::uint8_t character;
        std::uint8_t attribute;
    };
    virtual Shown CellAt(int row, int column) = 0;

    // --- Keyboard: the host is made to run with no keyboard at all ---------
    virtual void RemoveKeyboard() = 0;
};

struct HostEntry {
    std::string name;
    std::function<std::unique_ptr<ContractHost>()> make;
};

// Every host registered so far.
std::vector<HostEntry>& ContractHosts();

// Registers a host at static initialisation: `static HostRegistration r{...};`.
struct HostRegistration {
    HostRegistration(std::string name, std::function<std::unique_ptr<ContractHost>()> make) {
        ContractHosts().push_back(HostEntry{std::move(name), std::move(make)});
    }
};

// The names of the hosts registered, for the tables' parameters.
std::vector<std::string> ContractHostNames();
std::unique_ptr<ContractHost> MakeContractHost(const std::string& name);

}  // namespace subjsort::contract
