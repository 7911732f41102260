// test_double_host.cpp - the in-memory test double under the device contract tables.
#include "contract/ContractHost.h"
#include "services/port/DosCodes.h"
#include "platform/test/Machine.h"

namespace subjsort::contract {

namespace {

// Serves the contract tables from an in-memory test::TestPlatform instead of a real machine. Each
// host holds a platform of its own; the files, faults, screen and keyboard set or read here belong
// to the same object that Machine() hands out, so a change made through one side shows on the
// other.
class TestDoubleHost final : public ContractHost {
public:
    Platform& Machine() override { return platform; }

    void PutFile(const std::string& name, const std::string& bytes) override {
        // An unknown name is created by the lookup. On a known one just the bytes are replaced;
        // its readOnly and directory flags stay as they were.
        platform.fs.files[name].bytes.assign(bytes.begin(), bytes.end());
    }
    void MakeReadOnly(const std::string& name) override { platform.fs.files[name].readOnly = true; }
    void PutDirectory(const std::string& name) override { platform.fs.files[name].directory = true; }
    bool Exists(const std::string& name) override { return platform.fs.files.count(name) != 0; }
    std::string FileBytes(const std::string& name) override {
        // at() throws for a missing name, where operator[] would add an empty file and make Exists
        // answer true.
        const auto& bytes = platform.fs.files.at(name).bytes;
        return std::string(bytes.begin(), bytes.end());
    }

    // The double has no system calls to interrupt or to take less: those
    // conditions leave it as it is.
    void Meet(FileFault fault, std::uint32_t room) override {
        auto& fs = platform.fs;
        auto fromNext = [&fs](test::FileRequest kind, FileFailure failure) {
            // The count goes on from the requests already made: after three writes the failure is
            // set for the fourth.
            fs.FailNth(kind, fs.Requests(kind) + 1, failure, true);
        };
        switch (fault) {
        case FileFault::DiskFull:
        case FileFault::QuotaFull: fs.diskFree = room; break;
        case FileFault::WriteError: fromNext(test::FileRequest::Write, {dos::kWriteFault, true}); break;
        case FileFault::ReadError: fromNext(test::FileRequest::Read, {dos::kReadFault, true}); break;
        case FileFault::WriteProtected: fromNext(test::FileRequest::Create, {dos::kWriteProtected, true}); break;
        case FileFault::DirectoryFull: fromNext(test::FileRequest::Create, {dos::kAccessDenied, false}); break;
        case FileFault::None:
        case FileFault::Interrupted:
        case FileFault::TakesLess: break;
        }
    }

    Shown CellAt(int row, int column) override {
        const test::Cell& cell = platform.screen.At(row, column);
        return Shown{cell.character, cell.attribute};
    }

    void RemoveKeyboard() override {
        platform.keyboardPresent = false;
        // Keys already queued go too, so none is left to be read.
        platform.keystrokes.clear();
    }

    test::TestPlatform platform;
};

// Constructing this object at program start registers the factory; each call of it makes a new
// host.
HostRegistration registration{"TestDouble", [] { return std::make_unique<TestDoubleHost>(); }};

}  // namespace

}  // namespace subjsort::contract
