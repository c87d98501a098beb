// Serialisation and the URL API's getters.
#include "framework/url/url.hpp"

#include "framework/url/detail/scheme.hpp"

namespace vx::url {

std::string Origin::serialize() const {
  if (opaque) return "null";
  std::string out = scheme;
  out += "://";
  out += host;
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

bool Url::is_special() const { return detail::is_special_scheme(scheme); }

namespace {
// Serves both href() and pathname(), so the two agree on the path. Segments {"a", ""} give "/a/":
// a trailing slash is an empty last segment. An empty list adds nothing.
void append_path(const Url& url, std::string& out) {
  if (url.opaque_path) {
    out += url.opaque_path_text;
    return;
  }
  for (const auto& segment : url.path) {
    out += '/';
    out += segment;
  }
}
}  // namespace

std::string Url::href() const {
  std::string out;
  // Only a hint for reserve(). Credentials plus a five-digit port need 11 characters of separators
  // and digits, more than the 8 allowed for, and the string then simply grows.
  size_t size = scheme.size() + 8 + username.size() + password.size() + (host ? host->size() : 0) +
                (query ? query->size() + 1 : 0) + (fragment ? fragment->size() + 1 : 0) + opaque_path_text.size();
  for (const auto& segment : path) size += segment.size() + 1;
  out.reserve(size);
  out += scheme;
  out += ':';
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += *host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without it, a path starting "//" would read back as an authority.
    out += "/.";
  }
  append_path(*this, out);
  // Tests presence, not emptiness: a query that is present but empty keeps its '?' here, while
  // search() returns "" for it. The fragment and hash() differ in the same way.
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_port() const {
  if (!host) return {};
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const { return host.value_or(std::string()); }

std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::pathname() const {
  std::string out;
  append_path(*this, out);
  return out;
}

std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : std::string(); }

Origin Url::origin() const {
  if (scheme == "blob") {
    // A blob URL's origin is that of the http(s) URL it wraps.
    const auto inner = parse_url(pathname());
    if (inner && (inner.url->scheme == "http" || inner.url->scheme == "https")) return inner.url->origin();
    return Origin{};
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
    return Origin{false, scheme, host.value_or(std::string()), port};
  }
  // file: is left to the implementation; an opaque origin is the safe choice.
  return Origin{};
}

}  // namespace vx::url
