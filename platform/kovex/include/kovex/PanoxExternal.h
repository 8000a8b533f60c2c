// The graphics driver's in-process COM server "Kovexext.PanoxExternal": its class, its power
// interface and the ids of the display power policies behind it. This header is the one place
// these values are defined; the server and its callers both include it.
//
// Every method of the power interface answers an HRESULT and fills an error word; S_OK with the
// word 0 is success. A method that fails answers E_POINTER for a missing pointer, E_HANDLE (word
// PANOX_ERROR_INVALID_HANDLE) for a handle that PowerApiOpen did not give out or that was closed,
// E_INVALIDARG (word PANOX_ERROR_INVALID_PARAMETER) for a policy id, GUID or size that do not
// belong together, and E_FAIL with the driver's word otherwise: the word injected for the method
// (see platform/graphics_driver.h), or PANOX_ERROR_DEVICE when the driver's state cannot be read
// or written.
#pragma once

#include "platform/com.h"

namespace kovex {

using platform::DWORD;
using platform::HRESULT;

inline constexpr wchar_t kPanoxProgId[] = L"Kovexext.PanoxExternal";
// The server's file as Windows names it; it lives in the system folder.
inline constexpr wchar_t kPanoxServerFile[] = L"Kovexext.dll";

inline constexpr platform::CLSID CLSID_PanoxExternal{
    0xAAE76388, 0x73CD, 0x4FA8, {0x84, 0x46, 0x13, 0x57, 0xB1, 0x53, 0x66, 0x4B}};
inline constexpr platform::IID IID_IPanoxPower{
    0xF401A780, 0x9EA7, 0x43AD, {0x8B, 0xD8, 0xB0, 0x62, 0x8C, 0x71, 0x11, 0x9D}};

// The policies: id, GUID and the size of the data of each. The data are u32 fields:
//   Zorbe  enabled
//   Glimr  enabled, 0, 0, level, 0
//   Luxa   first flag, second flag, 0, 0, 0
inline constexpr DWORD PANOX_POLICY_ZORBE = 1;
inline constexpr DWORD PANOX_POLICY_GLIMR = 2;
inline constexpr DWORD PANOX_POLICY_LUXA = 3;
inline constexpr platform::GUID GUID_PANOX_POLICY_ZORBE{
    0x5A8E4D27, 0x358E, 0x4E00, {0x84, 0x23, 0x5F, 0xE3, 0xF8, 0x8B, 0x00, 0x2D}};
inline constexpr platform::GUID GUID_PANOX_POLICY_GLIMR{
    0x1450BEB6, 0x5A0F, 0x40B9, {0x8A, 0x95, 0x9D, 0x5A, 0xF1, 0x85, 0xAB, 0xE2}};
inline constexpr platform::GUID GUID_PANOX_POLICY_LUXA{
    0x1B0F57F3, 0xB61B, 0x4C0B, {0x8D, 0x1E, 0x80, 0x5A, 0x42, 0x36, 0x85, 0x8F}};
inline constexpr DWORD PANOX_ZORBE_SIZE = 4;
inline constexpr DWORD PANOX_GLIMR_SIZE = 20;
inline constexpr DWORD PANOX_LUXA_SIZE = 20;

// GetPowerConsCaps: one bit per policy the driver offers.
inline constexpr DWORD PANOX_CAPS_ZORBE = 0x1;
inline constexpr DWORD PANOX_CAPS_GLIMR = 0x2;
inline constexpr DWORD PANOX_CAPS_LUXA = 0x4;

// Error words.
inline constexpr DWORD PANOX_ERROR_NONE = 0;
inline constexpr DWORD PANOX_ERROR_INVALID_PARAMETER = 2;
inline constexpr DWORD PANOX_ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD PANOX_ERROR_NOT_SUPPORTED = 19;         // no power interface
inline constexpr DWORD PANOX_ERROR_LOCKED = 20;                // the power interface is locked
inline constexpr DWORD PANOX_ERROR_POLICY_NOT_SUPPORTED = 24;  // the policy is not offered
inline constexpr DWORD PANOX_ERROR_DEVICE = 31;                // the driver's state failed

// The power interface. Its slots 3 to 19 belong to the driver's other services, which this
// server does not offer: each answers E_NOTIMPL.
struct IPanoxPower : platform::IUnknown {
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT Reserved6() = 0;
    virtual HRESULT Reserved7() = 0;
    virtual HRESULT Reserved8() = 0;
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT Reserved10() = 0;
    virtual HRESULT Reserved11() = 0;
    virtual HRESULT Reserved12() = 0;
    virtual HRESULT Reserved13() = 0;
    virtual HRESULT Reserved14() = 0;
    virtual HRESULT Reserved15() = 0;
    virtual HRESULT Reserved16() = 0;
    virtual HRESULT Reserved17() = 0;
    virtual HRESULT Reserved18() = 0;
    virtual HRESULT Reserved19() = 0;
    // Slot 20: a handle for the calls below.
    virtual HRESULT PowerApiOpen(DWORD* handle, DWORD* error) = 0;
    // Slot 21.
    virtual HRESULT PowerApiClose(DWORD handle, DWORD* error) = 0;
    // Slot 22: the PANOX_CAPS_* bits.
    virtual HRESULT GetPowerConsCaps(DWORD handle, DWORD* capabilities, DWORD* error) = 0;
    // Slots 23 and 24: size bytes of a policy's data, read into or written from data.
    virtual HRESULT GetPowerPolicy(DWORD handle, DWORD policyId, const platform::GUID* policy,
                                   DWORD size, void* data, DWORD* error) = 0;
    virtual HRESULT SetPowerPolicy(DWORD handle, DWORD policyId, const platform::GUID* policy,
                                   DWORD size, void* data, DWORD* error) = 0;

  protected:
    ~IPanoxPower() = default;
};

}  // namespace kovex
