#pragma once
// The FireWire class's requests apart from the device object: the bus
// request records with their word order, and an AV/C command with the
// polling for its response. They reach a device through a transport, so
// they run against any answerer. No locks here: the caller holds the AV/C
// send lock and uses one transport from one thread at a time.

#include <cstdint>

#include "ruaudapi/ruaudapi.h"

namespace ruaudapi {

class firewire_transport {
 public:
  // One private request: the record goes in and its answer comes back in
  // place; answers the request's code.
  virtual int request(std::uint32_t number, void* record, int length, int& returned) = 0;
  // Waits before the next poll.
  virtual void pause_ms(std::uint32_t ms) = 0;

 protected:
  ~firewire_transport() = default;
};

// Largest data length whose bus record and request block still fit an int.
int max_bus_data_length();

// A bus read (bus_op_read_register, bus_op_async_read): length / 4 whole
// words come back into words in host order. 87 for a negative or too large
// length, 160 for null words with a positive length.
int bus_read(firewire_transport& transport, std::uint32_t op, std::uint32_t register_offset, RU1394_ADDRESS address,
             int length, void* words);
// A bus write (bus_op_write_register, bus_op_async_write): length / 4
// whole words from words go out in bus order. Errors as bus_read.
int bus_write(firewire_transport& transport, std::uint32_t op, std::uint32_t register_offset,
              RU1394_ADDRESS address, int length, const void* words);
// The data word goes out in bus order, the compare value as given.
int bus_compare_swap(firewire_transport& transport, RU1394_ADDRESS address, std::uint32_t data,
                     std::uint32_t compare_value);

struct avc_command {
  int first;
  unsigned char second;
  unsigned char third;
  const void* bytes;
  int length;
};

// 0 when the arguments may be sent: 87 for a command length outside
// 0..258, 160 for null bytes where some are to be moved.
int check_avc_arguments(const avc_command& command, const void* response, int capacity);

// Sends the command and polls for its response: at most 80 polls, 5 ms
// apart after a busy answer, at once after another error; an interim or
// in-transition response starts 200 more. On a final response the code and
// the answered length are given back and at most the smallest of capacity
// (response_length on entry), answered length and 258 bytes are copied.
// Without one, the last poll's code. Arguments checked by the caller.
int avc_transaction(firewire_transport& transport, const avc_command& command, unsigned char& response_code,
                    void* response, int& response_length);

}  // namespace ruaudapi
