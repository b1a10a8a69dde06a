/*
 * Reads and drops the calling process's rights to raise scheduling, through capget and capset on
 * the two 32-bit capability words of version 3 and through setrlimit on RLIMIT_RTPRIO and
 * RLIMIT_NICE.
 */
#include "tests/support/scheduling_rights.h"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace yelt::test {
namespace {

bool capability_sets(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, data) == 0;
}

}  // namespace

bool may_use_real_time() {
  __user_cap_data_struct data[2]{};
  // CAP_SYS_NICE / 32 picks the capability word and CAP_SYS_NICE % 32 its bit; only the effective
  // set counts here.
  if (capability_sets(data) && (data[CAP_SYS_NICE / 32].effective & (1u << (CAP_SYS_NICE % 32))) != 0) return true;
  rlimit rtprio{};
  return getrlimit(RLIMIT_RTPRIO, &rtprio) == 0 && rtprio.rlim_cur > 0;
}

bool limit_scheduling_rights(int lowest_nice) {
  const rlimit none{0, 0};
  // A nice value n below the present one needs RLIMIT_NICE of 20 - n.
  const auto nice_limit = static_cast<rlim_t>(lowest_nice < 0 ? 20 - lowest_nice : 0);
  const rlimit nice{nice_limit, nice_limit};
  if (setrlimit(RLIMIT_RTPRIO, &none) != 0 || setrlimit(RLIMIT_NICE, &nice) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  // The permitted bit is cleared as well as the effective one, so the process cannot take
  // CAP_SYS_NICE back.
  data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace yelt::test
