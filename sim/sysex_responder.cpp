/*
 * Builds the system-exclusive messages the simulated interface sends and interprets complete
 * messages from the host. receive checks framing and address, answers the universal identity
 * request itself, and passes the maker's messages to maker_command. maker_command records what the
 * host asked for in host_ and appends any replies. The control builders change controls_ and
 * return the message announcing the change, so a later status_report shows the same values. The
 * models differ in the status layout and the switch and pedal commands, and only the P3.4e runs
 * the calibration exchange.
 */
#include "sim/sysex_responder.h"

namespace sim {

namespace {
constexpr uint8_t sysex_start = 0xF0;
constexpr uint8_t sysex_end = 0xF7;
uint8_t seven_bits(uint32_t v) { return static_cast<uint8_t>(v & 0x7F); }
}  // namespace

sysex_responder::sysex_responder(const interface_options& options)
    : manufacturer_(options.manufacturer_byte), model_byte_(options.model_byte()), version_(options.version) {}

// Every maker message is F0, manufacturer, 0x7F, model byte, command, the data and F7. Data bytes
// are cut to seven bits so none reads as a status byte: 0x85 goes out as 0x05.
sysex_message sysex_responder::maker_message(uint8_t command, std::initializer_list<uint8_t> data) const {
  sysex_message m = {sysex_start, manufacturer_, 0x7F, model_byte_, command};
  for (uint8_t b : data) m.push_back(seven_bits(b));
  m.push_back(sysex_end);
  return m;
}

sysex_message sysex_responder::identity_reply() const {
  // Family code low byte is the model; the software revision's last three
  // bytes are the version digits.
  return {sysex_start, 0x7E, 0x7F, 0x06, 0x02, manufacturer_, model_byte_, 0x00, 0x00, 0x00,
          0x00, version_[0], version_[1], version_[2], sysex_end};
}

sysex_message sysex_responder::status_report() const {
  const device_controls& c = controls_;
  if (model_byte_ == model_byte_m9v)
    return maker_message(0x7C, {c.monitor_mode_index, c.monitor_routing, c.monitor_level, c.small_pedal,
                                c.small_switch, c.setting3});
  return maker_message(0x7C, {c.monitor_mode_index, c.monitor_routing, c.monitor_level, c.large_pedal, c.setting3});
}

sysex_message sysex_responder::foot_switch(uint8_t index, bool pressed) {
  uint8_t value = pressed ? 0x7F : 0x00;
  if (model_byte_ == model_byte_m9v) {
    controls_.small_switch = value;
    return maker_message(0x20, {value});
  }
  // Only the P3.4e uses the index, folded onto five commands: index 7 gives command 0x22.
  return maker_message(static_cast<uint8_t>(0x20 + (index % 5)), {value});
}

sysex_message sysex_responder::pedal(uint8_t position) {
  position = seven_bits(position);
  if (model_byte_ == model_byte_m9v) {
    controls_.small_pedal = position;
    return maker_message(0x21, {position});
  }
  controls_.large_pedal = position;
  return maker_message(0x26, {position});
}

sysex_message sysex_responder::pedal_switch(bool pressed) { return maker_message(0x25, {static_cast<uint8_t>(pressed ? 0x7F : 0x00)}); }

sysex_message sysex_responder::setting(uint8_t which, uint8_t value) {
  value = seven_bits(value);
  // Only the low two bits pick the field, so which 5 sets monitor_routing and sends command 0x31.
  switch (which & 3) {
    case 0: controls_.monitor_mode_index = value; break;
    case 1: controls_.monitor_routing = value; break;
    case 2: controls_.monitor_level = value; break;
    default: controls_.setting3 = value; break;
  }
  return maker_message(static_cast<uint8_t>(0x30 + (which & 3)), {value});
}

sysex_message sysex_responder::value14(uint16_t value) {
  // Splits a 14-bit value with the high part first: 300 gives 2 and 44. maker_message then drops
  // any bits above the seventh in each part.
  return maker_message(0x3E, {static_cast<uint8_t>(value >> 7), static_cast<uint8_t>(value)});
}

sysex_message sysex_responder::version_report() const {
  return maker_message(0x7E, {version_[0], version_[1], version_[2]});
}

sysex_message sysex_responder::model_reply() const { return maker_message(0x51, {model_byte_}); }

void sysex_responder::receive(const sysex_message& m, std::vector<sysex_message>& replies) {
  if (m.size() < 6 || m.front() != sysex_start || m.back() != sysex_end) return;
  // Universal identity request, to this device or to all.
  if (m.size() == 6 && m[1] == 0x7E && m[3] == 0x06 && m[4] == 0x01) {
    replies.push_back(identity_reply());
    return;
  }
  // The host uses model byte 0 before it knows the model.
  if (m[1] == manufacturer_ && m[2] == 0x7F && (m[3] == model_byte_ || m[3] == 0)) maker_command(m, replies);
}

void sysex_responder::maker_command(const sysex_message& m, std::vector<sysex_message>& replies) {
  // A six-byte message has no data, and an eight-byte one carries m[5] and m[6]. Commands needing
  // data ignore a message that is too short or an LED index outside its array.
  size_t data = m.size() - 6;  // bytes between the command and the end byte
  bool p34e = model_byte_ == model_byte_p34e;
  switch (m[4]) {
    case 0x79: host_.identified = true; break;
    case 0x7B: replies.push_back(status_report()); break;
    case 0x52:
      if (data >= 1) host_.streaming = m[5];
      break;
    case 0x3A:
      if (data >= 1) host_.stream_stop = m[5];
      break;
    case 0x7A: host_.powered_down = true; break;
    case 0x60:
      if (data >= 2 && m[5] < host_.clip_leds.size()) host_.clip_leds[m[5]] = m[6];
      break;
    case 0x61:
      if (data >= 2 && m[5] < host_.foot_switch_leds.size()) host_.foot_switch_leds[m[5]] = m[6];
      break;
    case 0x68:
      // Calibration runs 0, 1, 2. 0x69 is accepted from any non-idle step, so step one may repeat,
      // and 0x6A is accepted only right after step one. 0x6E returns to idle. On the M9v these
      // commands change nothing.
      if (p34e) host_.calibration_step = 0;
      break;
    case 0x69:
      if (p34e && host_.calibration_step >= 0) {
        host_.calibration_step = 1;
        replies.push_back(maker_message(0x6B, {}));
      }
      break;
    case 0x6A:
      if (p34e && host_.calibration_step == 1) {
        host_.calibration_step = 2;
        replies.push_back(maker_message(outcome_ == calibration_outcome::success ? 0x6C : 0x6D, {}));
      }
      break;
    case 0x6E:
      if (p34e) host_.calibration_step = -1;
      break;
    default: break;
  }
}

}  // namespace sim
