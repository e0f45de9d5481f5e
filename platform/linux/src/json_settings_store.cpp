#include "halvorine/platform/json_settings_store.hpp"

#include "file_descriptor.hpp"
#include "halvorine/core/base/json.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sstream>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace halvorine {

struct JsonSettingsStore::State {
    std::filesystem::path file;

    mutable std::mutex mutex;
    // Everything the file held, including entries of types we do not read,
    // so that writing a setting never loses somebody else's.
    json::Value document = json::Value::object();
    // An observer is called outside the lock, on the thread that set the
    // value; `calls` counts who is inside it now, so that removing it can
    // wait for them: its owner may be gone as soon as removeObserver returns.
    struct Entry {
        Observer observer;
        std::vector<std::thread::id> calls;
        bool removed = false;
    };
    std::map<int, std::shared_ptr<Entry>> observers;
    std::condition_variable callEnded;
    int nextToken = 1;

    // Held across a whole write, so two writers cannot put an older document
    // over a newer one: each writes what is current when its turn comes.
    std::mutex writeMutex;
};

namespace {

std::optional<std::string> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return std::move(text).str();
}

json::Value load(const std::filesystem::path& file) {
    auto text = readFile(file);
    if (!text) {
        // Missing, or unreadable: either way there is nothing to go on, and an
        // unreadable file is left for the user rather than replaced.
        return json::Value::object();
    }
    try {
        json::Value document = json::parse(*text);
        if (document.is_object()) {
            return document;
        }
    } catch (const json::Error&) {
    }
    std::error_code ignored;
    std::filesystem::rename(file, std::filesystem::path(file) += ".corrupt", ignored);
    return json::Value::object();
}

bool writable(const std::string& key, const json::Value& value) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        return false;
    }
    try {
        // Text that is not UTF-8 cannot be written; leaving that one entry out
        // keeps every other setting writable.
        (void)json::dumpText(json::Value{{key, value}});
        return true;
    } catch (const json::Error&) {
        return false;
    }
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool replaceFile(const std::filesystem::path& file, const std::string& text) {
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return false;
    }
    std::string temporary = (folder / (file.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        return false;
    }
    const bool written = writeAll(fd.get(), text) && ::fsync(fd.get()) == 0;
    fd.reset();
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Makes the rename itself durable. The new file is in place whatever this
    // says, so its outcome does not turn the write into a failure.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        (void)::fsync(dir.get());
    }
    return true;
}

json::Value toJson(const SettingsStore::Value& value) {
    return std::visit([](const auto& v) { return json::Value(v); }, value);
}

} // namespace

std::filesystem::path JsonSettingsStore::defaultPath() {
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd* user = ::getpwuid(::getuid());
            home = user ? user->pw_dir : "/";
        }
        config = std::filesystem::path(home) / ".config";
    }
    return config / "halvorine" / "settings.json";
}

JsonSettingsStore::JsonSettingsStore() : JsonSettingsStore(defaultPath()) {}

JsonSettingsStore::JsonSettingsStore(std::filesystem::path file) : state_(std::make_unique<State>()) {
    state_->file = std::move(file);
    state_->document = load(state_->file);
}

JsonSettingsStore::~JsonSettingsStore() = default;

std::optional<SettingsStore::Value> JsonSettingsStore::value(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->document.find(key);
    if (it == state_->document.end()) {
        return std::nullopt;
    }
    if (it->is_boolean()) {
        return it->get<bool>();
    }
    if (it->is_number()) {
        return it->get<double>();
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    return std::nullopt;
}

bool JsonSettingsStore::set(const std::string& key, Value value) {
    bool stored = false;
    {
        std::lock_guard writing(state_->writeMutex);
        std::string text;
        {
            std::lock_guard lock(state_->mutex);
            json::Value entry = toJson(value);
            stored = writable(key, entry);
            state_->document[key] = std::move(entry);
            json::Value out = json::Value::object();
            for (const auto& [k, v] : state_->document.items()) {
                if (k == key ? stored : writable(k, v)) {
                    out[k] = v;
                }
            }
            text = json::dumpText(out);
        }
        stored = replaceFile(state_->file, text) && stored;
    }
    std::vector<std::shared_ptr<State::Entry>> entries;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& [token, entry] : state_->observers) {
            entries.push_back(entry);
        }
    }
    const auto self = std::this_thread::get_id();
    for (const auto& entry : entries) {
        {
            std::lock_guard lock(state_->mutex);
            if (entry->removed) {
                continue;
            }
            entry->calls.push_back(self);
        }
        entry->observer(key);
        {
            std::lock_guard lock(state_->mutex);
            entry->calls.erase(std::find(entry->calls.begin(), entry->calls.end(), self));
        }
        state_->callEnded.notify_all();
    }
    return stored;
}

int JsonSettingsStore::addObserver(Observer observer) {
    std::lock_guard lock(state_->mutex);
    const int token = state_->nextToken++;
    auto entry = std::make_shared<State::Entry>();
    entry->observer = std::move(observer);
    state_->observers.emplace(token, std::move(entry));
    return token;
}

void JsonSettingsStore::removeObserver(int token) {
    std::unique_lock lock(state_->mutex);
    const auto found = state_->observers.find(token);
    if (found == state_->observers.end()) {
        return;
    }
    const std::shared_ptr<State::Entry> entry = found->second;
    state_->observers.erase(found);
    entry->removed = true;
    // Calls on other threads end before we return. A call on this thread is
    // the observer removing itself: waiting for it would never end.
    const auto self = std::this_thread::get_id();
    state_->callEnded.wait(lock, [&] {
        return std::all_of(entry->calls.begin(), entry->calls.end(), [&](auto id) { return id == self; });
    });
}

} // namespace halvorine
