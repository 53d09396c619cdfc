#pragma once
// Windows icon files (.ico): every image stored in one, as RGBA. Reads the
// usual kinds: PNG entries and bitmaps of 1, 4, 8, 24 or 32 bits a pixel with
// their transparency mask.
#include <string>
#include <vector>

#include "image/image.hpp"

namespace dayweave {

// The file's images in the file's order. Throws std::runtime_error when the
// file can't be read, is no icon file, or holds no image that decodes; an
// entry that doesn't decode is left out while others do.
std::vector<RgbaImage> read_ico(const std::string& path);

// The same for the file's bytes; `name` only goes into error messages.
std::vector<RgbaImage> decode_ico(const std::string& bytes, const std::string& name);

}  // namespace dayweave
