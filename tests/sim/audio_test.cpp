// Audio streaming through the simulated interface: capture, loopback,
// generators and the sampling-frequency control.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "sim/audio_function.h"
#include "sim/audio_source.h"
#include "tests/support/allocation_counter.h"
#include "tests/platform/usb/usb_test_driver.h"

namespace pu = platform::usb;

namespace {

// Fixture that owns one simulated USB device behind a test driver and the two streaming pipes;
// start must run before transfer or capture, since both use the pipes it looks up.
struct audio_host : ::testing::Test {
  std::unique_ptr<yelt::test::usb_test_driver> driver;
  pu::usbd_pipe_handle out = 0, in = 0;

  // Sends the rate to each streaming endpoint as a class request (0x22, 0x01, value 0x0100), which
  // is the USB Audio 1.0 sampling-frequency SET_CUR; every other test relies on both directions
  // already running at `rate`.
  void start(sim::interface_options options = {}, uint32_t rate = 48000) {
    driver = std::make_unique<yelt::test::usb_test_driver>(std::move(options));
    ASSERT_EQ(driver->select_configuration(), pu::status_success);
    out = driver->pipe_of(1, 1, 0x01);
    in = driver->pipe_of(2, 1, 0x82);
    for (uint16_t endpoint : {0x01, 0x82}) {
      // Three bytes, little-endian: 48000 becomes {0x80, 0xBB, 0x00}, the same bytes the
      // frequency-control test sends by hand.
      std::vector<uint8_t> data = {static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8),
                                   static_cast<uint8_t>(rate >> 16)};
      ASSERT_EQ(driver->class_request(0x22, 0x01, 0x0100, endpoint, data), pu::status_success);
    }
  }
  // Builds an isochronous request of `packets` packets over `buffer`, each packet given
  // `packet_room` bytes at offset i * packet_room; the buffer is resized to fit, so a caller's
  // played data must already be exactly that long. Only the input pipe gets the IN direction flag.
  std::unique_ptr<pu::isoch_urb> transfer(pu::usbd_pipe_handle pipe, std::vector<uint8_t>& buffer, uint32_t packets,
                                          uint32_t packet_room, uint32_t start) {
    auto urb = std::make_unique<pu::isoch_urb>(packets);
    buffer.resize(packets * packet_room);
    (*urb)->pipe_handle = pipe;
    (*urb)->transfer_flags = pipe == in ? pu::usbd_transfer_direction_in : 0;
    (*urb)->transfer_buffer = buffer.data();
    (*urb)->transfer_buffer_length = static_cast<uint32_t>(buffer.size());
    (*urb)->start_frame = start;
    for (uint32_t i = 0; i < packets; ++i) (*urb)->iso_packet[i].offset = i * packet_room;
    return urb;
  }
  // Receives input packets, ten per transfer, back to back; returns the samples as 24-bit values.
  std::vector<int32_t> capture(uint32_t transfers, std::vector<uint32_t>* frames_per_packet = nullptr) {
    std::vector<int32_t> samples;
    for (uint32_t t = 0; t < transfers; ++t) {
      std::vector<uint8_t> buffer;
      // 294 bytes of room is 49 stereo frames of 3 bytes, one frame more than a 48 kHz packet
      // carries, so the 45-frame packets at 44.1 kHz also fit.
      auto urb = transfer(in, buffer, 10, 294, 0);
      (*urb)->transfer_flags |= pu::usbd_start_iso_transfer_asap;
      EXPECT_EQ(driver->submit(urb->header()), pu::status_pending);
      // Eleven frames cover the ten packets and one more, so the transfer completes before the
      // packets are read.
      driver->advance(11);
      for (uint32_t i = 0; i < 10; ++i) {
        const auto& p = (*urb)->iso_packet[i];
        // Six bytes per frame assumes two channels of 3-byte samples, the default format.
        if (frames_per_packet) frames_per_packet->push_back(p.length / 6);
        for (uint32_t b = 0; b + 3 <= p.length; b += 3) {
          const uint8_t* s = buffer.data() + p.offset + b;
          // Places the three little-endian bytes in the top of a 32-bit word and shifts right
          // arithmetically to sign-extend; bytes FF FF FF give 0xFFFFFF00, which becomes -1.
          samples.push_back(static_cast<int32_t>(static_cast<uint32_t>(s[0] << 8 | s[1] << 16 | s[2] << 24)) >> 8);
        }
      }
    }
    return samples;
  }
};

}  // namespace

TEST_F(audio_host, OutputIsCapturedAndLoopedBackOnTheInput) {
  start();
  driver->device->set_loopback(true);
  // Ten packets of 288 bytes, each 48 stereo frames of 3 bytes, so 960 samples.
  std::vector<uint8_t> played(10 * 288);
  for (uint32_t i = 0; i < 10 * 96; ++i) {  // a ramp of 24-bit values, negative ones too
    // Runs from -400000 up to 559959 at i = 959, inside the signed 24-bit range, so negative
    // samples and sign extension are both exercised.
    int32_t value = static_cast<int32_t>(i * 1001) - 400000;
    played[i * 3] = static_cast<uint8_t>(value);
    played[i * 3 + 1] = static_cast<uint8_t>(value >> 8);
    played[i * 3 + 2] = static_cast<uint8_t>(value >> 16);
  }
  std::vector<uint8_t> in_buffer;
  // Both requests start two frames ahead at the same frame, so each input packet lines up with the
  // output packet played in that frame.
  uint32_t start_frame = driver->bus.current_frame() + 2;
  auto play = transfer(out, played, 10, 288, start_frame);
  auto record = transfer(in, in_buffer, 10, 294, start_frame);
  ASSERT_EQ(driver->submit(play->header()), pu::status_pending);
  ASSERT_EQ(driver->submit(record->header()), pu::status_pending);
  driver->advance(12);
  ASSERT_EQ(driver->log.count_for(record->header()), 1u);

  // The device keeps what it was played in the top 24 bits of each value, hence the shift right by
  // 8 before comparing with the ramp.
  std::vector<int32_t> captured = driver->device->captured_output();
  ASSERT_EQ(captured.size(), 960u);
  for (uint32_t i = 0; i < 960; ++i) ASSERT_EQ(captured[i] >> 8, static_cast<int32_t>(i * 1001) - 400000) << i;
  std::vector<uint8_t> received;
  for (uint32_t i = 0; i < 10; ++i) {
    const auto& p = (*record)->iso_packet[i];
    EXPECT_EQ(p.length, 288u);
    received.insert(received.end(), in_buffer.begin() + p.offset, in_buffer.begin() + p.offset + p.length);
  }
  // With equal channel counts the loop returns the played bytes unchanged.
  EXPECT_EQ(received, played);
}

TEST_F(audio_host, LoopbackMapsChannelsWhenCountsDiffer) {
  sim::interface_options options;
  // Two output channels and four input channels.
  options.with_channels(2, 4);
  start(options);
  driver->device->set_loopback(true);
  // 288 bytes is one packet; only the top byte of each 3-byte sample is set, so the mapping is
  // checked by that byte alone.
  std::vector<uint8_t> played(288 * 2 / 2);  // one packet of 48 stereo frames
  for (uint32_t f = 0; f < 48; ++f) {
    played[f * 6 + 2] = 0x11;  // left
    played[f * 6 + 5] = 0x22;  // right
  }
  std::vector<uint8_t> in_buffer;
  uint32_t start_frame = driver->bus.current_frame() + 2;
  auto play = transfer(out, played, 1, 288, start_frame);
  // Room for 49 frames of four 3-byte channels.
  auto record = transfer(in, in_buffer, 1, 4 * 3 * 49, start_frame);
  ASSERT_EQ(driver->submit(play->header()), pu::status_pending);
  ASSERT_EQ(driver->submit(record->header()), pu::status_pending);
  driver->advance(3);
  // 48 frames of 12 bytes each: output channels 1 and 2 land on input channels 1 and 2, and input
  // channels 3 and 4 stay silent.
  ASSERT_EQ((*record)->iso_packet[0].length, 48u * 12);
  for (uint32_t f = 0; f < 48; ++f) {
    EXPECT_EQ(in_buffer[f * 12 + 2], 0x11);
    EXPECT_EQ(in_buffer[f * 12 + 5], 0x22);
    EXPECT_EQ(in_buffer[f * 12 + 8], 0x00);
    EXPECT_EQ(in_buffer[f * 12 + 11], 0x00);
  }
}

TEST_F(audio_host, SineGeneratorFeedsTheInputAtTheSelectedRate) {
  start({}, 44100);
  driver->device->set_input_source(std::make_unique<sim::sine_source>(1000.0, 0.5));
  std::vector<uint32_t> frames;
  std::vector<int32_t> samples = capture(2, &frames);
  // 44100 Hz gives 44.1 frames per millisecond, so nine packets of 44 frames and one of 45 make
  // 441 frames per ten packets, and 882 over the two transfers.
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(frames[i], i % 10 == 9 ? 45u : 44u) << i;
  ASSERT_EQ(samples.size(), 882u * 2);
  for (size_t n = 0; n < 882; ++n) {
    // A half-scale sine against the 24-bit full scale 8388607, allowed two steps of rounding.
    double expected = std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 44100.0) * 0.5 * 8388607.0;
    ASSERT_NEAR(samples[n * 2], expected, 2.0) << n;
    // The generator writes the same value to both channels.
    ASSERT_EQ(samples[n * 2], samples[n * 2 + 1]);
  }
  EXPECT_EQ(driver->device->sample_rate(true), 44100u);
  // One rate request per endpoint, both sent by start.
  EXPECT_EQ(driver->device->rate_requests().size(), 2u);
}

TEST_F(audio_host, WavFileLoopsOnTheInput) {
  // 16-bit stereo, three frames: (1,-1) (2,-2) (3,-3) in the top bits.
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 12, 0, 0, 0};
  // Each 16-bit sample is appended little-endian after the header's data chunk.
  for (int16_t v : {1, -1, 2, -2, 3, -3}) {
    wav.push_back(static_cast<uint8_t>(v));
    wav.push_back(static_cast<uint8_t>(v >> 8));
  }
  // The process id in the name keeps concurrent runs from sharing a file.
  auto path = std::filesystem::temp_directory_path() / ("sim_wav_" + std::to_string(::getpid()) + ".wav");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<long>(wav.size()));
  sim::wav_data data;
  ASSERT_TRUE(sim::load_wav(path, data));
  // The file is removed as soon as it is loaded, so the source has to work from what load_wav read
  // into memory.
  std::filesystem::remove(path);
  EXPECT_EQ(data.channels, 2);
  EXPECT_EQ(data.rate, 48000u);

  start();
  driver->device->set_input_source(std::make_unique<sim::wav_source>(std::move(data)));
  // One transfer at 48 kHz is ten packets of 48 frames: 480 frames, 960 samples.
  std::vector<int32_t> samples = capture(1);
  ASSERT_EQ(samples.size(), 960u);
  for (size_t f = 0; f < 480; ++f) {
    // The three-frame file repeats across all 480 frames, and each 16-bit value sits 8 bits up as
    // a 24-bit sample, so 1 becomes 256.
    EXPECT_EQ(samples[f * 2], static_cast<int32_t>(f % 3 + 1) << 8);
    EXPECT_EQ(samples[f * 2 + 1], -static_cast<int32_t>(f % 3 + 1) << 8);
  }
}

TEST(WavFile, RefusesWhatItCannotRead) {
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '},
      // 12-bit samples
      {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC,
       0, 0, 0, 0, 0, 0, 2, 0, 12, 0, 'd', 'a', 't', 'a', 2, 0, 0, 0, 1, 2},
      // data before the format
      {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 2, 0, 0, 0, 1, 2},
  };
  // Each case in turn: empty input, a RIFF form that is not WAVE, 12-bit samples, and a data chunk
  // with no format before it; all must be refused.
  for (const auto& bytes : bad) {
    sim::wav_data data;
    EXPECT_FALSE(sim::parse_wav(bytes.data(), bytes.size(), data));
  }
}

TEST_F(audio_host, StreamsWithoutFrequencyControlStallTheRequest) {
  sim::interface_options options;
  // start is skipped because it asserts that the rate request succeeds, which is not the case
  // here.
  options.without_frequency_control();
  driver = std::make_unique<yelt::test::usb_test_driver>(options);
  ASSERT_EQ(driver->select_configuration(), pu::status_success);
  std::vector<uint8_t> data = {0x80, 0xBB, 0x00};
  // Without the control the endpoint stalls the sampling-frequency request.
  EXPECT_EQ(driver->class_request(0x22, 0x01, 0x0100, 0x01, data), pu::status_unsuccessful);
  EXPECT_EQ(driver->device->sample_rate(false), 44100u);  // runs at its first rate
}

TEST_F(audio_host, SixteenBitAlternateSettingCarriesTwoBytesPerSample) {
  start();
  in = driver->pipe_of(2, 2, 0x82);
  driver->device->set_input_source(std::make_unique<sim::sine_source>(1000.0, 1.0));
  std::vector<uint8_t> buffer;
  auto urb = transfer(in, buffer, 1, 196, driver->bus.current_frame() + 1);
  ASSERT_EQ(driver->submit(urb->header()), pu::status_pending);
  driver->advance(2);
  // 48 stereo frames of 2 bytes each, inside the 196 bytes of room (49 frames).
  EXPECT_EQ((*urb)->iso_packet[0].length, 48u * 4);
}

// Both directions streaming at 48000 Hz, looped back.
void loop_at_48k(sim::audio_function& audio) {
  // Used under ASSERT_NO_FATAL_FAILURE, because a failed ASSERT in this void helper only returns
  // from the helper.
  audio.output().select_alternate(1);
  audio.input().select_alternate(1);
  ASSERT_TRUE(audio.output().set_rate(48000));
  ASSERT_TRUE(audio.input().set_rate(48000));
  audio.set_loopback(true);
}

TEST(AudioFunction, LoopsBackAcrossItsRingWithoutAllocating) {
  // The bus's frame thread plays and records in real time: once the
  // function is made, neither allocates, however long it streams (past the
  // loop's ring and the capture's room).
  sim::audio_function audio{sim::interface_options{}};
  ASSERT_NO_FATAL_FAILURE(loop_at_48k(audio));
  // 48 stereo frames of 3 bytes: one 1 ms packet at 48 kHz.
  constexpr uint32_t packet_bytes = 48 * 2 * 3;
  uint8_t played[packet_bytes];
  uint8_t recorded[packet_bytes];
  uint32_t counter = 0;
  long heap = 0;
  // 24000 packets of 96 samples is 2,304,000 values, below 2^24, so the 24-bit counter never wraps
  // and any misplaced sample shows in the comparison.
  for (int packet = 0; packet < 24000; ++packet) {  // 24 s: 2.3 million samples
    for (uint32_t i = 0; i < packet_bytes; i += 3) {
      ++counter;
      played[i] = static_cast<uint8_t>(counter);
      played[i + 1] = static_cast<uint8_t>(counter >> 8);
      played[i + 2] = static_cast<uint8_t>(counter >> 16);
    }
    // Only play and record are counted, not filling the packet or comparing.
    allocation_counter::start();
    audio.play(played, packet_bytes);
    const uint32_t got = audio.record(recorded, packet_bytes);
    heap += allocation_counter::stop();
    ASSERT_EQ(got, packet_bytes);
    ASSERT_EQ(std::memcmp(played, recorded, packet_bytes), 0) << "packet " << packet;
  }
  EXPECT_EQ(heap, 0);
  EXPECT_GT(audio.captured().size(), 0u);
  // Fewer than every sample played stays captured, so the capture does not grow without limit.
  EXPECT_LT(audio.captured().size(), size_t{24000} * 96) << "the capture keeps its bound";
}

// The loop is a cable: every frame moves one packet's time through it, so a
// frame without an output packet comes back as silence and a frame without
// an input packet loses its audio, and after either the input still hears
// each packet the same number of frames after it was played.
TEST(AudioFunction, TheLoopKeepsItsDelayWhenAFrameLacksAPacket) {
  constexpr uint32_t packet_bytes = 48 * 2 * 3;
  // Each sample's first byte is the frame number plus one, so frame 0's packet still differs from
  // silence.
  const auto packet_of = [](int frame) {
    std::vector<uint8_t> bytes(packet_bytes);
    for (uint32_t i = 0; i < packet_bytes; i += 3) bytes[i] = static_cast<uint8_t>(frame + 1);
    return bytes;
  };
  const struct {
    const char* name;
    bool input_first;  // the bus runs the input's packet before the output's
    bool skip_output;  // at frame 5; else the input's packet
  } rows[] = {{"output first, no output packet", false, true},
              {"output first, no input packet", false, false},
              {"input first, no output packet", true, true},
              {"input first, no input packet", true, false}};
  for (const auto& row : rows) {
    sim::audio_function audio{sim::interface_options{}};
    ASSERT_NO_FATAL_FAILURE(loop_at_48k(audio));
    // When the input runs first in a frame it hears the previous frame's output, one frame late;
    // when the output runs first it hears the same frame.
    const int delay = row.input_first ? 1 : 0;
    for (int frame = 0; frame < 12; ++frame) {
      // Rows that skip output leave frame 5 unplayed but recorded; the other rows play frame 5 but
      // do not record it.
      const bool plays = !(row.skip_output && frame == 5), records = row.skip_output || frame != 5;
      const std::vector<uint8_t> played = packet_of(frame);
      // Prefilled with 0xEE, so bytes that record leaves unwritten show up.
      std::vector<uint8_t> heard(packet_bytes, 0xEE);
      if (!row.input_first && plays) audio.play(played.data(), packet_bytes);
      if (records) {
        ASSERT_EQ(audio.record(heard.data(), packet_bytes), packet_bytes) << row.name;
      }
      if (row.input_first && plays) audio.play(played.data(), packet_bytes);
      audio.end_frame();
      if (!records) continue;
      const int source = frame - delay;
      // Example, input first with no output at frame 5: frame 0 hears source -1 and is silent,
      // frame 6 hears the missing packet 5 as silence, and frame 7 hears 6, so the one-frame delay
      // holds after the gap.
      const bool silent = source < 0 || (row.skip_output && source == 5);
      EXPECT_EQ(heard, silent ? std::vector<uint8_t>(packet_bytes, 0) : packet_of(source))
          << row.name << ", frame " << frame;
    }
  }
}
