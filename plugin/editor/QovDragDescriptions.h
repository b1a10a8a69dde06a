// The names of what the editor's sections drag to each other through the
// editor's drag-and-drop container, compared as exact strings. The assign
// drag's name is spelled as peers and stored files have it.
#pragma once

namespace QovDragDescription {
inline constexpr const char* fromCatalog = "QOV_DND_FROM_CATALOG";    // an effect type
inline constexpr const char* fromAmp = "QOV_DND_FROM_AMP";            // the patch's amplifier
inline constexpr const char* fromCab = "QOV_DND_FROM_CAB";            // its cabinet and microphone
inline constexpr const char* fromEfx = "QOV_DND_FROM_EFX";            // one effect of the floor
inline constexpr const char* fromJack = "QOV_DND_FROM_JACK";          // a wire's free end
inline constexpr const char* fromAssigner = "QOV_DND_FROM_ASSGINER";  // a controller's assignment slot
inline constexpr const char* table = "QOV_DND_TABLE";                 // a bank or patch table cell
}  // namespace QovDragDescription
