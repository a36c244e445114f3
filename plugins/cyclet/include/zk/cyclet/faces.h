#pragma once
// The faces of the copy and paste buttons, drawn in the four colours the transparent button maps
// to the palette (black, dark grey, light grey, white), each with its whole 3-D frame.
#include <QImage>

namespace zk::cyclet {

inline constexpr int kFaceWidth = 30;
inline constexpr int kFaceHeight = 21;

struct Face {
  enum Kind { Copy, Paste };
  enum State { Up, Down, Focus, Disabled };
};

QImage drawFace(Face::Kind kind, Face::State state);

}  // namespace zk::cyclet
