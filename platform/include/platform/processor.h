// The notebook's processor as the system sees it: the cores a process may run on and the core the
// calling thread is bound to.
//
// The cores are simulated: the machine setting "cpu_cores" (4 on a fresh machine, at most 32)
// says how many there are, and a thread's affinity is its own record, which the kernel driver reads
// to decide on which core a model-specific register is accessed. The host's scheduler is not
// touched.
#pragma once

#include <cstdint>

#include "platform/base.h"
#include "platform/handles.h"

namespace platform {

using DWORD_PTR = std::uintptr_t;
using PDWORD_PTR = DWORD_PTR*;

// The process's mask (every core of the machine) and the system's (the same). Only the
// GetCurrentProcess() pseudo handle is known (ERROR_INVALID_HANDLE otherwise); null records fail
// with ERROR_INVALID_PARAMETER.
BOOL GetProcessAffinityMask(HANDLE process, PDWORD_PTR processAffinityMask,
                            PDWORD_PTR systemAffinityMask);

// Binds the calling thread (the GetCurrentThread() pseudo handle; ERROR_INVALID_HANDLE otherwise)
// to the cores of mask and answers its previous mask. A mask of no core, or with a core outside
// the process's mask, answers 0 with ERROR_INVALID_PARAMETER and changes nothing. A thread starts
// with the process's mask.
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR affinityMask);

}  // namespace platform
