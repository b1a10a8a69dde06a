/*
 * A fixed table of deletable parameter names, held in a constexpr std::array so its size is fixed
 * at compile time: an initialiser with more names than the declared count fails to compile, while
 * one with fewer leaves the trailing slots as null pointers.
 */
#pragma once
// The driver parameters that registry cleaning deletes as values, in order.

#include <array>

namespace guisetup {

// The declared count of 75 and the initialiser must change together; a shorter list would put null
// pointers in the table, and code walking every slot would then pass them on as names.
inline constexpr std::array<const char*, 75> driver_parameter_names = {
    "asio_latency", "asio_recording", "force_n_channels", "max_pb_frames", "max_rec_frames", "rx_num_packets",
    "rx_num_descriptors", "tx_num_packets", "tx_num_descriptors", "rec_cip_flag", "pb_cip_flag", "bytes_per_frame",
    "rec_source_length", "pb_source_length", "rec_padding", "pb_padding", "rec_overhead_id", "pb_overhead_id",
    "overhead_id", "rec_fn", "pb_fn", "rec_dbs", "pb_dbs", "rec_block_period", "pb_block_period",
    "force_pb_channels", "force_rec_channels", "db_hi_mark", "db_low_mark", "db_inc", "db_dec", "asio_debug_level",
    "ks_packets_per_descriptor", "asio_packets_per_descriptor", "debug_level", "trap_level", "dump_hardware",
    "scatter_mode", "listen_mode", "process_mode", "midi_level", "midi_timestamp_pt", "midi_timestamp_st",
    "queue_type", "remapping", "def_sr", "def_bps", "def_valid_bps", "max_pb_descriptors", "max_descriptors",
    "max_rec_descriptors", "isoch_packets_per_descriptor", "recording", "def_wave_ks_buffers", "def_midi_ks_buffers",
    "device_sharing", "sync_on_time", "force_speed_btw_devices", "clock_source", "disable_clock_source",
    "ignore_granularity", "slowdown_midi", "disable_format_ex", "disable_list_request", "use_new_sf_request",
    "need_large_rec_buffer", "disable_volume", "dynamic_isoch_buffer", "need_root", "br_init_delay", "initial_delay",
    "br_delay", "reset_on_start", "need_reversed_streaming", "need_full_busreset"};

}  // namespace guisetup
