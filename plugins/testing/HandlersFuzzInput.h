// Arbitrary requests for the plugin's entry point, made from a string of bytes: a request name of
// the plugin's table (or none of it), a caller, a parameter block that is a record of the request
// with chosen or arbitrary fields, or arbitrary bytes, of a fitting or arbitrary length, and a
// result capacity. The same bytes always make the same request, so that a failing input can be
// replayed.
//
// Every buffer a request gets ends where a page without access begins: a handler that reads past
// its parameters or its caller's name, or writes past its result, faults at once. The bytes in
// front of the result are watched as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/machine.h"

namespace handlers_fuzz {

// A throw-away machine for the inputs: one Windows version, a fresh installation, accounts of
// every kind (logged on and off), and this process acting as the service account, as the service
// host does. With bSchemeService a scheme service answers the apply commands; without, nothing
// answers them and the engine waits only briefly.
class CFuzzStage {
  public:
    CFuzzStage(platform::WindowsVersion os, bool bSchemeService);
    ~CFuzzStage();
    CFuzzStage(const CFuzzStage&) = delete;
    CFuzzStage& operator=(const CFuzzStage&) = delete;

    // Whether the stage could be built; why not, when not.
    bool Ready() const { return m_sError.empty(); }
    const std::string& Error() const { return m_sError; }

    // Runs one input. False, with what went wrong in *pWhy, when the plugin broke a rule that
    // does not fault by itself: a status it has no business answering, a result length beyond the
    // capacity, bytes written in front of the result.
    bool Run(const std::uint8_t* pData, std::size_t nSize, std::string* pWhy);

    // What the last input asked, for a report.
    const std::string& LastRequest() const { return m_sLastRequest; }
    // How often each request of the table was answered with each status so far, one line each.
    std::string Summary() const;

  private:
    void KeepStoreCounted();

    struct STATE;
    std::unique_ptr<STATE> m_pState;
    std::string m_sError;
    std::string m_sLastRequest;
    unsigned long m_nRuns = 0;
};

}  // namespace handlers_fuzz
