#pragma once
// The check for a newer program version. The installer the update server
// offers is for Windows: this build says where the new version is and goes on.

#include "foundation/version.hpp"

#include <filesystem>
#include <string>

// "setup_Norvane_P3D_v8.9.0.zip" for 8.9.0.
std::string gf_installerPackageName(const tzo::Version& version);

// Says a newer version on the server, with the address of its package, in a
// logged status line; returns normally in every case, so that the start goes
// on and stores the day of its check.
void gf_updateProgram(const std::filesystem::path& programFolder);
