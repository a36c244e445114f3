// JPEG reader: any input gives a picture or a PictureError, in colour and in grey.
#include <cstdint>
#include <span>

#include "zk/pictomusic/image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (bool grey : {false, true}) {
    try {
      const zk::pic::Picture p = zk::pic::DecodeJpeg(std::span<const std::uint8_t>(data, size), grey);
      volatile zk::pic::Colour c = p.pixel(p.width - 1, p.height - 1);
      (void)c;
    } catch (const zk::pic::PictureError&) {}
  }
  return 0;
}
