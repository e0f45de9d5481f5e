#include "phone_state.hpp"

#include "halvorine/core/base/json.hpp"
#include "halvorine/core/pairing/registration_request.hpp"
#include "tool_error.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorine::phone {
namespace {

std::string failure(const std::string& path, std::string_view what) {
    return path + ": " + std::string(what);
}

std::string systemFailure(const std::string& path, std::string_view doing) {
    return failure(path, std::string(doing) + ": " + std::strerror(errno));
}

// Closes a descriptor on every way out.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting what close() says: on some file systems a
    // failed write only shows there.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

  private:
    int fd_;
};

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

PhoneState PhoneState::fresh(std::string name) {
    return PhoneState{.deviceID = Uuid::random(), .name = std::move(name), .host = std::nullopt};
}

PhoneState PhoneState::fromJson(const json::Value& v) {
    const json::Object o(v);
    if (o.required<int>("version") != currentVersion) {
        throw json::Error("unknown version");
    }
    PhoneState state{.deviceID = o.required<Uuid>("deviceID"),
                     .name = o.required<std::string>("name"),
                     .host = o.optional<RegisteredMac>("host")};
    // The name goes into every pairing request; one the host would refuse
    // is better caught here than halfway through pairing.
    if (!RegistrationRequest(state.deviceID, state.name).isValid()) {
        throw json::Error("the name is empty, longer than 60 characters or holds a line break");
    }
    if (state.host && !state.host->isValid()) {
        throw json::Error("the host's record is not valid");
    }
    if (state.host && state.host->credential().id() != state.deviceID) {
        throw json::Error("the host's credential was issued to another phone");
    }
    return state;
}

json::Value PhoneState::toJson() const {
    return json::Builder()
        .set("version", currentVersion)
        .set("deviceID", deviceID)
        .set("name", name)
        .set("host", host)
        .build();
}

PhoneState PhoneState::load(const std::string& path) {
    auto state = loadIfPresent(path);
    if (!state) {
        throw FileError(failure(path, "no such file"));
    }
    return std::move(*state);
}

std::optional<PhoneState> PhoneState::loadIfPresent(const std::string& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw FileError(systemFailure(path, "cannot open"));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw FileError(systemFailure(path, "cannot read"));
    }
    if (!S_ISREG(info.st_mode)) {
        throw FileError(failure(path, "not a regular file"));
    }
    // It holds a key to the host: like ssh with a private key, refuse one
    // that others could have read rather than go on using it.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw FileError(failure(path, "readable by others; it holds a credential (chmod 600 it)"));
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw FileError(systemFailure(path, "cannot read"));
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    try {
        return json::as<PhoneState>(json::parse(std::string_view(text)));
    } catch (const json::Error& error) {
        // The codec's own texts name fields, never their values.
        throw FileError(failure(path, std::string("not a valid state file: ") + error.what()));
    }
}

void PhoneState::save(const std::string& path) const {
    const std::string text = json::dumpText(toJson()) + "\n";
    std::string temporary = path + ".XXXXXX";
    // mkstemp makes the file 0600 before a byte of the secret is in it.
    Descriptor fd(::mkstemp(temporary.data()));
    if (fd.get() < 0) {
        throw FileError(systemFailure(path, "cannot create a file beside it"));
    }
    if (!writeAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
        const std::string message = systemFailure(path, "cannot write");
        fd.close();
        ::unlink(temporary.c_str());
        throw FileError(message);
    }
    if (!fd.close()) {
        const std::string message = systemFailure(path, "cannot write");
        ::unlink(temporary.c_str());
        throw FileError(message);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string message = systemFailure(path, "cannot replace");
        ::unlink(temporary.c_str());
        throw FileError(message);
    }
    // The rename itself is only durable once the folder is on disk too.
    Descriptor folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::fsync(folder.get());
    }
}

} // namespace halvorine::phone
