#pragma once
// The rights a process has to raise a thread's scheduling, for tests that
// take them away in a forked child: CAP_SYS_NICE, RLIMIT_RTPRIO (real-time
// priorities) and RLIMIT_NICE (nice values below 0). Call in a child only;
// the rights do not come back.

namespace yelt::test {

// Whether this process may use real-time scheduling (root, CAP_SYS_NICE or
// RLIMIT_RTPRIO above 0).
bool may_use_real_time();

// Drops CAP_SYS_NICE and sets RLIMIT_RTPRIO to 0 and RLIMIT_NICE so that
// nice values down to `lowest_nice` (0: none below 0) are allowed. False
// when the system refused a step (raising a hard limit needs
// CAP_SYS_RESOURCE).
bool limit_scheduling_rights(int lowest_nice);

}  // namespace yelt::test
