#pragma once
// How a driver's thread came by its scheduling: what it asked of the
// multimedia class scheduler in this process (the platform's one record of
// registrations) and whether the system granted it. Any thread.

#include <cstdint>
#include <string>

namespace asiohost {

// "the "Audio" task at priority 2", "the "Audio" task refused by the system
// (error 1314)" or "registered with no task of the scheduler".
std::string scheduler_registration(std::uint32_t thread_id);

}  // namespace asiohost
