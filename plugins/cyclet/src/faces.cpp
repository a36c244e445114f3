/*
 * Paints a button face for a given picture and state into a fresh image. drawFace lays down the
 * background and bevel first, because frame fills the whole area, and then puts the picture on
 * top. Down moves the picture one pixel right and down, so that it sinks together with the
 * reversed bevel.
 */
#include "zk/cyclet/faces.h"

#include <QPainter>

namespace zk::cyclet {

namespace {

const QColor kBlack(0, 0, 0);
const QColor kDark(0x80, 0x80, 0x80);
const QColor kFace(0xC0, 0xC0, 0xC0);
const QColor kWhite(0xFF, 0xFF, 0xFF);

void frame(QPainter& p, bool down) {
  p.fillRect(0, 0, kFaceWidth, kFaceHeight, kFace);
  const int r = kFaceWidth - 1, b = kFaceHeight - 1;
  p.setPen(down ? kBlack : kWhite);
  p.drawLine(0, 0, r - 1, 0);
  p.drawLine(0, 0, 0, b - 1);
  p.setPen(down ? kWhite : kBlack);
  p.drawLine(0, b, r, b);
  p.drawLine(r, 0, r, b);
  p.setPen(kDark);
  if (down) {
    p.drawLine(1, 1, r - 1, 1);
    p.drawLine(1, 1, 1, b - 1);
  } else {
    p.drawLine(1, b - 1, r - 1, b - 1);
    p.drawLine(r - 1, 1, r - 1, b - 1);
  }
}

void sheet(QPainter& p, int x, int y, const QColor& ink, const QColor& paper) {
  p.setPen(ink);
  p.setBrush(paper);
  // An outline one pixel wide adds a pixel to both measures, so 7 by 9 covers 8 by 10 pixels.
  p.drawRect(x, y, 7, 9);
  p.drawLine(x + 2, y + 3, x + 5, y + 3);
  p.drawLine(x + 2, y + 5, x + 5, y + 5);
}

void picture(QPainter& p, Face::Kind kind, int dx, const QColor& ink, const QColor& paper) {
  if (kind == Face::Copy) {
    sheet(p, 9 + dx, 4 + dx, ink, paper);
    sheet(p, 13 + dx, 7 + dx, ink, paper);
  } else {
    p.setPen(ink);
    p.setBrush(kDark);
    p.drawRect(9 + dx, 4 + dx, 11, 13);
    p.setBrush(ink);
    p.drawRect(12 + dx, 3 + dx, 5, 2);
    sheet(p, 12 + dx, 7 + dx, ink, paper);
  }
}

}  // namespace

QImage drawFace(Face::Kind kind, Face::State state) {
  QImage img(kFaceWidth, kFaceHeight, QImage::Format_RGB32);
  QPainter p(&img);
  frame(p, state == Face::Down);
  switch (state) {
    case Face::Up: picture(p, kind, 0, kBlack, kWhite); break;
    case Face::Down: picture(p, kind, 1, kBlack, kWhite); break;
    case Face::Focus: {
      picture(p, kind, 0, kBlack, kWhite);
      QPen dots(kBlack);
      dots.setStyle(Qt::DotLine);
      p.setPen(dots);
      p.setBrush(Qt::NoBrush);
      // Three pixels stay free on all four sides: the right edge falls on 3 + width - 7 = width -
      // 4.
      p.drawRect(3, 3, kFaceWidth - 7, kFaceHeight - 7);
      break;
    }
    case Face::Disabled:
      // The white copy has to come first: the grey one covers it except along the lower right
      // edges.
      picture(p, kind, 1, kWhite, kFace);
      picture(p, kind, 0, kDark, kFace);
      break;
  }
  return img;
}

}  // namespace zk::cyclet
