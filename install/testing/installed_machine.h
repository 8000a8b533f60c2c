// The machine that the tests of the plugin and the tray start from: a new machine with a fresh
// installation on it. The installation is made once per test program and machine options; every
// test gets a copy of that machine (see temp_machine.h), with a machine SID of its own.
#pragma once

#include <string>

#include "pavlib_install/installer.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "temp_machine.h"

namespace pavlib_install::testing {

// A fresh installation of these programs, made as the service account.
inline platform::testing::MachinePreparation FreshInstallation(
    const HostPrograms& programs = BuiltPrograms()) {
    std::string name = "fresh installation of";
    for (const auto* file : {&programs.plugin, &programs.tray, &programs.resources,
                             &programs.graphicsServer, &programs.trayRtl}) {
        name += " " + file->string();
    }
    return {name, [programs](std::string* why) {
                if (!platform::RunAsServiceAccount()) {
                    *why = "cannot act as the service account";
                    return false;
                }
                return Install(programs, nullptr, why);
            }};
}

// A copy of a machine with a fresh installation, the current machine while it lives. The process
// acts as whom it acted as before: a test that needs the service account says so.
class InstalledMachine : public platform::testing::TempMachine {
  public:
    explicit InstalledMachine(const platform::MachineOptions& options = {},
                              const HostPrograms& programs = BuiltPrograms())
        : TempMachine(options, FreshInstallation(programs)) {}
};

}  // namespace pavlib_install::testing
