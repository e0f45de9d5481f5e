#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/wire/frame_parser.hpp"
#include "halvorine/core/wire/protocol_error.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvorine::testing {

// The code of the error of type E (ProtocolError unless named) that `f`
// throws, or none (with a test failure) when it returns or throws something
// else.
template <class E = ProtocolError, class F> std::optional<typename E::Code> thrownCode(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.code();
    } catch (...) {
        ADD_FAILURE() << "another exception than the expected one";
        return std::nullopt;
    }
    ADD_FAILURE() << "no exception thrown";
    return std::nullopt;
}

// Lower-case hexadecimal text of bytes, and back (for fixtures only: no
// checks).
inline std::string hex(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto v : bytes) {
        out.push_back(digits[v >> 4]);
        out.push_back(digits[v & 15]);
    }
    return out;
}

inline Bytes fromHex(std::string_view text) {
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
    }
    return out;
}

// A copy of bytes that lie elsewhere (a shared buffer, a view), to keep or
// compare as a plain value.
inline Bytes bytesOf(ByteView bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

// A frame with a payload of its own, to keep after its parser has moved on.
struct OwnedFrame {
    Wire::Kind kind;
    Bytes payload;

    friend bool operator==(const OwnedFrame&, const OwnedFrame&) = default;
};

inline std::vector<OwnedFrame> owned(std::span<const Frame> frames) {
    std::vector<OwnedFrame> out;
    for (const Frame& f : frames) {
        out.push_back({f.kind, bytesOf(f.payload)});
    }
    return out;
}

// Every frame of a written stream (each write a whole number of frames, as
// a peer writes them).
inline std::vector<OwnedFrame> splitFrames(const std::vector<Bytes>& writes) {
    FrameParser parser;
    std::vector<OwnedFrame> out;
    for (const Bytes& w : writes) {
        for (OwnedFrame& f : owned(parser.append(w))) {
            out.push_back(std::move(f));
        }
    }
    EXPECT_TRUE(parser.buffer().empty());
    return out;
}

// Distinct, position-dependent bytes, so a misplaced copy shows.
inline Bytes pattern(std::size_t size, std::uint8_t seed = 0) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    }
    return out;
}

// Environment variables changed for one test. Every variable it sets or
// unsets gets back, when it ends, the value it had before the first change,
// or its absence: ctest runs each test alone, but a test binary run whole (or
// shuffled) runs them all in one process.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }

  private:
    void remember(const std::string& name) {
        for (const auto& saved : saved_) {
            if (saved.first == name) {
                return;
            }
        }
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The user's preferred languages for one test: LANGUAGE as given (a
// colon-separated list), no other locale variable naming a language. The
// text lookup keeps the language of its first lookup without preferences
// for the life of the process, so this lets the test's first such lookup
// choose again, and the first one after the test too.
class ScopedLanguages {
  public:
    explicit ScopedLanguages(const std::string& languages) {
        env_.set("LANGUAGE", languages);
        env_.unset("LC_ALL");
        env_.unset("LC_MESSAGES");
        env_.set("LANG", "C.UTF-8");
        VemoLocalization::forgetSystemLanguage();
    }
    ~ScopedLanguages() { VemoLocalization::forgetSystemLanguage(); }

    // Changes the environment without letting the lookup choose again.
    ScopedEnvironment& environment() { return env_; }

  private:
    ScopedEnvironment env_;
};

} // namespace halvorine::testing
