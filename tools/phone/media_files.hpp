#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/video/pixel_buffer.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// The files a session records and plays: WAV for sound both ways, PNG for
// the picture. Every failure is a FileError naming the file.
namespace halvorine::phone {

// Records 48 kHz stereo 16-bit PCM, as audio frames carry it, into a WAV
// file. The sizes in the header are filled in by finish(); until then the
// file already reads as a WAV file holding no samples.
class WavWriter {
  public:
    explicit WavWriter(std::string path);
    // Finishes if finish() was not called, swallowing its errors.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Whole frames of interleaved little-endian samples, left then right.
    void append(ByteView pcm);
    void finish();

    std::uint64_t bytesWritten() const { return dataBytes_; }

  private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    void fail(const char* doing);

    std::string path_;
    std::unique_ptr<std::FILE, Closer> file_;
    std::uint64_t dataBytes_ = 0;
};

// The samples of a 48 kHz 16-bit PCM WAV file, as interleaved stereo: a
// mono file's samples go to both sides. Other rates, depths and channel
// counts are refused rather than converted.
Bytes readWav(const std::string& path);

// The picture as 8-bit RGB, three bytes a pixel, rows packed, from the
// decoder's 4:2:0 planes (BT.709, limited range), each chroma sample serving
// its 2x2 block.
Bytes rgbPixels(const PixelBuffer& picture);

// Writes the picture as an 8-bit RGB PNG file.
void writePng(const std::string& path, const PixelBuffer& picture);

} // namespace halvorine::phone
