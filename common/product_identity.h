#pragma once
// The product identity table: the driver package's names, file names, registry
// keys, supported-device identifiers and identity texts, in their fixed order
// of 34 entries. Each value also has its own name below; the table is built
// from those names, so every reader sees the same values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/hardware_id.h"
#include "common/package_constants.h"

namespace common {

inline constexpr const char16_t* asio_short_name_wide = u"RUASIO";
inline constexpr const char* asio_short_name = "RUASIO";
inline constexpr const char* inf_file_name = "ylm9p3audio.inf";
inline constexpr const char* driver_service_name = "YLM9VP34EAudioSrv";
inline constexpr const char* driver_product_name = "YELT M9v P3.4e Audio Driver";
inline constexpr const char* asio_driver_name = "YELT M9v P3.4e ASIO";
inline constexpr const char* asio_driver_key = "SOFTWARE\\ASIO\\YELT M9v P3.4e ASIO";
inline constexpr const char* asio_file_name = "ylm9p3aso.dll";
inline constexpr const char* api_library_file_name = "ylm9p3ap.dll";
inline constexpr const char* kernel_driver_file_name = "ylm9p3au.sys";
inline constexpr const char* applet_file_name = "ylm9p3audio.cpl";
inline constexpr const char* setup_file_name = "ylm9p3setup.exe";
inline constexpr const char* tray_file_name = "ylm9p3tray.exe";
inline constexpr const char* short_product_name = "YELT M9v P3.4e Audio";
inline constexpr const char* control_panel_title = "YELT M9v P3.4e Audio Driver Control Panel";
inline constexpr const char* control_panel_key = "SOFTWARE\\Yelt\\AudioCPLM9vP34e";
inline constexpr const char* control_panel_file_name = "ylm9p3audcp.exe";
inline constexpr const char* coinstaller_file_name = "ylm9p3coinst.dll";

inline constexpr auto supported_hardware_id_storage =
    usb_hardware_id_text(supported_usb_vendor_id, supported_usb_product_id);
inline constexpr const char* supported_hardware_id = supported_hardware_id_storage.data();

// One entry of the table: a text, a wide text, a 32-bit number or a null
// pointer (the end of the hardware-identity list).
enum class identity_word_kind : std::uint8_t { text, wide_text, number, null_pointer };

struct identity_word {
  identity_word_kind kind;
  const char* text = nullptr;
  const char16_t* wide_text = nullptr;
  std::uint32_t number = 0;
};

inline constexpr std::size_t product_identity_size = 34;
inline constexpr std::size_t supported_device_list_entry = 23;
inline constexpr std::size_t hardware_id_list_entry = 26;

namespace detail {
constexpr identity_word text_word(const char* text) { return {identity_word_kind::text, text}; }
constexpr identity_word wide_word(const char16_t* text) { return {identity_word_kind::wide_text, nullptr, text}; }
constexpr identity_word number_word(std::uint32_t n) { return {identity_word_kind::number, nullptr, nullptr, n}; }
constexpr identity_word null_word() { return {identity_word_kind::null_pointer}; }
}  // namespace detail

inline constexpr std::array<identity_word, product_identity_size> ProductIdentity = [] {
  using namespace detail;
  constexpr auto package_words = guid_words(package_guid);
  constexpr auto client_words = guid_words(client_id_guid);
  return std::array<identity_word, product_identity_size>{
      wide_word(asio_short_name_wide),
      text_word(asio_short_name),
      text_word(inf_file_name),
      text_word(driver_service_name),
      text_word(legal_notice),
      text_word(driver_product_name),
      text_word(asio_driver_name),
      text_word(asio_driver_key),
      text_word(asio_file_name),
      text_word(api_library_file_name),
      text_word(kernel_driver_file_name),
      text_word(applet_file_name),
      text_word(setup_file_name),
      text_word(tray_file_name),
      text_word(short_product_name),
      text_word(control_panel_title),
      text_word(control_panel_key),
      text_word(control_panel_file_name),
      text_word(coinstaller_file_name),
      number_word(package_words[0]),
      number_word(package_words[1]),
      number_word(package_words[2]),
      number_word(package_words[3]),
      number_word(supported_usb_vendor_id),
      number_word(supported_usb_product_id),
      number_word(0),
      text_word(supported_hardware_id),
      null_word(),
      text_word(driver_id_string),
      text_word(client_id_string),
      number_word(client_words[0]),
      number_word(client_words[1]),
      number_word(client_words[2]),
      number_word(client_words[3]),
  };
}();

// Entry n of the table, or null past its end.
constexpr const identity_word* product_identity_entry(std::size_t n) {
  return n < ProductIdentity.size() ? &ProductIdentity[n] : nullptr;
}

struct usb_device_id {
  std::uint32_t vendor_id;
  std::uint32_t product_id;
};

// Calls visit(usb_device_id) for each supported (vendor, product) pair, up to
// the zero vendor word.
template <class Visit>
constexpr void for_each_supported_device(Visit&& visit) {
  for (std::size_t n = supported_device_list_entry; n + 1 < ProductIdentity.size(); n += 2) {
    const identity_word& vendor = ProductIdentity[n];
    if (vendor.kind != identity_word_kind::number || vendor.number == 0) return;
    visit(usb_device_id{vendor.number, ProductIdentity[n + 1].number});
  }
}

// Calls visit(const char*) for each compatible hardware identity text, up to
// the null entry.
template <class Visit>
constexpr void for_each_compatible_hardware_id(Visit&& visit) {
  for (std::size_t n = hardware_id_list_entry; n < ProductIdentity.size(); ++n) {
    const identity_word& word = ProductIdentity[n];
    if (word.kind != identity_word_kind::text || word.text == nullptr) return;
    visit(word.text);
  }
}

bool is_supported_device(std::uint32_t vendor_id, std::uint32_t product_id);

// Exact comparison, ignoring letter case, with each compatible identity text.
bool is_compatible_hardware_id(std::string_view text);

}  // namespace common
