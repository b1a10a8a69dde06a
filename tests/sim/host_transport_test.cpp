// The device port over the machine host's socket answers what the
// in-process port answers, to the byte: one table of request sequences run
// both ways through the Win32 face.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/ks/ks_guid.h"
#include "platform/user/file_api.h"
#include "platform/user/ks_client.h"
#include "platform/user/port_channel.h"
#include "platform/user/socket_port.h"
#include "sim/host/port_server.h"
#include "tests/platform/ks/ks_fixture.h"
#include "tests/sim/host_fixture.h"
#include "tests/support/child_process.h"

namespace {

using namespace ks;

// What the caller saw of one step.
struct seen {
  // Each field is filled from what the caller got back: the call's result, the count it reported,
  // the last-error code and the output buffer. The defaulted comparison covers every field, so two
  // runs match only when they agree to the byte.
  std::string step;
  bool ok = false;
  std::uint32_t returned = 0;
  std::uint32_t error = 0;
  std::vector<std::uint8_t> bytes;
  bool operator==(const seen&) const = default;
};

// Lets gtest print a mismatching step. Bytes are printed as numbers so that zeros and unprintable
// values stay visible.
std::ostream& operator<<(std::ostream& out, const seen& s) {
  out << s.step << ": ok=" << s.ok << " returned=" << s.returned << " error=" << s.error << " bytes=";
  for (auto b : s.bytes) out << int(b) << ' ';
  return out;
}

// One row of the property table: the request bytes to send and how large an output buffer to offer
// with them.
struct property_case {
  const char* name;
  std::vector<std::uint8_t> input;
  std::uint32_t output_size;
};

// Builds a request for the test driver's echo item, naming the status it should answer with and
// the count it should report. The struct is copied raw into a byte vector so that both runs send
// identical bytes.
std::vector<std::uint8_t> echo(nt_status status, std::uint32_t reported) {
  const ks_test::echo_property request{{ks_test::test_property_set, ks_test::echo_status_item, property_type_get},
                                       status, reported};
  std::vector<std::uint8_t> bytes(sizeof request);
  std::memcpy(bytes.data(), &request, sizeof request);
  return bytes;
}

// Builds a property header padded with zeros to `input_size`. When `input_size` is smaller than
// the header, the min copies only that many bytes, so short inputs are made without overrunning
// the buffer.
std::vector<std::uint8_t> sized(std::uint32_t input_size) {
  ks_property property{ks_test::test_property_set, ks_test::sized_item, property_type_get};
  std::vector<std::uint8_t> bytes(input_size, 0);
  std::memcpy(bytes.data(), &property, std::min<std::size_t>(sizeof property, input_size));
  return bytes;
}

// Each row is sent once through each port, in this order. A zero `output_size` row asks only for
// the size, and the rows named "wrong length" pair a short input or output with the sized item.
const property_case property_cases[] = {
    {"success", echo(status_success, 6), 8},
    {"success reporting more than the buffer", echo(status_success, 100), 8},
    {"warning: busy copies back", echo(status_device_busy, 6), 8},
    {"warning: nothing queued", echo(common::status_nothing_queued, 2), 8},
    {"error: too small copies nothing", echo(status_buffer_too_small, 6), 8},
    {"error: stored, reset needed", echo(common::status_reset_needed, 6), 8},
    {"error without a row", echo(0xC0000272, 6), 8},
    {"wrong length: property below its size", sized(24), 8},
    {"wrong length: data below its size", sized(32), 4},
    {"size query", sized(32), 0},
    {"sized answer", sized(32), 8},
    {"input shorter than a property", std::vector<std::uint8_t>(8, 0), 8},
};

// Runs the table through whatever port is current.
std::vector<seen> run_sequence(pnp_manager& machine) {
  // Steps are appended in a fixed order because the test compares the two runs index by index.
  std::vector<seen> all;
  const auto paths = user::ks_interface_paths(category_render);
  all.push_back({"interface found", !paths.empty()});
  // Without an interface the run ends after one row, and the two runs still have to agree on that.
  if (paths.empty()) return all;
  const std::string path = paths.front();

  user::ks_client render;
  all.push_back({"open filter", render.open_filter(path) == 0});
  for (const property_case& c : property_cases) {
    std::vector<std::uint8_t> data(c.output_size);
    // Prefills the output with 10, 20, 30… so a byte still holding its prefill shows that the port
    // copied nothing there.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(10 * (i + 1));
    // 99 is not a count any row reports, so a port that never writes `returned` shows up as a
    // mismatch.
    std::uint32_t returned = 99;
    seen s{c.name};
    s.ok = user::device_io_control(render.filter(), ioctl_ks_property, c.input.data(),
                                   static_cast<std::uint32_t>(c.input.size()), data.data(), c.output_size, &returned);
    s.returned = returned;
    // The last error is read only for a failed call; a successful row records 0.
    s.error = s.ok ? 0 : user::get_last_error();
    s.bytes = data;
    all.push_back(s);
  }
  {
    std::uint8_t data[4] = {1, 2, 3, 4};
    std::uint32_t returned = 0;
    seen s{"unknown control code"};
    // An undefined control code, with one buffer used as both input and output. The error is read
    // whatever the result, so both ports must leave the same last-error.
    s.ok = user::device_io_control(render.filter(), 0x12345, data, 4, data, 4, &returned);
    s.error = user::get_last_error();
    s.bytes.assign(data, data + 4);
    all.push_back(s);
  }
  // The pin calls return a code, which is stored in `error`. The refused rate is tried first, so
  // the second open also shows a pin can still be opened after a refusal.
  all.push_back({"a rate the pin refuses", false, 0, render.open_pin(ks_test::render_pin, user::ks_pcm_format(2, 44100, 16, 16))});
  all.push_back({"open pin", false, 0, render.open_pin(ks_test::render_pin, user::ks_pcm_format(2, 48000, 16, 16))});
  all.push_back({"run", false, 0, render.set_state(ks_state::run)});
  std::uint64_t token = 0;
  all.push_back({"push", false, 0, render.push({1, 2, 3, 4}, &token)});
  // The same machine is behind both ports, so its pending work is run here for either port.
  // Without it, collect would find the pushed buffer not yet completed.
  machine.run_pending();
  std::vector<std::uint8_t> bytes;
  ks_stream_header header{};
  seen collected{"collect", false, 0, render.collect(token, &bytes, &header)};
  collected.bytes = bytes;
  // For collect, `returned` carries the header's data_used rather than a count from a control
  // call.
  collected.returned = header.data_used;
  all.push_back(collected);
  // Collecting the same token a second time records what a second collect answers.
  all.push_back({"collect again", false, 0, render.collect(token, &bytes)});

  // The handle is kept past close so that the next call uses a handle that no longer refers to an
  // open file. Passing nullptr for the returned count is part of what both ports must accept.
  const user::handle filter = render.filter();
  render.close();
  std::uint8_t data[8] = {};
  seen closed{"a closed handle"};
  closed.ok = user::device_io_control(filter, ioctl_ks_property, data, 8, data, 8, nullptr);
  closed.error = user::get_last_error();
  all.push_back(closed);
  seen missing{"a path that is not there"};
  missing.ok = user::create_file("\\\\?\\no#such#path", 0, 0, user::open_existing, 0) != user::invalid_handle_value;
  missing.error = user::get_last_error();
  all.push_back(missing);
  return all;
}

class HostTransport : public sim_test::HostedMachineTest {
 protected:
  // Gives the tests the machine's root folder, from which the host socket path is built.
  static std::filesystem::path machine_root() { return root(); }
};

TEST_F(HostTransport, EveryStepAnswersAlikeInProcessAndOverTheSocket) {
  // First run: the machine itself is the port. Second run: the socket client is the port, and it
  // talks to the same machine.
  user::set_device_port(machine_.get());
  const std::vector<seen> in_process = run_sequence(*machine_);
  user::set_device_port(client_.get());
  const std::vector<seen> over_socket = run_sequence(*machine_);
  ASSERT_EQ(in_process.size(), over_socket.size());
  for (std::size_t i = 0; i < in_process.size(); ++i) EXPECT_EQ(in_process[i], over_socket[i]);
  // The table covers what it claims: a warning copied back, an error not.
  auto find = [&](const char* step) {
    for (const seen& s : in_process)
      if (s.step == step) return s;
    return seen{};
  };
  // Prefill byte 0 is 10 and the echo adds one to each byte it copies back (see the thread test).
  // So 11 shows the warning's data came back, and 10 below shows the error copied nothing.
  EXPECT_EQ(find("warning: busy copies back").bytes[0], 11);
  EXPECT_EQ(find("warning: busy copies back").error, 170u);
  EXPECT_EQ(find("error: too small copies nothing").bytes[0], 10);
  EXPECT_EQ(find("error: too small copies nothing").returned, 0u);
  EXPECT_EQ(find("collect").bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // Both runs closed everything they opened, so the machine holds no files.
  EXPECT_EQ(machine_->open_file_count(), 0u);
}

TEST_F(HostTransport, DeviceRecordsArriveWhole) {
  // The records are compared in their wire encoding, so every field that travels must survive the
  // socket unchanged.
  const auto local = machine_->devices();
  const auto remote = client_->devices();
  ASSERT_EQ(local.size(), 1u);
  user::wire::answer a, b;
  a.devices = local;
  b.devices = remote;
  EXPECT_EQ(user::wire::encode(a), user::wire::encode(b));
  // These checks keep the comparison above from passing on records that carry nothing.
  EXPECT_FALSE(local.front().properties.empty());
  EXPECT_FALSE(local.front().interfaces.empty());
}

TEST_F(HostTransport, InterfaceNoticesReachAWatchingClientAsTheyReachAnInProcessOne) {
  // The remote callback runs on the client's own thread, so one mutex guards both lists and every
  // read goes through snapshot.
  std::mutex mutex;
  std::vector<std::string> local, remote;
  // Each notice is recorded as "+path" for an arrival or "-path" for a removal, so the comparison
  // covers order and kind as well as paths.
  auto record = [&](std::vector<std::string>& into) {
    return [&](const user::interface_change& change) {
      std::lock_guard lock(mutex);
      into.push_back((change.arrival ? "+" : "-") + change.path);
    };
  };
  machine_->watch_interfaces(record(local));
  client_->watch_interfaces(record(remote));
  ASSERT_EQ(machine_->surprise_remove(ks_test::device_instance_default), status_success);
  // Delivers the local notices. Remote ones arrive on their own, so the test waits until there are
  // at least as many before comparing.
  machine_->run_pending();
  auto snapshot = [&](const std::vector<std::string>& changes) {
    std::lock_guard lock(mutex);
    return changes;
  };
  ASSERT_FALSE(snapshot(local).empty());
  EXPECT_TRUE(yelt::test::eventually([&] { return snapshot(remote).size() >= snapshot(local).size(); }));
  EXPECT_EQ(snapshot(remote), snapshot(local));
}

TEST_F(HostTransport, ManyThreadsOfOneClientHaveCallsInFlightAtOnce) {
  user::set_device_port(client_.get());
  user::ks_client render;
  ASSERT_EQ(render.open_filter(user::ks_interface_paths(category_render).front()), 0u);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Eight threads make fifty calls each on one shared filter handle. Each sends (t, i) and expects
  // (t+1, i+1); thread 3's eighth call sends 3,7 and must get 4,8, so any answer delivered to the
  // wrong caller counts as a failure.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const auto request = echo(status_success, 4);
        std::uint8_t data[4] = {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(i), 0, 0};
        std::uint32_t returned = 0;
        const bool ok = user::device_io_control(render.filter(), ioctl_ks_property, request.data(),
                                                static_cast<std::uint32_t>(request.size()), data, 4, &returned);
        // Each thread gets its own answer back.
        if (!ok || returned != 4 || data[0] != t + 1 || data[1] != i + 1) failures.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Failures are counted atomically in the threads and checked once all the threads have joined.
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(HostTransport, WithoutAHostTheMachineHasNoDevices) {
  // With the server gone nothing listens on the socket path. The port must then answer with an
  // empty device list and a name-not-found status for an open, rather than block.
  server_.reset();
  user::socket_port orphan(user::host_socket_path(machine_root()));
  EXPECT_TRUE(orphan.devices().empty());
  user::kernel_file file = 0;
  EXPECT_EQ(orphan.open(1, "\\\\?\\anything", &file), common::status_object_name_not_found);
}

TEST_F(HostTransport, StoppingTheHostFailsTheCallsOfConnectedClients) {
  user::set_device_port(client_.get());
  user::ks_client render;
  ASSERT_EQ(render.open_filter(user::ks_interface_paths(category_render).front()), 0u);
  // The filter was opened while the host served. After stop, a call on it must fail with
  // device-removed, and the machine must end up holding none of that client's files.
  server_->stop();
  const auto request = echo(status_success, 4);
  std::uint8_t data[4] = {};
  EXPECT_FALSE(user::device_io_control(render.filter(), ioctl_ks_property, request.data(),
                                       static_cast<std::uint32_t>(request.size()), data, 4, nullptr));
  EXPECT_EQ(user::get_last_error(), common::win32_code_of(common::status_device_removed));
  EXPECT_TRUE(yelt::test::eventually([&] { return machine_->open_file_count() == 0; }))
      << "the host closed what the client held";
}

// A client that sends what no client would is dropped; the others go on.
TEST_F(HostTransport, AMalformedMessageDropsOnlyItsSender) {
  // Shows that the good client was served before the bad messages, so the last check means the
  // client is still served.
  ASSERT_FALSE(client_->devices().empty());
  struct bad_case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // Encodes a valid header. The cases below then corrupt it in place: bytes 0–3 hold the body
  // length and byte 4 holds the kind.
  auto header = [](std::uint32_t length, std::uint16_t kind) {
    return user::wire::encode_header({length, static_cast<user::wire::kind>(kind), 1});
  };
  std::vector<std::uint8_t> unknown_kind = header(0, 1);
  unknown_kind[4] = 0x7F;
  std::vector<std::uint8_t> too_long = header(0, 1);
  // A body length the host must refuse without trying to read that much.
  const std::uint32_t huge = 0x7FFFFFFF;
  std::memcpy(too_long.data(), &huge, 4);
  user::wire::request hello;
  hello.call = user::wire::kind::hello;
  std::vector<std::uint8_t> short_field = user::wire::encode(hello);
  short_field[0] = 4;  // the body says 4 bytes; a hello needs 8
  // Truncates what is sent to the header plus 4 body bytes, matching the length written above.
  short_field.resize(user::wire::header_bytes + 4);
  user::wire::request devices;
  devices.call = user::wire::kind::devices;
  // The last case is a well-formed devices request sent before any hello.
  const bad_case cases[] = {
      {"unknown kind", unknown_kind},
      {"body past the limit", too_long},
      {"a field past the body", short_field},
      {"a call before hello", user::wire::encode(devices)},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses a fresh connection, so one dropped connection cannot decide the next case.
    const int fd = user::connect_unix_socket(user::host_socket_path(machine_root()));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
    std::uint8_t byte = 0;
    // The 10-second receive timeout turns a host that keeps the connection open into a failed
    // expectation (recv returns -1) rather than a hang.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // recv returning 0 means the peer shut the connection down in order.
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "the host closes the connection";
    ::close(fd);
  }
  EXPECT_FALSE(client_->devices().empty()) << "the well-behaved client is still served";
}

TEST_F(HostTransport, TheSocketIsTheOwnersOnly) {
  struct stat st {};
  ASSERT_EQ(::stat(user::host_socket_path(machine_root()).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Only the owner's read and write bits may be set, whatever the process umask is.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Maps a page filled with `fill` through the filter; its address, or 0.
std::uint32_t map_page(user::handle filter, std::uint8_t fill) {
  // The driver answers with a 4-byte address in this process, which the test then reads through a
  // pointer. 0 doubles as the failure result.
  const ks_test::word_property request{{ks_test::test_property_set, ks_test::map_page_item, property_type_get}, fill};
  std::uint32_t address = 0;
  std::uint32_t returned = 0;
  return user::device_io_control(filter, ioctl_ks_property, &request, sizeof request, &address, 4, &returned)
             ? address
             : 0;
}

// A client that keeps a view of a host that went away and connects to the
// next host gets new views elsewhere: the old one keeps its bytes.
TEST_F(HostTransport, ViewsOfAHostThatWentAwayStayWhenTheNextHostMapsItsOwn) {
  user::set_device_port(client_.get());
  user::ks_client old_filter;
  ASSERT_EQ(old_filter.open_filter(user::ks_interface_paths(category_render).front()), 0u);
  const std::uint32_t kept = map_page(old_filter.filter(), 0x11);
  ASSERT_NE(kept, 0u);
  // The view's bytes are read only after the host has gone and a new one has mapped pages.
  const auto* kept_bytes = reinterpret_cast<const volatile std::uint8_t*>(std::uintptr_t{kept});

  // The host goes and another serves the same machine.
  server_.reset();
  // Waits for the client to see the disconnect first, so that it reconnects to the new host rather
  // than keeping its old connection.
  ASSERT_TRUE(yelt::test::eventually([&] { return !client_->connected(); }));
  // Removes the old socket file so the new listener can bind at the same path.
  std::filesystem::remove(user::host_socket_path(machine_root()));
  const int listening = user::listen_unix_socket(user::host_socket_path(machine_root()));
  ASSERT_GE(listening, 0);
  // The new server runs over the same machine, so devices and interface paths are unchanged for
  // the client.
  server_ = std::make_unique<sim::host::port_server>(listening, *machine_);
  server_->start();

  user::ks_client new_filter;
  ASSERT_EQ(new_filter.open_filter(user::ks_interface_paths(category_render).front()), 0u);
  std::vector<std::uint32_t> fresh;
  for (std::uint8_t fill : {0x22, 0x33}) {
    const std::uint32_t address = map_page(new_filter.filter(), fill);
    ASSERT_NE(address, 0u);
    EXPECT_EQ(*reinterpret_cast<const volatile std::uint8_t*>(std::uintptr_t{address}), fill);
    fresh.push_back(address);
  }
  // The new pages must lie elsewhere, and all 4096 bytes of the kept page must still hold 0x11.
  for (std::uint32_t address : fresh) EXPECT_NE(address, kept);
  for (std::size_t i = 0; i < 4096; ++i) ASSERT_EQ(kept_bytes[i], 0x11) << "the old view was mapped over at " << i;
}

// The umask that /proc reports for this process.
std::string process_umask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0) return line.substr(6);
  return "unknown";
}

// Binding the owner-only socket leaves the process's mask alone: files that
// other threads make meanwhile get the mask the process chose.
TEST_F(HostTransport, BindingTheSocketLeavesTheProcessMaskAlone) {
  const std::string mask = process_umask();
  ASSERT_NE(mask, "unknown");
  std::atomic<bool> binding{true};
  std::atomic<int> changed{0};
  // Reads the umask without pause while the main thread binds. If the binding code changed the
  // umask even briefly, a read would likely catch it, and every differing read is counted.
  std::thread watcher([&] {
    while (binding) changed += process_umask() != mask;
  });
  for (int i = 0; i < 200; ++i) {
    // Four file names are reused in turn. Each is removed before binding, because a leftover
    // socket file would make the bind fail.
    const std::filesystem::path path = machine_root() / ("bound" + std::to_string(i % 4) + ".socket");
    std::filesystem::remove(path);
    const int fd = user::listen_unix_socket(path);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::close(fd);
  }
  binding = false;
  watcher.join();
  EXPECT_EQ(changed.load(), 0) << "the mask changed while a socket was bound";
}

// Disconnecting ends the connection and joins its reader; the port then
// connects no more, and the host closes what it held.
TEST_F(HostTransport, ADisconnectedPortEndsItsConnectionForGood) {
  user::set_device_port(client_.get());
  user::ks_client render;
  ASSERT_EQ(render.open_filter(user::ks_interface_paths(category_render).front()), 0u);
  // After disconnect the port must refuse to connect again and report no devices. The host, having
  // lost the connection, closes the filter opened above.
  client_->disconnect();
  EXPECT_FALSE(client_->connected());
  EXPECT_FALSE(client_->connect());
  EXPECT_TRUE(client_->devices().empty());
  EXPECT_TRUE(yelt::test::eventually([&] { return machine_->open_file_count() == 0; }));
}

}  // namespace
