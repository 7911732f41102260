// contract_hosts.cpp - the list of hosts that the device contract tables run on.
#include <cstdlib>

#include "contract/ContractHost.h"

namespace subjsort::contract {

std::vector<HostEntry>& ContractHosts() {
    static std::vector<HostEntry> hosts;
    return hosts;
}

std::vector<std::string> ContractHostNames() {
    std::vector<std::string> names;
    for (const HostEntry& host : ContractHosts()) names.push_back(host.name);
    return names;
}

std::unique_ptr<ContractHost> MakeContractHost(const std::string& name) {
    for (const HostEntry& host : ContractHosts())
        if (host.name == name) return host.make();
    std::abort();   // a name that ContractHostNames never gave
}

}  // namespace subjsort::contract
