#include "halvorine/platform/json_settings_store.hpp"

#include "config_home.hpp"
#include "file_descriptor.hpp"
#include "halvorine/core/base/json.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace halvorine {

struct JsonSettingsStore::State {
    std::filesystem::path file;
    std::chrono::milliseconds writeDelay{};

    mutable std::mutex mutex;
    // Everything the file held, including entries of types we do not read,
    // so that writing a setting never loses somebody else's.
    json::Value document = json::Value::object();
    // An observer is called outside the lock, on the thread that set the
    // value; `calls` counts who is inside it now, so that removing it can
    // wait for them: its owner may be gone as soon as removeObserver returns.
    // The write-failure handler is held the same way.
    struct Entry {
        Observer observer;
        std::vector<std::thread::id> calls;
        bool removed = false;
    };
    std::map<int, std::shared_ptr<Entry>> observers;
    std::shared_ptr<Entry> writeFailed;
    std::condition_variable callEnded;
    int nextToken = 1;

    // Sets counted, and how many of them the file has seen. The writer
    // thread sleeps until a write is due, then writes whatever is current
    // by then; it is started by the first set that needs it.
    std::uint64_t changes = 0;
    std::uint64_t written = 0;
    std::optional<std::chrono::steady_clock::time_point> due;
    bool stopping = false;
    std::condition_variable wake;
    std::thread writer;

    // Held across a whole write, so two writers cannot put an older document
    // over a newer one: each writes what is current when its turn comes.
    std::mutex writeMutex;
    bool lastWriteSucceeded = true;

    bool writePending();
    void writeWhenDue();
    // Calls each entry that is still there, outside the lock.
    void call(const std::vector<std::shared_ptr<Entry>>& entries, const std::string& key);
    // Takes the entry out of use and waits for its calls on other threads.
    void retire(const std::shared_ptr<Entry>& entry, std::unique_lock<std::mutex>& lock);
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

std::filesystem::path folderOf(const std::filesystem::path& file) {
    return file.parent_path().empty() ? "." : file.parent_path();
}

// A temporary file is the settings file's name, this marker and six
// characters of mkostemp's; earlier versions wrote them without the marker.
constexpr std::string_view temporaryMarker = ".tmp-";
constexpr std::size_t temporaryRandom = 6;

bool isRandomPart(std::string_view text) {
    // Six letters and digits, as mkostemp makes them; six lower-case letters
    // alone would be a person's name for a copy ("backup"), never ours, in
    // all but one of two hundred cases.
    return text.size() == temporaryRandom &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }) &&
           !std::all_of(text.begin(), text.end(),
                        [](char c) { return std::islower(static_cast<unsigned char>(c)); });
}

bool isTemporaryOf(const std::string& name, const std::string& file) {
    if (name.size() <= file.size() + 1 || name.compare(0, file.size(), file) != 0) {
        return false;
    }
    std::string_view rest = std::string_view(name).substr(file.size());
    if (rest.starts_with(temporaryMarker)) {
        return rest.size() == temporaryMarker.size() + temporaryRandom;
    }
    return rest.front() == '.' && isRandomPart(rest.substr(1));
}

// A write cut short (the process killed between making its temporary file
// and renaming it) leaves the temporary file behind; one process owns the
// settings, so at its start every such file is a leftover.
void removeTemporaries(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folderOf(file), error)) {
        if (entry.is_regular_file(error) && isTemporaryOf(entry.path().filename().string(), name)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

bool replaceFile(const std::filesystem::path& file, const std::string& text) {
    const std::filesystem::path folder = folderOf(file);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return false;
    }
    std::string temporary =
        (folder / (file.filename().string() + std::string(temporaryMarker) + "XXXXXX")).string();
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
    return configHome() / "halvorine" / "settings.json";
}

JsonSettingsStore::JsonSettingsStore() : JsonSettingsStore(defaultPath()) {}

JsonSettingsStore::JsonSettingsStore(std::filesystem::path file, std::chrono::milliseconds writeDelay)
    : state_(std::make_unique<State>()) {
    state_->file = std::move(file);
    state_->writeDelay = writeDelay;
    removeTemporaries(state_->file);
    state_->document = load(state_->file);
}

JsonSettingsStore::~JsonSettingsStore() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (state_->writer.joinable()) {
        state_->writer.join();
    }
    state_->writePending();
}

bool JsonSettingsStore::flush() {
    return state_->writePending();
}

// Writes the document as it is now, unless the file has it already.
bool JsonSettingsStore::State::writePending() {
    bool succeeded = false;
    std::vector<std::shared_ptr<Entry>> toTell;
    {
        std::lock_guard writing(writeMutex);
        std::string text;
        std::uint64_t changesWritten = 0;
        {
            std::lock_guard lock(mutex);
            due.reset();
            if (written == changes) {
                return lastWriteSucceeded;
            }
            changesWritten = changes;
            json::Value out = json::Value::object();
            for (const auto& [key, value] : document.items()) {
                if (writable(key, value)) {
                    out[key] = value;
                }
            }
            text = json::dumpText(out);
        }
        succeeded = replaceFile(file, text);
        const bool startedFailing = lastWriteSucceeded && !succeeded;
        lastWriteSucceeded = succeeded;
        std::lock_guard lock(mutex);
        written = changesWritten;
        if (startedFailing && writeFailed) {
            toTell.push_back(writeFailed);
        }
    }
    // Told outside the write: the handler may set or flush.
    call(toTell, {});
    return succeeded;
}

void JsonSettingsStore::State::call(const std::vector<std::shared_ptr<Entry>>& entries,
                                    const std::string& key) {
    const auto self = std::this_thread::get_id();
    for (const auto& entry : entries) {
        {
            std::lock_guard lock(mutex);
            if (entry->removed) {
                continue;
            }
            entry->calls.push_back(self);
        }
        entry->observer(key);
        {
            std::lock_guard lock(mutex);
            entry->calls.erase(std::find(entry->calls.begin(), entry->calls.end(), self));
        }
        callEnded.notify_all();
    }
}

void JsonSettingsStore::State::retire(const std::shared_ptr<Entry>& entry,
                                      std::unique_lock<std::mutex>& lock) {
    entry->removed = true;
    // Calls on other threads end before we return. A call on this thread is
    // the entry's own owner removing it: waiting for it would never end.
    const auto self = std::this_thread::get_id();
    callEnded.wait(lock, [&] {
        return std::all_of(entry->calls.begin(), entry->calls.end(), [&](auto id) { return id == self; });
    });
}

// The writer thread: sleeps until a write is due, then writes.
void JsonSettingsStore::State::writeWhenDue() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || due; });
        if (stopping) {
            return;
        }
        // Sets meanwhile only change what the write will hold.
        if (wake.wait_until(lock, *due, [this] { return stopping || !due; })) {
            continue;
        }
        lock.unlock();
        writePending();
        lock.lock();
    }
}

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
        std::lock_guard lock(state_->mutex);
        json::Value entry = toJson(value);
        stored = writable(key, entry);
        state_->document[key] = std::move(entry);
        ++state_->changes;
        if (!state_->due) {
            state_->due = std::chrono::steady_clock::now() + state_->writeDelay;
            if (!state_->writer.joinable()) {
                state_->writer = std::thread([state = state_.get()] { state->writeWhenDue(); });
            }
        }
    }
    state_->wake.notify_all();
    std::vector<std::shared_ptr<State::Entry>> entries;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& [token, entry] : state_->observers) {
            entries.push_back(entry);
        }
    }
    state_->call(entries, key);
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
    state_->retire(entry, lock);
}

void JsonSettingsStore::setOnWriteFailed(WriteFailed onWriteFailed) {
    std::shared_ptr<State::Entry> entry;
    if (onWriteFailed) {
        entry = std::make_shared<State::Entry>();
        entry->observer = [onWriteFailed = std::move(onWriteFailed)](const std::string&) { onWriteFailed(); };
    }
    std::unique_lock lock(state_->mutex);
    if (const auto replaced = std::exchange(state_->writeFailed, std::move(entry))) {
        state_->retire(replaced, lock);
    }
}

} // namespace halvorine
