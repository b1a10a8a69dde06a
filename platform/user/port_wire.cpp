/*
 * Encodes and decodes the device-port messages. Each message is a fixed header (body length, kind,
 * reserved zero, id) followed by a body of u32 and u64 fields and length-prefixed byte strings,
 * all in host byte order. One table gives, for each request kind, its fields in wire order, and
 * both encode and decode_request walk that table. Answers, notices, event queries and event
 * identities have fixed layouts of their own. Every decoder bounds each length and count against
 * the bytes remaining and rejects a body with trailing bytes.
 */
#include "platform/user/port_wire.h"

#include <array>
#include <cstring>
#include <initializer_list>

namespace user::wire {
namespace {

class writer {
 public:
  void u32(std::uint32_t v) { put(&v, sizeof v); }
  void u64(std::uint64_t v) { put(&v, sizeof v); }
  // A byte string is a u32 length followed by that many bytes; text uses the same form.
  void bytes(std::span<const std::uint8_t> b) {
    u32(static_cast<std::uint32_t>(b.size()));
    put(b.data(), b.size());
  }
  void text(const std::string& t) { bytes({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()}); }
  void raw(const void* p, std::size_t n) { put(p, n); }

  // The message: header with this body's length, then the body.
  std::vector<std::uint8_t> finish(kind k, std::uint64_t id) {
    // The header is built only once the body is complete, because it carries the body's length.
    std::vector<std::uint8_t> message = encode_header({static_cast<std::uint32_t>(body_.size()), k, id});
    message.insert(message.end(), body_.begin(), body_.end());
    return message;
  }

 private:
  void put(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    body_.insert(body_.end(), b, b + n);
  }
  std::vector<std::uint8_t> body_;
};

// Every read checks the room left; a failed read leaves the reader failed.
class reader {
 public:
  explicit reader(std::span<const std::uint8_t> body) : body_(body) {}

  bool u32(std::uint32_t& v) { return get(&v, sizeof v); }
  bool u64(std::uint64_t& v) { return get(&v, sizeof v); }
  bool bytes(std::vector<std::uint8_t>& out) {
    std::uint32_t n = 0;
    // The length is checked against the remaining bytes before anything is copied, so a forged
    // length cannot read past the body.
    if (!u32(n) || n > left()) return fail();
    out.assign(body_.begin() + static_cast<std::ptrdiff_t>(at_), body_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return true;
  }
  bool text(std::string& out) {
    std::vector<std::uint8_t> b;
    if (!bytes(b)) return false;
    out.assign(b.begin(), b.end());
    return true;
  }
  bool raw(void* p, std::size_t n) { return get(p, n); }
  // A count of elements, each at least min_bytes long, at most limit.
  bool count(std::uint32_t& n, std::size_t min_bytes, std::uint32_t limit) {
    // The count is bounded by the bytes remaining before the caller resizes anything. For example,
    // 1000 elements of at least 24 bytes each need 24000 bytes left.
    if (!u32(n) || n > limit || n * min_bytes > left()) return fail();
    return true;
  }
  // done also rejects trailing bytes, so a body must be consumed exactly.
  bool done() const { return ok_ && at_ == body_.size(); }

 private:
  std::size_t left() const { return body_.size() - at_; }
  bool get(void* p, std::size_t n) {
    // Once a read has failed, every later read fails too, so a chain of reads can be checked once
    // at its end.
    if (!ok_ || n > left()) return fail();
    std::memcpy(p, body_.data() + at_, n);
    at_ += n;
    return true;
  }
  bool fail() {
    ok_ = false;
    return false;
  }
  std::span<const std::uint8_t> body_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The fields a request kind carries, in wire order.
enum class slot : std::uint8_t { process, file, code, token, range, first, second, text };

struct request_shape {
  kind call;
  std::initializer_list<slot> slots;
};

// Row order does not matter, but the order of slots in a row is the wire order, and it is shared
// by encode and decode_request.
const request_shape request_shapes[] = {
    {kind::hello, {slot::range}},
    {kind::devices, {}},
    {kind::open, {slot::process, slot::text}},
    {kind::open_pin, {slot::process, slot::file, slot::first}},
    {kind::io_control, {slot::file, slot::code, slot::first, slot::second}},
    {kind::submit_frame, {slot::file, slot::code, slot::first, slot::second}},
    {kind::collect_frame, {slot::file, slot::token}},
    {kind::close, {slot::file}},
    {kind::uninstall_device, {slot::text}},
    {kind::install_driver, {slot::text, slot::first}},
    {kind::watch, {}},
    {kind::unwatch, {slot::token}},
    {kind::close_process, {slot::process}},
    {kind::control, {slot::text}},
};

const request_shape* shape_of(kind k) {
  for (const request_shape& s : request_shapes)
    if (s.call == k) return &s;
  return nullptr;
}

// The request kinds plus the four reply kinds are exactly the kinds decode_header accepts.
bool known_kind(std::uint16_t k) {
  if (shape_of(static_cast<kind>(k)) != nullptr) return true;
  switch (static_cast<kind>(k)) {
    case kind::event_identity:
    case kind::answer:
    case kind::interface_notice:
    case kind::event_query:
      return true;
    default:
      return false;
  }
}

// Smallest encodings, for bounding counts before anything is allocated.
constexpr std::size_t min_device_bytes = 6 * 4;
// A view is two u32s, its address and its size.
constexpr std::size_t view_bytes = 8;

void put_devices(writer& w, const std::vector<device_record>& devices) {
  w.u32(static_cast<std::uint32_t>(devices.size()));
  for (const device_record& d : devices) {
    w.text(d.instance_id);
    w.u32(d.dev_inst);
    // The three booleans are packed as bits 1, 2 and 4, which is why a decoded value above 7 is
    // rejected.
    w.u32((d.present ? 1u : 0u) | (d.started ? 2u : 0u) | (d.failed ? 4u : 0u));
    w.text(d.hardware_key);
    w.u32(static_cast<std::uint32_t>(d.properties.size()));
    for (const device_property_record& p : d.properties) {
      w.u32(p.property);
      w.u32(p.type);
      w.bytes(p.data);
    }
    w.u32(static_cast<std::uint32_t>(d.interfaces.size()));
    for (const interface_record& i : d.interfaces) {
      w.raw(&i.category, sizeof i.category);
      w.text(i.path);
      w.text(i.reference);
      w.u32(i.enabled ? 1 : 0);
      w.text(i.registry_key);
    }
  }
}

bool get_devices(reader& r, std::vector<device_record>& devices) {
  std::uint32_t n = 0;
  if (!r.count(n, min_device_bytes, max_devices)) return false;
  devices.resize(n);
  for (device_record& d : devices) {
    std::uint32_t flags = 0;
    std::uint32_t properties = 0;
    std::uint32_t interfaces = 0;
    // A property needs at least 12 bytes: property, type and the data length.
    if (!r.text(d.instance_id) || !r.u32(d.dev_inst) || !r.u32(flags) || flags > 7 || !r.text(d.hardware_key) ||
        !r.count(properties, 12, 1024))
      return false;
    d.present = (flags & 1) != 0;
    d.started = (flags & 2) != 0;
    d.failed = (flags & 4) != 0;
    d.properties.resize(properties);
    for (device_property_record& p : d.properties)
      if (!r.u32(p.property) || !r.u32(p.type) || !r.bytes(p.data)) return false;
    // An interface needs at least its GUID plus four u32s: the path length, the reference length,
    // enabled and the registry_key length.
    if (!r.count(interfaces, sizeof(common::guid) + 16, 1024)) return false;
    d.interfaces.resize(interfaces);
    for (interface_record& i : d.interfaces) {
      std::uint32_t enabled = 0;
      if (!r.raw(&i.category, sizeof i.category) || !r.text(i.path) || !r.text(i.reference) || !r.u32(enabled) ||
          enabled > 1 || !r.text(i.registry_key))
        return false;
      i.enabled = enabled != 0;
    }
  }
  return true;
}

void put_views(writer& w, const std::vector<view>& views) {
  w.u32(static_cast<std::uint32_t>(views.size()));
  for (const view& v : views) {
    w.u32(v.address);
    w.u32(v.size);
  }
}

bool get_views(reader& r, std::vector<view>& views) {
  std::uint32_t n = 0;
  if (!r.count(n, view_bytes, max_views)) return false;
  views.resize(n);
  for (view& v : views)
    if (!r.u32(v.address) || !r.u32(v.size) || v.size == 0) return false;
  return true;
}

}  // namespace

std::vector<std::uint8_t> encode_header(const header& h) {
  std::vector<std::uint8_t> bytes(header_bytes, 0);
  const auto k = static_cast<std::uint16_t>(h.message_kind);
  // The header layout is body length at offset 0, kind at 4, a reserved zero at 6 and the id at 8.
  // The zero fill of the vector supplies the reserved field.
  std::memcpy(bytes.data(), &h.body_length, 4);
  std::memcpy(bytes.data() + 4, &k, 2);
  std::memcpy(bytes.data() + 8, &h.id, 8);
  return bytes;
}

std::optional<header> decode_header(std::span<const std::uint8_t, header_bytes> bytes) {
  header h;
  std::uint16_t k = 0;
  std::uint16_t reserved = 0;
  std::memcpy(&h.body_length, bytes.data(), 4);
  std::memcpy(&k, bytes.data() + 4, 2);
  std::memcpy(&reserved, bytes.data() + 6, 2);
  std::memcpy(&h.id, bytes.data() + 8, 8);
  // A nonzero reserved field, an oversized body or an unknown kind all reject the header.
  if (reserved != 0 || h.body_length > max_body_bytes || !known_kind(k)) return std::nullopt;
  h.message_kind = static_cast<kind>(k);
  return h;
}

bool is_request(kind k) { return shape_of(k) != nullptr; }

std::vector<std::uint8_t> encode(const request& r) {
  writer w;
  const request_shape* shape = shape_of(r.call);
  // A kind with no request shape is encoded with an empty body.
  if (shape != nullptr) {
    for (slot s : shape->slots) {
      switch (s) {
        case slot::process: w.u32(r.process); break;
        case slot::file: w.u64(r.file); break;
        case slot::code: w.u32(r.code); break;
        case slot::token: w.u64(r.token); break;
        case slot::range: w.u32(r.range_base); w.u32(r.range_size); break;
        case slot::first: w.bytes(r.first); break;
        case slot::second: w.bytes(r.second); break;
        case slot::text: w.text(r.text); break;
      }
    }
  }
  return w.finish(r.call, r.id);
}

std::optional<request> decode_request(const header& h, std::span<const std::uint8_t> body) {
  const request_shape* shape = shape_of(h.message_kind);
  // The body must be exactly the length the header announced.
  if (shape == nullptr || body.size() != h.body_length) return std::nullopt;
  request r;
  r.call = h.message_kind;
  r.id = h.id;
  reader in(body);
  for (slot s : shape->slots) {
    bool ok = false;
    switch (s) {
      case slot::process: ok = in.u32(r.process); break;
      case slot::file: ok = in.u64(r.file); break;
      case slot::code: ok = in.u32(r.code); break;
      case slot::token: ok = in.u64(r.token); break;
      case slot::range: ok = in.u32(r.range_base) && in.u32(r.range_size); break;
      case slot::first: ok = in.bytes(r.first); break;
      case slot::second: ok = in.bytes(r.second); break;
      case slot::text: ok = in.text(r.text); break;
    }
    if (!ok) return std::nullopt;
  }
  // Any bytes left after the last slot make the request invalid.
  if (!in.done()) return std::nullopt;
  return r;
}

std::vector<std::uint8_t> encode(const answer& a) {
  writer w;
  // The answer layout is status, information, value, two byte strings, devices, mapped views,
  // unmapped views, then text.
  w.u32(a.status);
  w.u32(a.information);
  w.u64(a.value);
  w.bytes(a.first);
  w.bytes(a.second);
  put_devices(w, a.devices);
  put_views(w, a.mapped);
  put_views(w, a.unmapped);
  w.text(a.text);
  return w.finish(kind::answer, a.id);
}

std::optional<answer> decode_answer(const header& h, std::span<const std::uint8_t> body) {
  if (h.message_kind != kind::answer || body.size() != h.body_length) return std::nullopt;
  answer a;
  a.id = h.id;
  reader in(body);
  if (!in.u32(a.status) || !in.u32(a.information) || !in.u64(a.value) || !in.bytes(a.first) ||
      !in.bytes(a.second) || !get_devices(in, a.devices) || !get_views(in, a.mapped) ||
      !get_views(in, a.unmapped) || !in.text(a.text) || !in.done())
    return std::nullopt;
  return a;
}

std::vector<std::uint8_t> encode(const notice& n) {
  writer w;
  w.u32(n.change.arrival ? 1 : 0);
  w.raw(&n.change.category, sizeof n.change.category);
  w.text(n.change.path);
  // The notice's watch token travels as the header id, not in the body.
  return w.finish(kind::interface_notice, n.watch);
}

std::optional<notice> decode_notice(const header& h, std::span<const std::uint8_t> body) {
  if (h.message_kind != kind::interface_notice || body.size() != h.body_length) return std::nullopt;
  notice n;
  n.watch = h.id;
  reader in(body);
  std::uint32_t arrival = 0;
  // arrival must be 0 or 1, the only values encode writes.
  if (!in.u32(arrival) || arrival > 1 || !in.raw(&n.change.category, sizeof n.change.category) ||
      !in.text(n.change.path) || !in.done())
    return std::nullopt;
  n.change.arrival = arrival != 0;
  return n;
}

std::vector<std::uint8_t> encode(const event_query& q) {
  writer w;
  w.u32(q.handle);
  return w.finish(kind::event_query, q.id);
}

std::optional<event_query> decode_event_query(const header& h, std::span<const std::uint8_t> body) {
  if (h.message_kind != kind::event_query || body.size() != h.body_length) return std::nullopt;
  event_query q;
  q.id = h.id;
  reader in(body);
  if (!in.u32(q.handle) || !in.done()) return std::nullopt;
  return q;
}

std::vector<std::uint8_t> encode(const event_identity& e) {
  writer w;
  w.u32(e.status);
  w.u32(e.index);
  w.u32(e.serial);
  return w.finish(kind::event_identity, e.id);
}

std::optional<event_identity> decode_event_identity(const header& h, std::span<const std::uint8_t> body) {
  if (h.message_kind != kind::event_identity || body.size() != h.body_length) return std::nullopt;
  event_identity e;
  e.id = h.id;
  reader in(body);
  if (!in.u32(e.status) || !in.u32(e.index) || !in.u32(e.serial) || !in.done()) return std::nullopt;
  return e;
}

}  // namespace user::wire
