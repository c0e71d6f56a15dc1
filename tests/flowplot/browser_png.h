// Reads the pixels of a PNG file: 8-bit RGB or RGBA, not interlaced, which
// is what a browser screenshot is.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace flowplot_test {

// Turns the bytes of a PNG held in memory into plain RGB pixels. decode_png walks the chunks once,
// takes size and colour type from IHDR and joins the IDAT data, then inflates the whole and undoes
// each row's filter from the row above, so rows must be rebuilt from top to bottom. The caller's
// Image gets its size early but its pixels last, so it is to be used only when the returned
// message is empty.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes per pixel, rows top to bottom
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return &rgb[(std::size_t(y) * width + x) * 3];
  }
};

// The casts to unsigned char keep a byte of 0x80 or more from being sign-extended where char is
// signed. Bytes 00 00 03 20 give 800. Four bytes must exist from at on.
inline std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  return std::uint32_t((unsigned char)bytes[at]) << 24 |
         std::uint32_t((unsigned char)bytes[at + 1]) << 16 |
         std::uint32_t((unsigned char)bytes[at + 2]) << 8 |
         std::uint32_t((unsigned char)bytes[at + 3]);
}

inline int paeth(int a, int b, int c) {
  // Picks the neighbour nearest to a + b - c; on a tie a goes before b, and b before c. For a =
  // 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and b is returned.
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// Empty message on success.
inline std::string decode_png(const std::string& file, Image& image) {
  if (file.size() < 33 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return "not a PNG file";
  std::string compressed;
  int colour_type = -1;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = big_endian(file, at);
    const std::string type = file.substr(at + 4, 4);
    if (at + 12 + length > file.size()) return "chunk " + type + " runs past the end";
    if (type == "IHDR") {
      image.width = big_endian(file, at + 8);
      image.height = big_endian(file, at + 12);
      const int depth = (unsigned char)file[at + 16];
      colour_type = (unsigned char)file[at + 17];
      if (depth != 8 || (colour_type != 2 && colour_type != 6) || file[at + 20] != 0)
        return "unsupported PNG: depth " + std::to_string(depth) + ", colour type " +
               std::to_string(colour_type);
    } else if (type == "IDAT") {
      compressed += file.substr(at + 8, length);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + length;
  }
  if (colour_type < 0) return "no IHDR chunk";
  const std::size_t channels = colour_type == 6 ? 4 : 3, stride = image.width * channels;
  std::vector<std::uint8_t> raw((stride + 1) * image.height);
  uLongf size = raw.size();
  // size goes in as the room in raw and comes back as the bytes written. Data that inflates to
  // less still gives Z_OK, hence the second comparison.
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                 compressed.size()) != Z_OK ||
      size != raw.size())
    return "the image data does not inflate to its size";
  std::vector<std::uint8_t> pixels(stride * image.height);
  for (std::size_t y = 0; y < image.height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* out = &pixels[y * stride];
    const std::uint8_t* up = y > 0 ? &pixels[(y - 1) * stride] : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= channels ? out[i - channels] : 0, b = up ? up[i] : 0,
                c = (up && i >= channels) ? up[i - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 0:
          predicted = 0;
          break;
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4:
          predicted = paeth(a, b, c);
          break;
        default:
          return "unknown row filter " + std::to_string(filter);
      }
      // The sum wraps modulo 256, as the filters require: 200 + 100 is stored as 44.
      out[i] = std::uint8_t(in[i] + predicted);
    }
  }
  image.rgb.resize(std::size_t(image.width) * image.height * 3);
  // Alpha is dropped, not blended.
  for (std::size_t p = 0; p < std::size_t(image.width) * image.height; ++p)
    for (std::size_t k = 0; k < 3; ++k) image.rgb[p * 3 + k] = pixels[p * channels + k];
  return "";
}

}  // namespace flowplot_test
