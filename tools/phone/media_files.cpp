#include "media_files.hpp"

#include "tool_error.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <png.h>
#include <string_view>

namespace halvorine::phone {
namespace {

constexpr std::uint32_t sampleRate = 48000;
constexpr std::uint16_t stereo = 2;
constexpr std::uint16_t sampleBits = 16;

void putLE(Bytes& out, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void putTag(Bytes& out, std::string_view tag) {
    out.insert(out.end(), tag.begin(), tag.end());
}

// A canonical 44-byte header of 16-bit stereo PCM at 48 kHz.
Bytes wavHeader(std::uint64_t dataBytes) {
    // Past 4 GiB the sizes cannot be told; readers then take the file to its
    // end, which is what it holds.
    const auto data = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(dataBytes, std::numeric_limits<std::uint32_t>::max() - 36));
    Bytes out;
    putTag(out, "RIFF");
    putLE(out, 36 + data, 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putLE(out, 16, 4);
    putLE(out, 1, 2); // integer PCM
    putLE(out, stereo, 2);
    putLE(out, sampleRate, 4);
    putLE(out, sampleRate * stereo * sampleBits / 8, 4);
    putLE(out, stereo * sampleBits / 8, 2);
    putLE(out, sampleBits, 2);
    putTag(out, "data");
    putLE(out, data, 4);
    return out;
}

std::uint32_t readLE(const Bytes& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

std::string_view tagAt(const Bytes& bytes, std::size_t at) {
    return {reinterpret_cast<const char*>(bytes.data() + at), 4};
}

std::uint8_t clampByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

WavWriter::WavWriter(std::string path) : path_(std::move(path)) {
    file_.reset(std::fopen(path_.c_str(), "wb"));
    if (!file_) {
        fail("cannot create");
    }
    const Bytes header = wavHeader(0);
    if (std::fwrite(header.data(), 1, header.size(), file_.get()) != header.size()) {
        fail("cannot write");
    }
}

WavWriter::~WavWriter() {
    try {
        finish();
    } catch (const FileError&) {
    }
}

void WavWriter::fail(const char* doing) {
    const std::string message = path_ + ": " + doing + ": " + std::strerror(errno);
    file_.reset();
    throw FileError(message);
}

void WavWriter::append(ByteView pcm) {
    if (!file_ || pcm.empty()) {
        return;
    }
    if (std::fwrite(pcm.data(), 1, pcm.size(), file_.get()) != pcm.size()) {
        fail("cannot write");
    }
    dataBytes_ += pcm.size();
}

void WavWriter::finish() {
    if (!file_) {
        return;
    }
    const Bytes header = wavHeader(dataBytes_);
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file_.get()) != header.size()) {
        fail("cannot write");
    }
    if (std::fclose(file_.release()) != 0) {
        const std::string message = path_ + ": cannot write: " + std::strerror(errno);
        throw FileError(message);
    }
}

Bytes readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw FileError(path + ": cannot open: " + std::strerror(errno));
    }
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw FileError(path + ": cannot read");
    }
    const std::string unsupported = path + ": not a 48 kHz 16-bit PCM WAV file (mono or stereo)";
    if (bytes.size() < 12 || tagAt(bytes, 0) != "RIFF" || tagAt(bytes, 8) != "WAVE") {
        throw FileError(unsupported);
    }
    std::optional<std::uint16_t> channels;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string_view tag = tagAt(bytes, at);
        const std::size_t size = readLE(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        const std::size_t available = std::min(size, bytes.size() - body);
        if (tag == "fmt ") {
            if (available < 16) {
                throw FileError(unsupported);
            }
            std::uint32_t format = readLE(bytes, body, 2);
            // The extensible form names the real format in its sub-format.
            if (format == 0xFFFE && available >= 26) {
                format = readLE(bytes, body + 24, 2);
            }
            const auto count = static_cast<std::uint16_t>(readLE(bytes, body + 2, 2));
            if (format != 1 || (count != 1 && count != 2) || readLE(bytes, body + 4, 4) != sampleRate ||
                readLE(bytes, body + 14, 2) != sampleBits) {
                throw FileError(unsupported);
            }
            channels = count;
        } else if (tag == "data") {
            if (!channels) {
                throw FileError(unsupported);
            }
            // A writer that streamed its output may have left the size at
            // its largest value: the samples then run to the end of the file.
            const std::size_t frameBytes = *channels * sizeof(std::int16_t);
            const std::size_t usable = available - available % frameBytes;
            Bytes pcm;
            if (*channels == 2) {
                pcm.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                           bytes.begin() + static_cast<std::ptrdiff_t>(body + usable));
            } else {
                pcm.reserve(usable * 2);
                for (std::size_t i = body; i < body + usable; i += 2) {
                    pcm.insert(pcm.end(), {bytes[i], bytes[i + 1], bytes[i], bytes[i + 1]});
                }
            }
            return pcm;
        }
        at = body + size + (size & 1);
    }
    throw FileError(unsupported);
}

Bytes rgbPixels(const PixelBuffer& picture) {
    const int width = picture.width();
    const int height = picture.height();
    Bytes rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    if (picture.format() != PixelFormat::yuv420) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* bgra = picture.row(y);
            std::uint8_t* out =
                rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
            for (int x = 0; x < width; ++x, bgra += 4, out += 3) {
                out[0] = bgra[2];
                out[1] = bgra[1];
                out[2] = bgra[0];
            }
        }
        return rgb;
    }
    // BT.709 limited range, as the host's encoder tags its streams.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* luma = picture.row(y, 0);
        const std::uint8_t* cb = picture.row(y / 2, 1);
        const std::uint8_t* cr = picture.row(y / 2, 2);
        std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        for (int x = 0; x < width; ++x, out += 3) {
            const double l = (luma[x] - 16) * (255.0 / 219.0);
            const double u = (cb[x / 2] - 128) * (255.0 / 224.0);
            const double v = (cr[x / 2] - 128) * (255.0 / 224.0);
            out[0] = clampByte(l + 1.5748 * v);
            out[1] = clampByte(l - 0.1873 * u - 0.4681 * v);
            out[2] = clampByte(l + 1.8556 * u);
        }
    }
    return rgb;
}

void writePng(const std::string& path, const PixelBuffer& picture) {
    const Bytes rgb = rgbPixels(picture);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width());
    image.height = static_cast<png_uint_32>(picture.height());
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        const std::string message = path + ": cannot write the picture: " + image.message;
        png_image_free(&image);
        throw FileError(message);
    }
}

} // namespace halvorine::phone
