/*
 * Reads text arguments through the framework and turns one holding a NUL into an invalid-argument
 * error; the framework's own errors pass through unchanged.
 */
#include "src/main/c_text_args.hpp"

#include "framework/ipc/command_args.hpp"

namespace velto::shell {
namespace {

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

vx::Result<std::string> c_text(const vx::Invoke& call, std::string_view key) {
  auto text = vx::args::text(call, key);
  if (text && holds_nul(text.value())) return vx::args::invalid(call.command, key, kNulInText);
  return text;
}

vx::Result<std::optional<std::string>> opt_c_text(const vx::Invoke& call, std::string_view key) {
  auto text = vx::args::opt_text(call, key);
  // The inner check lets an absent text through before it is dereferenced.
  if (text && text.value() && holds_nul(*text.value())) return vx::args::invalid(call.command, key, kNulInText);
  return text;
}

}  // namespace velto::shell
