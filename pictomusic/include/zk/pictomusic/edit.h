#pragma once
// The picture window's operations on the working copy.
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "zk/pictomusic/picture.h"

namespace zk::pic {

// Resamples one row or column of samples to `targetCount` samples by area averaging.
std::vector<int> ResampleSamples(std::span<const int> source, int targetCount);

// A new picture of the target size and the source's depth: resampled by area averaging, or, with
// stretch, by nearest-neighbour stretching. False (picture unchanged) for a size it cannot make.
bool ResizeBitmap(Picture& picture, int width, int height, bool stretch);

// The size a press of "Shrink" gives: 95 % while both sides are at most 200, else the longer side 200.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};
Size ShrinkSize(int width, int height);
// Shrinks the picture; false (unchanged) when a side would be 0.
bool Shrink(Picture& picture, bool resample);

// Flips every colour bit over the rectangle (0, 0)..(width, height), clipped to the picture.
void Negative(Picture& picture, int width, int height);
inline void Negative(Picture& picture) { Negative(picture, picture.width, picture.height); }

// One step down in colour depth: 32 -> 24 -> 16 -> 8 -> 4 -> 1; 1 bit stays. Returns the new depth.
int ReduceDepth(Picture& picture);
// The same depth change to any depth (1, 4, 8, 16, 24, 32).
Picture ConvertDepth(const Picture& picture, int depth);
// The fixed palettes used below 16 bits.
const std::vector<Colour>& FixedPalette(int depth);

// The picture brightened by v (-255..255) on every byte, as a 24-bit copy.
Picture Brightness(const Picture& picture, int v);

// The picture file loaded again in grey and resampled to width x height; nothing for a file whose
// name does not hold ".JP" (upper-cased). Throws PictureError or zk::FileError.
std::optional<Picture> GrayscaleFromFile(const std::filesystem::path& path, int width, int height);

// Resamples to the preset size and applies the brightness `imageEffect`. False (unchanged) without
// preset values, after the message "There are no preset values." titled "Preset".
bool ApplyPreset(Picture& picture, int presetWidth, int presetHeight, int imageEffect);

// The picture cut to at most limit x limit, as JPEG at the default quality, written atomically.
void SaveImageAsJpeg(const Picture& picture, const std::filesystem::path& path, int limit = 200);

}  // namespace zk::pic
