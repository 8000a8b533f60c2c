// A second process for the power tests: writes a range of XP policies round after round and reads
// every policy between the rounds. Each policy it writes carries one marker in several fields, so
// that a policy read half old and half new shows. Exits 0 when every call succeeded and nothing
// read was torn.
//
//   power_policy_writer FIRST COUNT ROUNDS     (the machine comes from PAVREL_MACHINE)

#include <cstdio>
#include <cstdlib>

#include "platform/identity.h"
#include "platform/power.h"

namespace {

using namespace platform;

// Policies from 10 up are the tests' own; the defaults below them carry no marker.
constexpr UINT kFirstMarked = 10;

BOOLEAN CheckPolicy(UINT id, DWORD, LPWSTR, DWORD, LPWSTR, PPOWER_POLICY policy, LPARAM lParam) {
    if (id < kFirstMarked)
        return TRUE;
    bool torn = policy->user.VideoTimeoutAc / 1000 != id ||
                policy->user.VideoTimeoutAc != policy->user.VideoTimeoutDc ||
                policy->user.SpindownTimeoutAc != policy->user.VideoTimeoutAc ||
                policy->mach.DozeTimeoutAc != policy->mach.DozeTimeoutDc;
    if (torn) {
        std::fprintf(stderr, "policy %u was read torn\n", id);
        *reinterpret_cast<bool*>(lParam) = false;
    }
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: power_policy_writer FIRST COUNT ROUNDS\n");
        return 2;
    }
    UINT first = static_cast<UINT>(std::atoi(argv[1]));
    UINT count = static_cast<UINT>(std::atoi(argv[2]));
    int rounds = std::atoi(argv[3]);
    if (!RunAsServiceAccount()) {
        std::fprintf(stderr, "cannot run as the service account\n");
        return 1;
    }
    POWER_POLICY policy;
    if (!ReadPwrScheme(0, &policy)) {
        std::fprintf(stderr, "cannot read policy 0: %u\n", GetLastError());
        return 1;
    }
    bool ok = true;
    for (int round = 1; round <= rounds && ok; ++round) {
        for (UINT id = first; id < first + count; ++id) {
            DWORD marker = id * 1000 + static_cast<DWORD>(round);
            policy.user.VideoTimeoutAc = policy.user.VideoTimeoutDc = marker;
            policy.user.SpindownTimeoutAc = marker;
            policy.mach.DozeTimeoutAc = policy.mach.DozeTimeoutDc = marker;
            UINT written = id;
            if (!WritePwrScheme(&written, L"Writer", L"Written by a second process", &policy)) {
                std::fprintf(stderr, "cannot write policy %u: %u\n", id, GetLastError());
                return 1;
            }
        }
        if (!EnumPwrSchemes(&CheckPolicy, reinterpret_cast<LPARAM>(&ok))) {
            std::fprintf(stderr, "cannot enumerate: %u\n", GetLastError());
            return 1;
        }
    }
    return ok ? 0 : 1;
}
