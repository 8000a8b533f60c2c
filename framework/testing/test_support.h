// Small helpers for the framework's tests: raw requests on a connection and the scripting of the
// test plugin.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client_call.h"
#include "test_plugin.h"

namespace mirel::testing {

inline std::vector<std::byte> ToBytes(std::string_view text) {
    auto bytes = std::as_bytes(std::span(text.data(), text.size()));
    return {bytes.begin(), bytes.end()};
}

template <typename T>
std::vector<std::byte> ToBytes(const T& value) {
    auto bytes = Bytes(value);
    return {bytes.begin(), bytes.end()};
}

// a followed by b (built with memcpy: GCC 12 warns wrongly about vector::insert here).
inline std::vector<std::byte> Concat(const std::vector<std::byte>& a,
                                     const std::vector<std::byte>& b) {
    std::vector<std::byte> out(a.size() + b.size());
    if (!a.empty())
        std::memcpy(out.data(), a.data(), a.size());
    if (!b.empty())
        std::memcpy(out.data() + a.size(), b.data(), b.size());
    return out;
}

inline std::string Text(const std::vector<std::byte>& bytes) {
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text.substr(0, text.find('\0'));
}

inline std::int32_t Int(const std::vector<std::byte>& bytes) {
    std::int32_t value = 0;
    if (bytes.size() >= 4)
        std::memcpy(&value, bytes.data(), 4);
    return value;
}

// One request; fails the test when the exchange itself fails.
inline Reply Ask(int fd, std::string_view name, const std::vector<std::byte>& params = {},
                 std::uint32_t capacity = 64, const std::vector<std::byte>& init = {},
                 std::string_view module = {}) {
    RequestSpec request{.module = module,
                        .name = name,
                        .params = params,
                        .resultCapacity = capacity,
                        .resultInit = init};
    Reply reply;
    std::string message;
    EXPECT_EQ(Call(fd, request, reply, &message), CallStatus::Ok) << message;
    return reply;
}

// Makes the test plugin answer `name` with status and (when writeLen >= 0) these result bytes.
inline void Script(int fd, std::string_view name, std::int32_t status,
                   const std::vector<std::byte>& result, std::int32_t writeLen) {
    ScriptParams params{};
    std::memcpy(params.name, name.data(), name.size());
    params.status = status;
    params.writeLen = writeLen;
    EXPECT_EQ(Ask(fd, "SCRIPT", Concat(ToBytes(params), result)).status, 0);
}

// The parameters the test plugin last received for `name`.
inline std::vector<std::byte> LastParams(int fd, std::string_view name) {
    char field[32] = {};
    std::memcpy(field, name.data(), name.size());
    return Ask(fd, "PARAMS", ToBytes(field), 4096).result;
}

// Waits up to 10 s for the condition.
inline bool Eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

}  // namespace mirel::testing
