# Configures the tree into scratch directories with the service's hosts set
# in and outside its domain: a host outside fails the configure with a clear
# message before anything else runs; hosts under the domain get through.
cmake_minimum_required(VERSION 3.25)

# Run with -DSOURCE_DIR=... -DSCRATCH_DIR=... -DGENERATOR=...

set(_refused "is not under VELTO_SERVICE_DOMAIN")

# name | settings (";"-separated -D values, "," inside a value list) | the message, or "" when the check passes
set(_cases
  "second host elsewhere|VELTO_SECOND_HOST=evil.test|VELTO_SECOND_HOST \"evil.test\" ${_refused} \"velto.example\": a host of the service must be that domain or end in \".velto.example\""
  "service host elsewhere|VELTO_SERVICE_HOST=app.velto.example.evil.test|VELTO_SERVICE_HOST \"app.velto.example.evil.test\" ${_refused} \"velto.example\""
  "domain's name glued to a label|VELTO_SECOND_HOST=evilvelto.example|VELTO_SECOND_HOST \"evilvelto.example\" ${_refused}"
  "an empty label before the domain|VELTO_SECOND_HOST=.velto.example|VELTO_SECOND_HOST \".velto.example\" ${_refused}"
  "a path that ends in the domain|VELTO_SECOND_HOST=evil.test/.velto.example|VELTO_SECOND_HOST \"evil.test/.velto.example\" ${_refused}"
  "a query that ends in the domain|VELTO_SERVICE_HOST=evil.test?.velto.example|VELTO_SERVICE_HOST \"evil.test?.velto.example\" ${_refused}"
  "a fragment that ends in the domain|VELTO_SECOND_HOST=evil.test#.velto.example|VELTO_SECOND_HOST \"evil.test#.velto.example\" ${_refused}"
  "a backslash that ends the host|VELTO_SECOND_HOST=evil.test\\.velto.example|VELTO_SECOND_HOST \"evil.test\\.velto.example\" ${_refused}"
  "a port glued to the domain|VELTO_SECOND_HOST=evil.test:1.velto.example|VELTO_SECOND_HOST \"evil.test:1.velto.example\" ${_refused}"
  "a wildcard label|VELTO_SECOND_HOST=*.velto.example|VELTO_SECOND_HOST \"*.velto.example\" ${_refused}"
  "a domain that is no host name|VELTO_SERVICE_DOMAIN=velto.example/x,VELTO_SERVICE_HOST=app.velto.example/x,VELTO_SECOND_HOST=velto.example/x|VELTO_SERVICE_DOMAIN \"velto.example/x\" is not a host name"
  "empty domain|VELTO_SERVICE_DOMAIN=,VELTO_SERVICE_HOST=a,VELTO_SECOND_HOST=b|VELTO_SERVICE_DOMAIN is empty"
  "hosts of another domain|VELTO_SERVICE_DOMAIN=example.org,VELTO_SERVICE_HOST=www.example.org,VELTO_SECOND_HOST=play.example.org|"
  "case and the bare domain|VELTO_SERVICE_DOMAIN=Example.ORG,VELTO_SERVICE_HOST=WWW.example.org,VELTO_SECOND_HOST=example.Org|"
)

set(_failures 0)
set(_n 0)
foreach(_case IN LISTS _cases)
  math(EXPR _n "${_n} + 1")
  string(REPLACE "|" ";" _fields "${_case}")
  list(GET _fields 0 _name)
  list(GET _fields 1 _settings)
  list(LENGTH _fields _field_count)
  set(_message "")
  if(_field_count GREATER 2)
    list(GET _fields 2 _message)
  endif()
  string(REPLACE "," ";" _settings "${_settings}")
  set(_args "")
  foreach(_setting IN LISTS _settings)
    list(APPEND _args "-D${_setting}")
  endforeach()

  set(_dir "${SCRATCH_DIR}/${_n}")
  file(REMOVE_RECURSE "${_dir}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${_dir}" -G "${GENERATOR}" -DVELTO_TESTS=OFF -DVELTO_BENCH=OFF ${_args}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  file(REMOVE_RECURSE "${_dir}")
  # CMake wraps its error messages; compare them with the line breaks undone.
  string(REGEX REPLACE "[ \n]+" " " _flat "${_out}")
  string(FIND "${_flat}" "${_refused}" _refused_at)
  string(FIND "${_flat}" "is empty" _empty_at)

  if(_message STREQUAL "")
    if(NOT _rc EQUAL 0 OR NOT _refused_at EQUAL -1 OR NOT _empty_at EQUAL -1)
      message(SEND_ERROR "${_name}: the configure should pass (exit ${_rc}):\n${_out}")
      math(EXPR _failures "${_failures} + 1")
    endif()
  else()
    string(FIND "${_flat}" "${_message}" _at)
    # Refused before the compilers are even looked for.
    string(FIND "${_flat}" "The CXX compiler identification" _compiler_at)
    if(_rc EQUAL 0 OR _at EQUAL -1 OR NOT _compiler_at EQUAL -1)
      message(SEND_ERROR "${_name}: expected a failed configure saying\n  ${_message}\ngot exit ${_rc}:\n${_out}")
      math(EXPR _failures "${_failures} + 1")
    endif()
  endif()
endforeach()
if(_failures GREATER 0)
  message(FATAL_ERROR "${_failures} case(s) failed")
endif()
