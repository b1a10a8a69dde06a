#include "plugin/editor/QovJuce_TypeIcon.h"

QovJuce_TypeIcon::QovJuce_TypeIcon(int index, SectionCatalogClkListner* listener) : index(index), listener(listener) {
  setCursorKind(kNoDropCursor);
}

QovJuce_TypeIconInfo* QovJuce_TypeIcon::getInfo(int kind) {
  return kind >= nameInfo && kind <= explanationInfo ? &infos[kind] : nullptr;
}
