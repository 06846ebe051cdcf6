#include "ui/app_icon.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/forms/picture.h"

// The bytes of assets/quillomby.ico, built into the program (a generated source file).
extern const std::uint8_t kAppIconFile[];
extern const std::size_t kAppIconFileSize;

win32::Bitmap AppIcon() {
  // The icon file holds one 32 x 32 image; an empty picture stands in should it ever not decode.
  return forms::LoadPicture(std::span(kAppIconFile, kAppIconFileSize), 32).value_or(win32::Bitmap{});
}
