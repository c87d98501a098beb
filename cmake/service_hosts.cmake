# The access table grants pages on the service's host and on the second host
# every command of the shell, so both must lie under the service's domain.
# Checked before anything else is configured, so a bad setting fails at once.

# Fails the configure unless each named setting holds DOMAIN itself or a host
# that ends in "." DOMAIN; host names compare case-insensitively. Each goes
# into an origin ("https://" HOST), so it must be a bare host name: a "/", "?",
# "#", "@" or "\" would end the host before the domain's name.
function(velto_require_hosts_under_domain domain)
  set(_label "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
  set(_host_name "^${_label}(\\.${_label})*$")
  string(TOLOWER "${domain}" _domain)
  if(_domain STREQUAL "")
    message(FATAL_ERROR "VELTO_SERVICE_DOMAIN is empty: the service's hosts must lie under a domain")
  endif()
  if(NOT _domain MATCHES "${_host_name}")
    message(FATAL_ERROR "VELTO_SERVICE_DOMAIN \"${domain}\" is not a host name: "
                        "it may hold only letters, digits, hyphens and dots between labels")
  endif()
  set(_tail ".${_domain}")
  string(LENGTH "${_tail}" _tail_length)
  foreach(_setting IN LISTS ARGN)
    string(TOLOWER "${${_setting}}" _host)
    string(LENGTH "${_host}" _host_length)
    set(_end "")
    if(_host_length GREATER _tail_length)
      math(EXPR _at "${_host_length} - ${_tail_length}")
      string(SUBSTRING "${_host}" ${_at} -1 _end)
    endif()
    if(NOT _host MATCHES "${_host_name}" OR (NOT _host STREQUAL _domain AND NOT _end STREQUAL _tail))
      message(FATAL_ERROR "${_setting} \"${${_setting}}\" is not under VELTO_SERVICE_DOMAIN \"${domain}\": "
                          "a host of the service must be that domain or end in \"${_tail}\", "
                          "in letters, digits, hyphens and dots")
    endif()
  endforeach()
endfunction()
