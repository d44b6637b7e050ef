# SPDX-License-Identifier: MIT
# Read by cpack for each generator: refuses a Debian package whose Depends would be left empty.
if(CPACK_GENERATOR STREQUAL "DEB")
  cmake_policy(PUSH)
  cmake_policy(SET CMP0109 NEW)  # a program must be executable to count as found, as in CPackDeb
  find_program(kelvane_dpkg_shlibdeps dpkg-shlibdeps)
  cmake_policy(POP)
  if(NOT kelvane_dpkg_shlibdeps)
    message(FATAL_ERROR "dpkg-shlibdeps is missing, so the package would depend on nothing: "
                        "install dpkg-dev (scripts/setup package)")
  endif()
endif()
