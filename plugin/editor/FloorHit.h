// What a point of the effect floor hits: nothing, an effect panel, one of
// its controls or a jack (a panel's, or one of the jack bars). Plain value;
// carried by the floor's drawing requests.
#pragma once

class CtrlBase;
class TypeUI;

struct FloorHit {
  enum Kind : int { none = 0, onPanel = 1, onControl = 2, onJack = 3 };
  static constexpr int kInputBar = 0;
  static constexpr int kOutputBar = 101;
  static constexpr int kInputJack = 1;
  static constexpr int kOutputJack = 2;

  int kind = none;
  TypeUI* panel = nullptr;
  // 1-based; 0 the input bar, 101 the output bar.
  int chainPosition = 0;
  CtrlBase* control = nullptr;
  int imageX = 0, imageY = 0;
  // 1 an input jack or the output bar, 2 an output jack or the input bar.
  int jackDirection = 0;
  int jackPin = 0;
};
