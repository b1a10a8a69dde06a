#pragma once
// The setup program's run: the machine prepared (the default machine when
// none is named), one setup at a time (the named mutex "<client id> setup
// mutex"), the checks with their exit codes and boxes, then the quiet run
// or the wizard, and the "/run:" program. Answers the exit code.

#include <filesystem>
#include <functional>

#include "guisetup/command_options.h"
#include "guisetup/installation_engine.h"

namespace guisetup {

// The wizard's run; answers the exit code it recorded.
using wizard_run = std::function<int(installation_engine& engine, const command_options& options)>;

int run_setup(const command_options& options, const std::filesystem::path& program_folder, const wizard_run& wizard);

// The quiet run's steps; answers its exit code. stopped_at_inf: the INF copy failed.
int run_quiet(installation_engine& engine, const command_options& options, bool& stopped_at_inf);

}  // namespace guisetup
