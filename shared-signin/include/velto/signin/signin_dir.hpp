// Where the family's shells of one user meet: the sign-in directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace velto::signin {

// VELTO_SIGNIN_DIR, or velto-signin-XXXXXXXX under XDG_RUNTIME_DIR or the
// temporary directory. Creates nothing.
std::filesystem::path signin_dir();

// Low 32 bits of 64-bit FNV-1a over the bytes.
uint32_t signin_home_hash(std::string_view bytes);

}  // namespace velto::signin
