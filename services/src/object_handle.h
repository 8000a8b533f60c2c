// Ownership of one handle of the platform's kernel objects.
#pragma once

#include <utility>

#include "platform/base.h"
#include "platform/handles.h"

namespace schemesvc {

// Closes its handle when it goes; moves, never copies.
class ObjectHandle {
  public:
    ObjectHandle() = default;
    explicit ObjectHandle(platform::HANDLE handle) : m_handle(handle) {}
    // The source is left null, so its destructor closes nothing.
    ObjectHandle(ObjectHandle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr)) {}
    ObjectHandle& operator=(ObjectHandle&& other) noexcept {
        // Without the self-check, a self-move would close the handle it is about to keep.
        if (this != &other) {
            Close();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    ObjectHandle(const ObjectHandle&) = delete;
    ObjectHandle& operator=(const ObjectHandle&) = delete;
    ~ObjectHandle() { Close(); }

    platform::HANDLE Get() const { return m_handle; }
    // Only null counts as empty; any other value counts as held and is closed.
    explicit operator bool() const { return m_handle != nullptr; }

  private:
    void Close() {
        if (m_handle)
            platform::CloseHandle(m_handle);
        // Clearing the handle makes a second Close do nothing.
        m_handle = nullptr;
    }

    platform::HANDLE m_handle = nullptr;
};

}  // namespace schemesvc
