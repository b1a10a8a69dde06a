/*
 * Defines the kernel streaming GUID constants used to describe and match data formats, interface
 * categories, object names, node types and property sets. Each is an inline constexpr, so every
 * translation unit shares one definition, built from its text form by guid_from_text. The three
 * wildcard constants are aliases of guid_null, which guid_matches in ks_records.h accepts against
 * any value in either position, so a range carrying a wildcard matches every format in that field.
 * All other constants compare exactly, so one wrong digit quietly turns a constant into a
 * different identifier.
 */
#pragma once
// The public kernel streaming GUIDs, written from their published values.

#include "common/guid.h"

namespace ks {

using guid = common::guid;
using common::guid_from_text;

// Value-initialised; it is compared, never parsed, and the wildcard constants below are aliases of
// it.
inline constexpr guid guid_null{};

// Data format major types, subtypes and specifiers.
inline constexpr guid dataformat_type_audio = guid_from_text("73647561-0000-0010-8000-00AA00389B71");
inline constexpr guid dataformat_type_music = guid_from_text("E725D360-62CC-11CF-A5D6-28DB04C10000");
// As a range's major type, this alias of guid_null matches any format's major type through
// guid_matches.
inline constexpr guid dataformat_type_wildcard = guid_null;
inline constexpr guid dataformat_subtype_pcm = guid_from_text("00000001-0000-0010-8000-00AA00389B71");
inline constexpr guid dataformat_subtype_ieee_float = guid_from_text("00000003-0000-0010-8000-00AA00389B71");
inline constexpr guid dataformat_subtype_dolby_ac3_spdif = guid_from_text("00000092-0000-0010-8000-00AA00389B71");
inline constexpr guid dataformat_subtype_analog = guid_from_text("6DBA3190-67BD-11CF-A0F7-0020AFD156E4");
inline constexpr guid dataformat_subtype_midi = guid_from_text("1D262760-E957-11CF-A5D6-28DB04C10000");
inline constexpr guid dataformat_subtype_midi_bus = guid_from_text("2CA15FA0-6CFE-11CF-A5D6-28DB04C10000");
inline constexpr guid dataformat_subtype_wildcard = guid_null;
inline constexpr guid dataformat_specifier_waveformatex = guid_from_text("05589F81-C356-11CE-BF01-00AA0055595A");
inline constexpr guid dataformat_specifier_dsound = guid_from_text("518590A2-A184-11D0-8522-00C04FD9BAF3");
inline constexpr guid dataformat_specifier_none = guid_from_text("0F6417D6-C318-11D0-A43F-00A0C9223196");
inline constexpr guid dataformat_specifier_wildcard = guid_null;
inline constexpr guid music_technology_port = guid_from_text("86C92E60-62E8-11CF-A5D6-28DB04C10000");

// Device interface categories.
inline constexpr guid category_audio = guid_from_text("6994AD04-93EF-11D0-A3CC-00A0C9223196");
// Render and capture differ in a single digit. Each category a filter descriptor lists becomes one
// interface link when its factory is created.
inline constexpr guid category_render = guid_from_text("65E8773E-8F56-11D0-A3B9-00A0C9223196");
inline constexpr guid category_capture = guid_from_text("65E8773D-8F56-11D0-A3B9-00A0C9223196");
inline constexpr guid category_topology = guid_from_text("DDA54A40-1E4C-11D1-A050-405705C10000");

// Object names.
inline constexpr guid name_filter = guid_from_text("9B365890-165F-11D0-A195-0020AFD156E4");
inline constexpr guid name_pin = guid_from_text("146F1A80-4791-11D0-A5D6-28DB04C10000");
inline constexpr guid pinname_capture = guid_from_text("FB6C4281-0353-11D1-905F-0000C0CC16BA");

// Node types and node names.
inline constexpr guid nodetype_speaker = guid_from_text("DFF21CE1-F70F-11D0-B917-00A0C9223196");
inline constexpr guid nodetype_line_connector = guid_from_text("DFF21FE3-F70F-11D0-B917-00A0C9223196");
inline constexpr guid nodetype_spdif_interface = guid_from_text("DFF21FE5-F70F-11D0-B917-00A0C9223196");
inline constexpr guid nodetype_synthesizer = guid_from_text("DFF220F3-16FD-11D1-BAD4-00A0C9223196");
inline constexpr guid nodetype_src = guid_from_text("9DB7B9E0-C555-11D0-8A2B-00A0C9255AC1");
inline constexpr guid nodetype_sum = guid_from_text("DA441A60-C556-11D0-8A2B-00A0C9255AC1");
inline constexpr guid nodetype_dac = guid_from_text("507AE360-C554-11D0-8A2B-00A0C9255AC1");
inline constexpr guid nodetype_adc = guid_from_text("4D837FE0-C555-11D0-8A2B-00A0C9255AC1");
inline constexpr guid nodetype_mute = guid_from_text("02B223C0-C557-11D0-8A2B-00A0C9255AC1");
inline constexpr guid nodetype_volume = guid_from_text("3A5ACC00-C557-11D0-8A2B-00A0C9255AC1");
inline constexpr guid audfname_master_mute = guid_from_text("185FEDE2-9905-11D1-95A9-00C04FB925D3");
inline constexpr guid audfname_master_volume = guid_from_text("185FEDE1-9905-11D1-95A9-00C04FB925D3");

// Property sets.
// The connection event set (end of stream).
inline constexpr guid eventsetid_connection = guid_from_text("7F4BCBE0-9EA5-11CF-A5D6-28DB04C10000");
// Identifiers carried in the set field of a ks_property request.
inline constexpr guid propsetid_general = guid_from_text("1464EDA5-6A8F-11D1-9AA7-00A0C9223196");
// The type set of property values that basic support describes.
inline constexpr guid proptypesetid_general = guid_from_text("97E99BA0-BDEA-11CF-A5D6-28DB04C10000");
// The set that filters serve as a built-in, through filter_builtin_properties.
inline constexpr guid propsetid_pin = guid_from_text("8C134960-51AD-11CF-878A-94F801C10000");
// The pins' built-in property set. It is distinct from eventsetid_connection above, which
// enable_pin_event requires for end-of-stream events.
inline constexpr guid propsetid_connection = guid_from_text("1D58C920-AC9B-11CF-A5D6-28DB04C10000");
inline constexpr guid propsetid_topology = guid_from_text("720D4AC0-7533-11D0-A5D6-28DB04C10000");
// The audio set; ks_records.h lists the items of it this system uses, such as volume level and
// mute.
inline constexpr guid propsetid_audio = guid_from_text("45FFAAA0-6E1B-11D0-BCF2-444553540000");

// The proxy class that user-mode graph builders load for a filter.
inline constexpr const char* proxy_class_id_text = "{17CCA71B-ECD7-11D0-B908-00A0C9223196}";

}  // namespace ks
