/*
 * Encodes a surface as a PNG in memory, then writes it out in one go. WritePng gathers the rows,
 * compresses them with zlib and has PutChunk frame header, picture data and end mark with length
 * and checksum. Alpha is read but left out.
 */
#include "png_file.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace KestovaLauncher {

namespace {

// Most significant byte first, as PNG wants: 464 becomes 00 00 01 d0.
void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xff);
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  // The checksum covers type and data, while the length above counts the data alone.
  const std::string body = type + data;
  out += body;
  PutBigEndian(out, static_cast<std::uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

void WritePng(SDL_Surface* surface, const std::filesystem::path& file) {
  // Each row: filter type 0, then red, green and blue of every pixel.
  std::string raw;
  for (int y = 0; y < surface->h; ++y) {
    raw += '\0';
    for (int x = 0; x < surface->w; ++x) {
      Uint8 r = 0, g = 0, b = 0, a = 0;
      SDL_ReadSurfacePixel(surface, x, y, &r, &g, &b, &a);
      raw += static_cast<char>(r);
      raw += static_cast<char>(g);
      raw += static_cast<char>(b);
    }
  }
  // compressBound gives the worst case; compress2 then sets packedSize to the bytes really used,
  // and only those go into IDAT.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<Bytef> packed(packedSize);
  if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("Could not compress the picture.");

  std::string header;
  PutBigEndian(header, static_cast<std::uint32_t>(surface->w));
  PutBigEndian(header, static_cast<std::uint32_t>(surface->h));
  // Without the explicit length the string would end at its first zero byte.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
  PutChunk(png, "IEND", "");
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(png.data(), static_cast<std::streamsize>(png.size()));
  // Flushing here brings out write errors that the stream's destructor would swallow; a failed
  // open ends here too.
  if (!stream.flush()) throw std::runtime_error("Could not write " + file.string() + ".");
}

}  // namespace KestovaLauncher
