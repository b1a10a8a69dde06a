// The tuner's nine modes in their ring: Chromatic, Guitar, Bass, Drop D,
// Open A, Open G, Open E, Open D, DADGAD and round to Chromatic again. The
// ring owns the modes; the tuner section walks it link by link.
#pragma once

#include <array>
#include <memory>

#include "plugin/editor/QovJuce_Tuner_ModeBase.h"

class QovJuce_Tuner_ModeLink {
public:
  virtual ~QovJuce_Tuner_ModeLink() = default;
  QovJuce_Tuner_ModeBase* mode = nullptr;
  const QovJuce_Tuner_ModeLink* previous = nullptr;
  const QovJuce_Tuner_ModeLink* next = nullptr;
};

class QovJuce_Tuner_ModeRing {
public:
  static constexpr int kModes = 9;

  QovJuce_Tuner_ModeRing();
  QovJuce_Tuner_ModeRing(const QovJuce_Tuner_ModeRing&) = delete;
  QovJuce_Tuner_ModeRing& operator=(const QovJuce_Tuner_ModeRing&) = delete;

  // Chromatic's link.
  const QovJuce_Tuner_ModeLink& first() const { return links[0]; }

private:
  std::array<std::unique_ptr<QovJuce_Tuner_ModeBase>, kModes> modes;
  std::array<QovJuce_Tuner_ModeLink, kModes> links;
};
